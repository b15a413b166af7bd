// The browser's directory reading and player launch on hostile directories:
// names with blanks, quotes, newlines, shell characters, a leading "-" and
// 200 characters; FIFOs without writers and devices among thousands of
// entries; working directories around the 264-byte path buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "browser/directory_model.h"
#include "browser/player_launch.h"
#include "probe/probe.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path old, dir;
  TempDir() {
    old = fs::current_path();
    char tmpl[] = "/tmp/robust-browser-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::current_path(dir);
  }
  ~TempDir() {
    fs::current_path(old);
    fs::remove_all(dir);
  }
};

// A FIFO or device that the reading opened would stall the test: the alarm
// ends it instead (a hang guard, not a timing check).
struct HangGuard {
  HangGuard() { alarm(60); }
  ~HangGuard() { alarm(0); }
};

const std::vector<std::string> hostile_names = {
    "a b", "a", "b", " leading blank", "trailing blank ", "it's", "say \"hi\"",
    "new\nline", "new", "line", "-rf", "rf", "-", "--", "-dither", "*", "$(touch pwned)",
    "`touch pwned`", "semi;colon", "back\\slash", "tab\tname", std::string(200, 'x'),
    std::string(199, 'x'), "x"};

TEST(BrowserNames, EveryNameIsListedAndLaunchedExactly) {
  HangGuard guard;
  TempDir t;
  for (const std::string& n : hostile_names) std::ofstream(t.dir / n) << "not a stream";
  ASSERT_EQ(mkfifo("fifo\nwith -newline", 0600), 0);
  fs::create_symlink("/dev/zero", "-zero device");

  std::vector<std::string> entries;
  ASSERT_TRUE(read_entries(entries, stderr));
  sort_entries(entries);
  std::multiset<std::string> want;
  for (const std::string& n : hostile_names) want.insert(" " + n);
  want.insert("ffifo\nwith -newline");
  want.insert("c-zero device");
  EXPECT_EQ(std::multiset<std::string>(entries.begin(), entries.end()), want);

  // The player gets the name as one argument, untouched by any shell, a
  // leading "-" behind "./". A stand-in player writes its arguments down.
  const std::string player = (t.dir / "stand-in").string();
  {
    std::ofstream s(player);
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"" << t.dir.string()
      << "/launched\"\n";
  }
  fs::permissions(player, fs::perms::owner_all);
  BrowserSettings settings;
  settings.player = player;
  std::string expected;
  for (const std::string& n : hostile_names) {
    std::vector<std::string> args = player_arguments(settings, n);
    ASSERT_EQ(args.size(), 4u) << n;
    EXPECT_EQ(args.back(), n[0] == '-' ? "./" + n : n);
    pid_t pid = spawn_player(args, "reelbox");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << n;
    expected += std::string("-dither") + '\0' + "ordered2" + '\0' + args.back() + '\0';
  }
  std::ifstream in(t.dir / "launched", std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), expected);
  EXPECT_FALSE(fs::exists(t.dir / "pwned"));

  // Only regular files reach the probe; the FIFO and the device never do,
  // and the probe itself does not block on a FIFO without a writer.
  EXPECT_FALSE(probe_allowed("fifo\nwith -newline"));
  EXPECT_FALSE(probe_allowed("-zero device"));
  StreamInfo info{};
  EXPECT_EQ(probe_stream(&info, "fifo\nwith -newline"), PROBE_CANNOT_READ);
  EXPECT_EQ(probe_stream(&info, "-zero device"), PROBE_CANNOT_READ);
}

TEST(BrowserNames, ThousandsOfEntriesWithFifosAndDevices) {
  HangGuard guard;
  TempDir t;
  for (int i = 0; i < 1200; ++i) {
    const std::string n = "e" + std::to_string(i);
    if (i % 10 == 0) {
      ASSERT_EQ(mkfifo(n.c_str(), 0600), 0);
    } else if (i % 10 == 1) {
      fs::create_symlink(i % 20 == 1 ? "/dev/null" : "/dev/tty", n);
    } else {
      std::ofstream(t.dir / n) << "x";
    }
  }
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* err = open_memstream(&buf, &len);
  std::vector<std::string> entries;
  ASSERT_TRUE(read_entries(entries, err));
  std::fclose(err);
  const std::string message(buf, len);
  std::free(buf);
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(MAXNAMES));
  EXPECT_EQ(message, "\nreelbox: Too much directory entries.\nSet MAXNAMES higher and recompile.\n");
  for (const std::string& e : entries) {
    const int i = std::stoi(e.substr(2));
    const char want = i % 10 == 0 ? 'f' : i % 10 == 1 ? 'c' : ' ';
    EXPECT_EQ(e[0], want) << e;
  }
}

// Working directories whose path is just under, at and just over the
// 264-byte buffer, entered and listed.
TEST(BrowserNames, PathsAroundTheBufferSize) {
  TempDir t;
  for (std::size_t target : {262u, 263u, 264u, 265u, 300u, 1000u}) {
    fs::current_path(t.dir);
    std::string path = t.dir.string();
    while (path.size() + 1 < target) {
      // A "/" before the name and the trailing "/" after it; never a name
      // shorter than 2 characters left for the last step.
      const std::size_t room = target - path.size() - 2;
      const std::string name(room > 202 ? 150 : room, 'p');
      fs::create_directories(path + "/" + name);
      path += "/" + name;
    }
    fs::current_path(path);
    std::ofstream("inside") << "x";
    const std::string cwd = current_directory_path();
    EXPECT_EQ(cwd, path + "/") << target;
    EXPECT_EQ(cwd.size(), target);
    const PathPieces pieces = split_path_pieces(cwd);
    EXPECT_EQ(ancestor_path(cwd, pieces, 1), path.substr(0, path.rfind('/')));
    std::vector<std::string> entries;
    ASSERT_TRUE(read_entries(entries, stderr));
    EXPECT_EQ(entries, (std::vector<std::string>{" inside"})) << target;
  }
}

}  // namespace
