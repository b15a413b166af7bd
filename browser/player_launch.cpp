#include "browser/player_launch.h"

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

pid_t spawn_player(const std::vector<std::string>& args, const std::string& base_name) {
  // Everything the child needs is prepared before fork.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;  // parent, or −1
  // The player starts with SIGPIPE as a program normally does: the browser
  // ignores it only for its own connection's sake.
  signal(SIGPIPE, SIG_DFL);
  execvp(argv[0], argv.data());  // execlp's search with a built list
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
