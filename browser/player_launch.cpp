#include "browser/player_launch.h"

#include <fcntl.h>
#include <limits.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::vector<std::string> player_arguments(const BrowserSettings& s, const std::string& name) {
  std::vector<std::string> args{s.player};
  if (s.display_name) {
    args.push_back("-display");
    args.push_back(*s.display_name);
  }
  args.push_back("-dither");
  args.push_back(s.dither);
  if (s.loop) args.push_back("-loop");
  if (!s.pace) args.push_back("-nopace");
  args.push_back(!name.empty() && name[0] == '-' ? "./" + name : name);
  return args;
}

bool probe_allowed(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

std::string player_program(const std::string& player) {
  if (player.empty() || player.find('/') != std::string::npos) return player;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return player;
  std::string beside(self, static_cast<size_t>(n));
  beside = beside.substr(0, beside.rfind('/') + 1) + player;
  struct stat st;
  if (stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(beside.c_str(), X_OK) == 0)
    return beside;
  return player;
}

pid_t spawn_player(const std::vector<std::string>& args, const std::string& base_name,
                   int* exec_error) {
  // Everything the child needs is prepared before fork.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string program = player_program(args.empty() ? std::string() : args[0]);
  // The child tells a failed exec through this pipe; a successful one closes
  // it (close-on-exec) with nothing written.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
  pid_t pid = fork();
  if (pid != 0) {  // parent, or −1
    if (report[1] >= 0) close(report[1]);
    int error = 0;
    if (pid > 0 && report[0] >= 0) {
      ssize_t got;
      do got = read(report[0], &error, sizeof error);
      while (got < 0 && errno == EINTR);
      if (got != static_cast<ssize_t>(sizeof error)) error = 0;
    }
    if (report[0] >= 0) close(report[0]);
    if (exec_error) *exec_error = error;
    return pid;
  }
  // The player starts with SIGPIPE as a program normally does: the browser
  // ignores it only for its own connection's sake.
  signal(SIGPIPE, SIG_DFL);
  execvp(program.c_str(), argv.data());  // execlp's search with a built list
  const int error = errno;
  if (report[1] >= 0) {
    ssize_t w = write(report[1], &error, sizeof error);
    (void)w;
  }
  errno = error;
  char line[512];
  int n = std::snprintf(line, sizeof line, "%s: couldn't start %s: %s\n", base_name.c_str(),
                        argv[0], std::strerror(errno));
  if (n > 0) {
    ssize_t w = write(2, line, n < static_cast<int>(sizeof line) ? n : sizeof line - 1);
    (void)w;
  }
  _exit(127);
}

int reap_players() {
  // waitpid leaves ECHILD when there is no child: the X library's I/O error
  // report would name it when the server goes away.
  const int saved_errno = errno;
  int n = 0;
  int status;
  while (waitpid(-1, &status, WNOHANG) > 0) ++n;
  errno = saved_errno;
  return n;
}
