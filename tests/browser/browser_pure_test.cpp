// The browser's X-free logic: options, directory model, scroll arithmetic
// and launching.
#include "toolkit/options.h"
#include "browser/browser_options.h"
#include "browser/directory_model.h"
#include "browser/player_launch.h"
#include "browser/scroll_math.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// argv holds pointers into the strings that words owns, so it is valid only as long as this object
// stays where it was built. A copied Args would still point into the original. There is no null
// pointer at the end of argv; callers have to pass argc() with it.
struct Args {
  std::vector<std::string> words;
  std::vector<const char*> argv;
  explicit Args(std::initializer_list<const char*> w) {
    words.push_back("/usr/bin/reelbox");
    for (const char* s : w) words.push_back(s);
    // The pointers are taken only after the last push_back: a vector that grows moves its strings,
    // and a short string carries its characters inside itself, so pointers taken earlier would
    // dangle.
    for (const std::string& s : words) argv.push_back(s.c_str());
  }
  int argc() const { return static_cast<int>(argv.size()); }
};

// A fresh directory that the test works in; the old working directory
// comes back at the end.
struct TempDir {
  // The working directory belongs to the whole process, and read_entries takes no path but reads
  // the current one. Tests that use this struct therefore cannot run side by side in threads.
  fs::path old, dir;
  TempDir() {
    old = fs::current_path();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/reelbox-test-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::current_path(dir);
  }
  ~TempDir() {
    // Step out before deleting: a process left in a removed directory would make the next
    // TempDir's current_path() throw.
    fs::current_path(old);
    fs::remove_all(dir);
  }
  // Built on the absolute dir, so it still hits the right place after a test has moved deeper.
  void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
};

// A missing file reads as an empty string, so the caller's comparison fails instead of this
// function.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(BrowserOptions, Defaults) {
  BrowserSettings s;
  Args a{};
  ASSERT_TRUE(parse_options(s, a.argc(), a.argv.data()));
  EXPECT_EQ(s.geometry, "+50+400");
  EXPECT_EQ(s.dither, "ordered2");
  EXPECT_EQ(s.player, "vistrel");
  EXPECT_EQ(s.background, "LemonChiffon");
  EXPECT_EQ(s.border_width, 2);
  EXPECT_FALSE(s.display_name || s.path || s.icon_geometry);
  EXPECT_FALSE(s.loop || s.iconic);
}

// Options match by their opening letters: "-bgcolour" counts as -bg, while "-lo" and "-pl" are too
// short for any option. Given twice, the later value wins. Refused rows carry a null field, as
// there is no setting to compare.
TEST(BrowserOptions, PrefixesInOrder) {
  struct Case {
    std::initializer_list<const char*> args;
    bool ok;
    std::string BrowserSettings::*field;
    const char* expect;
  } cases[] = {
      {{"-lo", "gray40"}, false, nullptr, nullptr},       // matches no prefix
      {{"-low", "gray40"}, true, &BrowserSettings::lowlight, "gray40"},
      {{"-lowlight", "gray40"}, true, &BrowserSettings::lowlight, "gray40"},
      {{"-bgcolour", "red"}, true, &BrowserSettings::background, "red"},
      {{"-bg", "red", "-bg", "blue"}, true, &BrowserSettings::background, "blue"},
      {{"-plane", "gray50"}, true, &BrowserSettings::plane, "gray50"},
      {{"-player", "/bin/echo"}, true, &BrowserSettings::player, "/bin/echo"},
      {{"-pl", "x"}, false, nullptr, nullptr},            // neither -plan nor -play
      {{"-geometry", "400x300"}, true, &BrowserSettings::geometry, "400x300"},
      {{"-geometry"}, true, &BrowserSettings::geometry, "+50+400"},  // last: ignored
      {{"-dither", "fs4"}, true, &BrowserSettings::dither, "fs4"},
      {{"-hi", "white"}, true, &BrowserSettings::highlight, "white"},
      {{"-fg", "red"}, true, &BrowserSettings::foreground, "red"},
      {{"-h"}, false, nullptr, nullptr},
      {{"-help"}, false, nullptr, nullptr},
      {{"somefile"}, false, nullptr, nullptr},
      {{"-x"}, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Fresh settings for every row, or a value stored by one row could satisfy the next.
    BrowserSettings s;
    Args a(c.args);
    std::string shown = *c.args.begin();
    EXPECT_EQ(parse_options(s, a.argc(), a.argv.data()), c.ok) << shown;
    if (c.ok && c.field) {
      EXPECT_EQ(s.*c.field, c.expect) << shown;
    }
  }
}

TEST(BrowserOptions, FlagsValuesAndDisplayPrescan) {
  BrowserSettings s;
  Args a{"-iconic", "-loopy", "-bw", "5", "-path", "/tmp", "-icongeom", "+3+4", "-display", ":7"};
  ASSERT_TRUE(parse_options(s, a.argc(), a.argv.data()));
  EXPECT_TRUE(s.iconic);
  EXPECT_TRUE(s.loop);
  EXPECT_EQ(s.border_width, 5);
  EXPECT_EQ(s.path.value_or(""), "/tmp");
  EXPECT_EQ(s.icon_geometry.value_or(""), "+3+4");
  EXPECT_EQ(s.display_name.value_or(""), ":7");
  // prescan_display finds the same value from the raw arguments alone, with no settings object.
  EXPECT_STREQ(prescan_display(a.argc(), a.argv.data()), ":7");
  BrowserSettings p;
  // "-nop" is accepted and "-no" below is refused, so three letters after the dash is the shortest
  // form.
  Args nopace{"-nopace", "-nop"};
  EXPECT_TRUE(p.pace);
  ASSERT_TRUE(parse_options(p, nopace.argc(), nopace.argv.data()));
  EXPECT_FALSE(p.pace);
  Args no{"-no"};
  EXPECT_FALSE(parse_options(p, no.argc(), no.argv.data()));
  Args last{"-loop", "-display"};  // no value after it: the default display
  EXPECT_EQ(prescan_display(last.argc(), last.argv.data()), nullptr);
}

// Unlike options, dither words must match whole and in case: "fs" and "FS4" are refused although
// "fs4" is valid.
TEST(BrowserOptions, DitherWordsAndUsage) {
  for (const char* w : {"2x2", "gray", "color", "mono", "threshold", "hybrid", "hybrid2",
                        "ordered", "ordered2", "mbordered", "fs2", "fs4", "fs2fast"})
    EXPECT_TRUE(dither_word_valid(w)) << w;
  for (const char* w : {"none", "FS4", "Ordered", "", "fs"}) EXPECT_FALSE(dither_word_valid(w)) << w;
  EXPECT_STREQ(program_base_name("/usr/local/bin/reelbox", "reelbox"), "reelbox");
  EXPECT_STREQ(program_base_name("rb", "reelbox"), "rb");
  EXPECT_STREQ(program_base_name(nullptr, "reelbox"), "reelbox");
  std::string u = usage_text("rb");
  EXPECT_EQ(u.substr(0, u.find('\n') + 1), "usage: rb\n");
  EXPECT_NE(u.find("   [-path directory] [-plane plane] [-player MPEG-player [-lo lowlight]\n"),
            std::string::npos);
  // The text ends in a newline. Searching back from size - 2 skips that one and finds the newline
  // before the last line, so the substring is exactly the last line.
  EXPECT_EQ(u.substr(u.rfind('\n', u.size() - 2) + 1), "   [-nopace]\n");
  EXPECT_EQ(std::count(u.begin(), u.end(), '\n'), 7);
}

// An entry is one type character followed by the name, hence "dz". Directories come first whatever
// their name; the rest go by byte value, so "B" (0x42) precedes "a" (0x61). Comparing whole
// strings would not do, as the blank type sorts before 'd'.
TEST(DirectoryModel, SortsDirectoriesFirstThenByteOrder) {
  TempDir t;
  t.touch("b");
  t.touch("B");
  t.touch("a");
  fs::create_directory("z");
  std::vector<std::string> e;
  ASSERT_TRUE(read_entries(e, stderr));
  sort_entries(e);
  EXPECT_EQ(e, (std::vector<std::string>{"dz", " B", " a", " b"}));
}

// Types come from stat, which follows links: d for a directory, c for a character device, f for a
// FIFO, s for a socket, blank for a plain file or a failed stat. Past the directories the type
// plays no part in the order, so "dangling" stands before "null-link".
TEST(DirectoryModel, TypeCharactersOnlyStat) {
  TempDir t;
  t.touch("plain");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  fs::create_symlink("/dev/null", "null-link");    // followed: a character device
  fs::create_symlink("nowhere", "dangling");       // stat fails: blank
  fs::create_directory_symlink("/tmp", "dir-link");
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A relative name, resolved in the temporary directory, stays well within the small fixed size
  // of sun_path.
  std::strcpy(addr.sun_path, "sock");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Reading must not open the FIFO: with no writer, an open would block here.
  std::vector<std::string> e;
  ASSERT_TRUE(read_entries(e, stderr));
  sort_entries(e);
  EXPECT_EQ(e, (std::vector<std::string>{"ddir-link", " dangling", "cnull-link", "fpipe",
                                         " plain", "ssock"}));
  close(sock);
  // Of the kinds tried here only the regular file may be probed for its contents; links are judged
  // by their target.
  EXPECT_FALSE(probe_allowed("pipe"));
  EXPECT_FALSE(probe_allowed("null-link"));
  EXPECT_FALSE(probe_allowed("dir-link"));
  EXPECT_TRUE(probe_allowed("plain"));
}

TEST(DirectoryModel, MaxnamesLimitAndItsMessage) {
  for (int files : {999, 1000, 1001}) {
    TempDir t;
    for (int i = 0; i < files; ++i) t.touch(std::string("f").append(std::to_string(i)));
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* err = open_memstream(&buf, &len);
    std::vector<std::string> e;
    ASSERT_TRUE(read_entries(e, err));
    // The stream's buffer and length are settled only by a flush or close, so msg must be built
    // after this. The buffer then belongs to the caller and is released with free.
    std::fclose(err);
    std::string msg(buf, len);
    std::free(buf);
    EXPECT_EQ(static_cast<int>(e.size()), std::min(files, MAXNAMES)) << files;
    // The message comes as soon as the list is full: 999 files give none, 1000 are all kept and
    // reported, and of 1001 one is left out.
    const char* want = files >= MAXNAMES
        ? "\nreelbox: Too much directory entries.\nSet MAXNAMES higher and recompile.\n" : "";
    EXPECT_EQ(msg, want) << files;
  }
}

TEST(DirectoryModel, EmptyAndUnreadableDirectory) {
  TempDir t;
  // The leftover entry shows that read_entries replaces the list and does not append to it.
  std::vector<std::string> e{"x"};
  ASSERT_TRUE(read_entries(e, stderr));
  EXPECT_TRUE(e.empty());
  fs::create_directory("closed");
  fs::current_path("closed");
  chmod(".", 0);
  // Root is not held by permission bits and could read the directory, so the refusal is checked
  // only for other users.
  if (geteuid() != 0) {
    EXPECT_FALSE(read_entries(e, stderr));
  }
  chmod(".", 0700);
}

// Components keep their trailing slash, so joined they give the path back. The last argument of
// ancestor_path is the number of levels to climb: one from "/usr/video/" gives "/usr", two give
// "/". The result has no trailing slash except for the root itself.
TEST(DirectoryModel, PathPiecesAndAncestors) {
  std::string p = "/usr/video/";
  PathPieces pp = split_path_pieces(p);
  ASSERT_EQ(pp.component_count(), 3);
  EXPECT_EQ(path_component(p, pp, 0), "/");
  EXPECT_EQ(path_component(p, pp, 1), "usr/");
  EXPECT_EQ(path_component(p, pp, 2), "video/");
  EXPECT_EQ(directory_name(p, pp), "video/");
  EXPECT_EQ(ancestor_path(p, pp, 1), "/usr");
  EXPECT_EQ(ancestor_path(p, pp, 2), "/");

  PathPieces root = split_path_pieces("/");
  EXPECT_EQ(root.component_count(), 1);
  EXPECT_EQ(directory_name("/", root), "/");

  // 40 levels: the pieces stop at 30; the name holds the rest from the 28th
  // level (d27) on.
  std::string deep = "/";
  for (int i = 0; i < 40; ++i) deep.append("d").append(std::to_string(i)).append("/");
  PathPieces dp = split_path_pieces(deep);
  EXPECT_EQ(static_cast<int>(dp.pieces.size()), MAX_PATH_PIECES);
  // Only the start is compared, since the name runs on through all deeper levels down to d39/.
  EXPECT_EQ(directory_name(deep, dp).substr(0, 4), "d27/");
  EXPECT_EQ(ancestor_path(deep, dp, dp.component_count() - 1), "/");
}

TEST(DirectoryModel, LongWorkingDirectoryFits) {
  TempDir t;
  // A single name is limited to 255 bytes on common file systems, so the length is built from
  // nested levels: three times 201 with the slash is 603, plus the temporary directory.
  std::string name(200, 'n');
  for (int i = 0; i < 3; ++i) {  // well over 263 characters
    fs::create_directory(name);
    fs::current_path(name);
  }
  std::string p = current_directory_path();
  EXPECT_GT(p.size(), 600u);
  EXPECT_EQ(p.back(), '/');
  EXPECT_EQ(p.substr(0, t.dir.string().size()), t.dir.string());
}

TEST(DirectoryModel, FileCounter) {
  EXPECT_EQ(file_counter_text(0), "0 files");
  EXPECT_EQ(file_counter_text(1), "1 file");
  EXPECT_EQ(file_counter_text(25), "25 files");
}

TEST(DirectoryModel, ModificationTime) {
  TempDir t;
  EXPECT_GT(modification_time(t.dir.string() + "/", 0), 0u);
  // The second argument is what comes back when the directory cannot be examined, so a caller can
  // pass the time it already knows.
  EXPECT_EQ(modification_time("/no/such/dir/", 7), 7u);
}

// The result is 0 for a key that was taken and -1 for one that was refused and left the name as it
// was.
TEST(TypedName, Keys) {
  std::string typed;
  for (char c : std::string("abc")) EXPECT_EQ(apply_typed_key(typed, c), 0);
  EXPECT_EQ(typed, "abc");
  EXPECT_EQ(apply_typed_key(typed, '/'), -1);
  EXPECT_EQ(apply_typed_key(typed, ' '), -1);
  EXPECT_EQ(apply_typed_key(typed, '\t'), -1);
  // 0x7F and 0x08 both remove the last character. Three of them empty "abc"; a fourth has nothing
  // to remove and is refused.
  EXPECT_EQ(apply_typed_key(typed, 0x7F), 0);
  EXPECT_EQ(apply_typed_key(typed, 0x08), 0);
  EXPECT_EQ(apply_typed_key(typed, 0x08), 0);
  EXPECT_EQ(typed, "");
  EXPECT_EQ(apply_typed_key(typed, 0x08), -1);
  for (int i = 0; i < 39; ++i) EXPECT_EQ(apply_typed_key(typed, '~'), 0);
  EXPECT_EQ(apply_typed_key(typed, '!'), -1);  // the fortieth
  EXPECT_EQ(typed.size(), 39u);
  // Control-U, and Control-K below, empty the whole name in one step.
  EXPECT_EQ(apply_typed_key(typed, 0x15), 0);
  EXPECT_EQ(typed, "");
  typed = "xy";
  EXPECT_EQ(apply_typed_key(typed, 0x0B), 0);
  EXPECT_EQ(typed, "");
}

// The row is y divided by the line height, plus the first visible entry: 20 / 16 = 1, and with top
// 3 entry 4. A double click needs the same entry as last time and less than 500 ms. In the wrapped
// row unsigned subtraction gives 5 - 0xFFFFFF00 = 261 ms, which still counts.
TEST(ListClick, SelectionAndDoubleClick) {
  const int lh = 16;
  struct Case {
    int y, top, count, selection;
    std::uint32_t time, last_time;
    int last_entry;
    ClickResult want;
  } cases[] = {
      {20, 0, 5, -1, 1000, 0, -1, {1, false, false}},       // first click: row 1
      {20, 3, 9, -1, 1000, 0, -1, {4, false, false}},       // scrolled: top + row
      {20, 0, 5, 1, 1400, 1000, 1, {1, true, false}},       // same entry in 400 ms
      {20, 0, 5, 1, 1499, 1000, 1, {1, true, false}},       // 499 ms still counts
      {20, 0, 5, 1, 1500, 1000, 1, {1, false, false}},      // 500 ms: a single click
      {36, 0, 5, 1, 1100, 1000, 1, {2, false, false}},      // another entry
      {100, 0, 5, 2, 1100, 1000, 2, {2, false, false}},     // below the last: keeps 2, no double
      {100, 0, 5, -1, 1100, 0, -1, {-1, false, true}},      // below the last, nothing selected
      {0, 0, 0, -1, 1100, 0, -1, {-1, false, true}},        // empty list
      {20, 0, 5, 1, 5, 0xFFFFFF00u, 1, {1, true, false}},   // server time wrapped
  };
  for (const Case& c : cases) {
    ClickResult r = classify_click(c.y, lh, c.top, c.count, c.selection, c.time, c.last_time,
                                   c.last_entry);
    EXPECT_EQ(r.index, c.want.index) << c.y << " " << c.time;
    EXPECT_EQ(r.double_click, c.want.double_click) << c.y << " " << c.time;
    EXPECT_EQ(r.ignored, c.want.ignored) << c.y << " " << c.time;
  }
}

namespace {
// The track ends must be set before scroll_range_set, which places the thumb between them.
ScrollRange bar_of(int length, int min, int max, int value, int step) {
  ScrollRange r{};
  r.length = length;
  r.track_start = SCROLL_TRACK_START;
  r.track_end = length - SCROLL_TRACK_END_OFFSET;
  scroll_range_set(r, min, max, value, step);
  return r;
}
}  // namespace

// Values are clamped to the range: 0, 9, then 18 cut to 15, where a further step changes nothing.
// The thumb follows each change.
TEST(ScrollMath, PageStepsStopAtTheEnd) {
  // 25 entries in 10 rows: max 15, page step 9.
  ScrollRange r = bar_of(160, 0, 25 - 10, 0, 10 - 1);
  std::vector<int> seen{r.value};
  for (int i = 0; i < 3; ++i) {
    scroll_value_set(r, r.value + r.page_step);
    seen.push_back(r.value);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 9, 15, 15}));
  EXPECT_EQ(r.thumb, r.track_end);
  scroll_value_set(r, -4);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.thumb, r.track_start);
}

// A drop is rounded to the nearest entry over a span of 111 - 15 = 96 pixels: at 63, (15 * 48 +
// 48) / 96 = 8; at 62, (15 * 47 + 48) / 96 = 7. Placing the thumb truncates instead, so value 8
// puts it at 66, not back at 63.
TEST(ScrollMath, DropRounding) {
  ScrollRange r = bar_of(140, 0, 15, 0, 9);
  EXPECT_EQ(r.track_end, 111);
  EXPECT_EQ(scroll_drop_value(r, 63), 8);  // 15 * 48 / 96 = 7.5
  EXPECT_EQ(scroll_drop_value(r, 62), 7);
  EXPECT_EQ(scroll_drop_value(r, r.track_end), 15);
  EXPECT_EQ(scroll_drop_value(r, r.track_start), 0);
  // The pointer position plus the grab offset, held within the track: 298 becomes 111 and 3
  // becomes 15.
  EXPECT_EQ(scroll_drag_position(r, 300, -2), 111);
  EXPECT_EQ(scroll_drag_position(r, 0, 3), 15);
  scroll_value_set(r, 8);
  EXPECT_EQ(r.thumb, 15 + 96 * 8 / 15);
}

TEST(ScrollMath, Zones) {
  ScrollRange r = bar_of(140, 0, 15, 8, 9);  // thumb at 66
  struct Case { int x, y; ScrollZone z; } cases[] = {
      {5, 0, ZONE_UP_ARROW},   {5, 14, ZONE_UP_ARROW},  {5, 15, ZONE_PAGE_UP},
      {5, 65, ZONE_PAGE_UP},   {5, 66, ZONE_THUMB},     {5, 79, ZONE_THUMB},
      {5, 80, ZONE_PAGE_DOWN}, {5, 125, ZONE_PAGE_DOWN}, {5, 126, ZONE_DOWN_ARROW},
      {5, 140, ZONE_DOWN_ARROW}, {5, 141, ZONE_NONE},   {15, 50, ZONE_NONE},
      {-1, 50, ZONE_NONE},
  };
  ASSERT_EQ(r.thumb, 66);
  for (const Case& c : cases) EXPECT_EQ(scroll_zone(r, c.x, c.y), c.z) << c.x << "," << c.y;
  // With fewer entries than rows the maximum falls below the minimum. The range then collapses to
  // 0 and the track reports no zone, though the arrows are still recognised.
  ScrollRange idle = bar_of(140, 0, -5, 3, 9);  // 10 entries in 15 rows: inactive
  EXPECT_FALSE(idle.active);
  EXPECT_EQ(idle.max, 0);
  EXPECT_EQ(idle.value, 0);
  EXPECT_EQ(scroll_zone(idle, 5, 70), ZONE_NONE);
  EXPECT_EQ(scroll_zone(idle, 5, 130), ZONE_DOWN_ARROW);
}

// The file name is the last argument. -dither is passed in every list here, while -display, -loop
// and -nopace appear only when their settings ask for them.
TEST(PlayerLaunch, ArgumentLists) {
  BrowserSettings s;
  EXPECT_EQ(player_arguments(s, "clip.m1v"),
            (std::vector<std::string>{"vistrel", "-dither", "ordered2", "clip.m1v"}));
  s.display_name = ":1";
  s.dither = "fs4";
  s.loop = true;
  s.player = "/opt/p";
  EXPECT_EQ(player_arguments(s, "clip.m1v"),
            (std::vector<std::string>{"/opt/p", "-display", ":1", "-dither", "fs4", "-loop",
                                      "clip.m1v"}));
  // Without the "./" the player would take such a file name for an option.
  EXPECT_EQ(player_arguments(s, "-loop").back(), "./-loop");
  s.pace = false;  // -nopace, or the pace resource off: passed on
  EXPECT_EQ(player_arguments(s, "clip.m1v"),
            (std::vector<std::string>{"/opt/p", "-display", ":1", "-dither", "fs4", "-loop",
                                      "-nopace", "clip.m1v"}));
}

TEST(PlayerLaunch, SpawnRecordsArgumentsAndFailedExecEnds127) {
  TempDir t;
  {
    // The enclosing block closes the script before it is started; Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream sh(t.dir / "stand-in");
    sh << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > " << (t.dir / "args").string()
       << "\n";
  }
  fs::permissions(t.dir / "stand-in", fs::perms::owner_all);
  std::string player = (t.dir / "stand-in").string();
  // The blank in the last argument shows that arguments arrive unsplit: the script writes one line
  // for each, and "./-x y" stays on one.
  pid_t pid = spawn_player({player, "-dither", "gray", "./-x y"}, "reelbox");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(t.dir / "args"), player + "\n-dither\ngray\n./-x y\n");

  // A player that cannot be run: one line on standard error, status 127.
  fflush(stderr);
  // The child inherits descriptor 2, so it is pointed at a file before the start and put back
  // right after; the child keeps its own copy.
  int saved = dup(2);
  int errfd = open("err", O_CREAT | O_WRONLY | O_TRUNC, 0600);
  dup2(errfd, 2);
  // The start itself still yields a process id. That the program could not be run shows only in
  // the exit status and the message.
  pid = spawn_player({"no-such-player-anywhere", "x"}, "reelbox");
  dup2(saved, 2);
  close(saved);
  close(errfd);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
  std::string err = read_file(t.dir / "err");
  EXPECT_EQ(err.rfind("reelbox: couldn't start no-such-player-anywhere: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(PlayerLaunch, FinishedPlayersAreCollected) {
  pid_t pid = spawn_player({"true"}, "reelbox");
  ASSERT_GT(pid, 0);
  int reaped = 0;
  // reap_players does not wait for a child to end, so it is polled, for about five seconds at
  // most.
  for (int i = 0; i < 500 && reaped == 0; ++i) {
    reaped = reap_players();
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(reaped, 1);
  int status;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);  // nothing left to collect
  EXPECT_EQ(reap_players(), 0);
}

// The browser reaps every turn of its loop; what errno said before stays (with
// nothing to collect, waitpid leaves ECHILD, which a later report of a failed
// X connection would name).
TEST(PlayerLaunch, CollectingLeavesErrnoAlone) {
  // Two values, so that neither clearing errno nor leaving it untouched by luck at 0 can pass for
  // preserving it.
  for (int before : {0, EAGAIN}) {
    errno = before;
    EXPECT_EQ(reap_players(), 0);
    EXPECT_EQ(errno, before) << std::strerror(errno);
  }
}

#include "browser/pictures.h"

TEST(Pictures, ShapesAndBits) {
  for (int i = 0; i < ICON_COUNT; ++i)
    for (int y = 0; y < ICON_HEIGHT; ++y) EXPECT_EQ(std::strlen(icon_art[i][y]), 20u) << i << " " << y;
  for (int i = 0; i < ARROW_COUNT; ++i)
    for (int y = 0; y < ARROW_SIZE; ++y) EXPECT_EQ(std::strlen(arrow_art[i][y]), 16u) << i << " " << y;
  const char* rows[] = {"#........#", ".#"};
  // Bits are packed with the leftmost pixel lowest and rows padded to whole bytes. Ten pixels take
  // two bytes: pixel 0 gives 0x01, pixel 9 is bit 1 of the second byte, 0x02. The short second row
  // counts as blank past its end, giving 0x02, 0x00.
  EXPECT_EQ(picture_bits(rows, 10, 2), (std::vector<unsigned char>{0x01, 0x02, 0x02, 0x00}));
  EXPECT_EQ(icon_for_type('d'), ICON_DIRECTORY);
  EXPECT_EQ(icon_for_type(' '), ICON_FILE);
  EXPECT_EQ(icon_for_type('l'), ICON_LINK);
}
