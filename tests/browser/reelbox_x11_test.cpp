// reelbox on the test X server: start-up and its messages, the list, keys,
// launching a stand-in player, deleting, the dither chooser on three kinds
// of screen, the ancestor menu, the scroll bar and the re-layout.
#include "x11_driver.h"
#include "text_runs.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "browser/pictures.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string reelbox = BIN_DIR "/reelbox";
const std::string stream = TEST_DATA_DIR "/ipb.m1v";
const char* const regular_font = "-*-helvetica-medium-r-*-*-12-*";
const char* const bold_font = "-*-helvetica-bold-r-*-*-12-*";

std::string usage_of(const std::string& base) {
  return "usage: " + base + "\n" +
         "   [-bg background] [-bw width] [-display disp] [-fg foreground]\n"
         "   [-geometry geom] [-h] [-hi highlight] [-icongeom geom] [-iconic] [-loop]\n"
         "   [-path directory] [-plane plane] [-player MPEG-player [-lo lowlight]\n"
         "   [-dither {ordered|ordered2|mbordered|fs2|fs4|fs2fast|hybrid|hybrid2|\n"
         "             2x2|gray|color|mono|threshold}]\n"
         "   [-nopace]\n";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A directory for one test to list, removed afterwards; the stand-in player
// and its record live beside it, not in it.
struct Dir {
  fs::path base, path;
  Dir() {
    char tmpl[] = "/tmp/reelbox-x11-XXXXXX";
    base = mkdtemp(tmpl);
    path = base / "list";
    fs::create_directory(path);
  }
  ~Dir() { fs::remove_all(base); }
  void file(const std::string& name, const std::string& text = "text\n") const {
    std::ofstream(path / name) << text;
  }
  void stream_file(const std::string& name) const { fs::copy_file(stream, path / name); }
  // A player that writes its argument list, one per line, to "args".
  std::string stand_in() const {
    fs::path p = base / "stand-in";
    std::ofstream(p) << "#!/bin/sh\ncat /proc/$$/status > " << (base / "status").string()
                     << "\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > "
                     << (base / "args").string() << ".tmp && mv "
                     << (base / "args").string() << ".tmp " << (base / "args").string() << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  std::string args() const { return read_file(base / "args"); }
  // The stand-in's /proc status as it started.
  std::string status() const { return read_file(base / "status"); }
  bool launched() const { return fs::exists(base / "args"); }
};

// Counts the bells the server rings (XKB bell notifications).
struct BellWatch {
  Display* d;
  int event_base = 0;
  explicit BellWatch(Display* display) : d(display) {
    int opcode, error_base, major = XkbMajorVersion, minor = XkbMinorVersion;
    XkbQueryExtension(d, &opcode, &event_base, &error_base, &major, &minor);
    XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(d, False);
  }
  int rung = 0;
  // The bells rung since the watch began.
  int count() {
    XSync(d, False);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == event_base && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbBellNotify)
        ++rung;
    }
    return rung;
  }
};

// How many children of `pid` are zombies.
int zombie_children(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int child, zombies = 0;
  while (in >> child) {
    std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') ++zombies;
  }
  return zombies;
}

// An X error fails the test instead of ending it (which would leave the
// browser running) -- except while a test waits for windows that the
// browser destroys and creates again, where asking about one that has just
// gone is expected.
bool tolerate_x_errors = false;
int record_x_error(Display* d, XErrorEvent* e) {
  if (tolerate_x_errors) return 0;
  char text[128];
  XGetErrorText(d, e->error_code, text, sizeof text);
  ADD_FAILURE() << "X error: " << text << " (request " << int(e->request_code) << ")";
  return 0;
}

// One running browser and what the test knows of its layout.
struct Browser {
  x11::Connection x;
  std::unique_ptr<x11::Program> program;
  Window w = 0;
  int asc = 0, desc = 0, lh = 0, W = 300, H = 275;
  XFontStruct* regular = nullptr;
  XFontStruct* bold = nullptr;

  // On `screen` of the test server, or on the display `display_name` names.
  Browser(const std::vector<std::string>& args, const Dir& dir, int screen = 0,
          const std::map<std::string, std::string>& env = {},
          const std::string& binary = reelbox, const std::string& display_name = "")
      : x(display_name.empty() ? x11::test_display(screen) : display_name) {
    XSetErrorHandler(record_x_error);
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    program = std::make_unique<x11::Program>(
        argv, display_name.empty() ? x11::test_display(screen) : display_name, env,
        dir.path.string());
    if (!x.display()) return;  // the connection failed the test already
    regular = XLoadQueryFont(x, regular_font);
    bold = XLoadQueryFont(x, bold_font);
    if (!regular || !bold) {
      ADD_FAILURE() << "no Helvetica fonts on the test server";
      return;
    }
    asc = regular->ascent;
    desc = regular->descent;
    lh = asc + desc + 3;
    w = x11::wait_for_window(x, "reelbox");
    if (w) {
      x11::Geometry g = x11::geometry_of(x, w);
      W = g.width;
      H = g.height;
      // Drawn once the list shows its counter.
      x11::wait_until([&] { return x11::viewable(x, list()); });
    }
  }
  ~Browser() {
    if (regular) XFreeFont(x, regular);
    if (bold) XFreeFont(x, bold);
  }
  int rows() const { return (H - 77) / lh; }
  int list_y() const { return asc + desc + 45; }
  int list_h() const { return rows() * lh; }
  Window list() const { return x11::find_child(x, w, W - 100, list_h(), 10, list_y()); }
  Window scroll() const { return x11::find_child(x, w, 14, list_h(), 10 + W - 100, list_y()); }
  Window path_window() const { return x11::find_child(x, w, W - 165, lh, 45, 30); }
  // Button b's centre (About, Dither, Info, Play, Delete, Quit).
  void press_button(int b) {
    static const int offsets[] = {0, 22, 50, 72, 102};
    int y = b == 5 ? list_y() + list_h() - 18 : list_y() + offsets[b];
    x11::click(x, w, W - 67 + 30, y + 9);
  }
  x11::Rgb ink() const { return shown("black"); }
  x11::Rgb paper() const { return shown("LemonChiffon"); }
  x11::Rgb plane() const { return shown("gray70"); }
  // A colour as this screen shows it once allocated (16-bit TrueColor rounds).
  x11::Rgb shown(const char* name) const {
    XColor c;
    Colormap map = DefaultColormap(x.display(), x.screen());
    if (!XParseColor(x, map, name, &c) || !XAllocColor(x, map, &c)) return x11::rgb_of(x, name);
    return x11::rgb_of_pixel(x, c.pixel);
  }

  // Whether `win` shows `text` with its baseline at (tx, baseline).
  bool shows_text(Window win, int tx, int baseline, const std::string& text, bool in_bold,
                  x11::Rgb fg, x11::Rgb bg) const {
    return x11::shows_text(x, win, tx, baseline, text, in_bold ? bold_font : regular_font, fg, bg);
  }
  bool row_shows(int row, const std::string& name, bool selected = false) const {
    return shows_text(list(), 26, row * lh + asc + 1, name, false, selected ? paper() : ink(),
                      selected ? ink() : paper());
  }
  bool counter_shows(const std::string& text) const {
    return shows_text(w, 10, list_y() + list_h() + asc + 5, text, true, ink(), paper());
  }
  bool path_window_shows(const std::string& text) const {
    return shows_text(path_window(), 3, asc + 1, text, false, ink(), plane());
  }
  // The message box (105 high) open on the main window, or 0.
  Window message_box() const {
    for (Window c : x11::children_of(x, w))
      if (x11::geometry_of(x, c).height == 105) return c;
    return 0;
  }
  bool message_shows(const std::string& line1, const std::string& line2) const {
    Window m = message_box();
    return m && shows_text(m, 10, 40, line1, false, ink(), paper()) &&
           (line2.empty() || shows_text(m, 10, 60, line2, false, ink(), paper()));
  }
  // Clicks Ok of the open message box (the question box: Cancel with `cancel`).
  void answer_message(bool cancel = false, bool question = false) {
    Window m = message_box();
    if (!m) return;
    int dw = x11::geometry_of(x, m).width;
    int bx = question ? (cancel ? dw - 85 : dw - 155) : dw - 85;
    x11::click(x, m, bx + 30, 79);
    x11::wait_until([&] { return message_box() == 0; });
  }
  void double_click_row(int row) {
    x11::click(x, list(), 40, row * lh + lh / 2);
    x11::click(x, list(), 40, row * lh + lh / 2);
  }
  // After a size change: the browser destroys and recreates its children;
  // until the new list is mapped and the counter drawn below it, a child
  // the test asks about may just have gone (BadWindow).
  bool wait_laid_out(int width, int height, const std::string& counter) {
    W = width;
    H = height;
    tolerate_x_errors = true;
    bool laid_out = x11::wait_until(
        [&] { return list() != 0 && x11::viewable(x, list()) && counter_shows(counter); });
    XSync(x, False);
    tolerate_x_errors = false;
    return laid_out;
  }
  std::vector<x11::Rgb> button_image(int b) const {
    static const int offsets[] = {0, 22, 50, 72, 102};
    return x11::image_rgb(x, w, W - 67, list_y() + offsets[b], 61, 20);
  }
};

TEST(ReelboxStartup, DefaultsWindowListAndPath) {
  Dir dir;
  dir.file("one");
  dir.file("two");
  fs::create_directory(dir.path / "sub");
  Browser b({}, dir);
  ASSERT_NE(b.w, 0u);
  x11::Geometry g = x11::geometry_of(b.x, b.w);
  EXPECT_EQ(g.width, 300);
  EXPECT_EQ(g.height, 275);
  EXPECT_EQ(g.x, 50);
  EXPECT_EQ(g.y, 400);
  EXPECT_EQ(g.border, 2);
  ASSERT_NE(b.list(), 0u);
  EXPECT_NE(b.scroll(), 0u);
  ASSERT_NE(b.path_window(), 0u);
  EXPECT_TRUE(x11::wait_until([&] { return b.counter_shows("3 files"); }));
  EXPECT_TRUE(b.path_window_shows(dir.path.filename().string() + "/"));
  EXPECT_TRUE(b.row_shows(0, "sub"));
  EXPECT_TRUE(b.row_shows(1, "one"));
  EXPECT_TRUE(b.row_shows(2, "two"));
  b.press_button(5);  // Quit
  EXPECT_EQ(b.program->wait_exit(), 0);
}

// A server of several screens that resets while the pointer is on a screen
// other than 0 aborts when a client had defined a window cursor. Quit by a
// click on screen 1, the last client gone: the server resets and runs on.
TEST(ReelboxStartup, MultiScreenServerSurvivesQuitOnScreen1) {
  x11::PrivateServer server({}, x11::PrivateServer::Reset::when_last_client_leaves);
  {
    Dir dir;
    Browser b({}, dir, 1, {}, reelbox, server.display(1));
    ASSERT_NE(b.w, 0u);
    XInternAtom(b.x, x11::PrivateServer::generation_atom, False);
    b.press_button(5);  // Quit
    EXPECT_EQ(b.program->wait_exit(), 0);
  }
  EXPECT_TRUE(server.survived_reset());
}

TEST(ReelboxStartup, GeometryLimits) {
  struct Case { const char* geometry; int w, h, x, y; } cases[] = {
      {"1000x100", 700, 275, 1, 1},
      {"500x500-0-0", 500, 500, 1024 - 500, 768 - 500},
      {"10x800+5+6", 300, 700, 5, 6},
  };
  for (const Case& c : cases) {
    Dir dir;
    Browser b({"-geometry", c.geometry}, dir);
    ASSERT_NE(b.w, 0u) << c.geometry;
    x11::Geometry g = x11::geometry_of(b.x, b.w);
    EXPECT_EQ(g.width, c.w) << c.geometry;
    EXPECT_EQ(g.height, c.h) << c.geometry;
    EXPECT_EQ(g.x, c.x) << c.geometry;
    EXPECT_EQ(g.y, c.y) << c.geometry;
    // The size hints: resizable within 300x275 … 700x700.
    XSizeHints hints;
    long supplied;
    ASSERT_TRUE(XGetWMNormalHints(b.x, b.w, &hints, &supplied));
    EXPECT_EQ(hints.min_width, 300);
    EXPECT_EQ(hints.min_height, 275);
    EXPECT_EQ(hints.max_width, 700);
    EXPECT_EQ(hints.max_height, 700);
  }
}

TEST(ReelboxStartup, UsageCasesExit255) {
  std::vector<std::vector<std::string>> cases = {
      {"-lo", "gray40"}, {"-dither", "none"}, {"-dither", "FS4"}, {"-h"}, {"-help"}, {"file.m1v"}};
  for (const auto& args : cases) {
    Dir dir;
    std::vector<std::string> argv{reelbox};
    argv.insert(argv.end(), args.begin(), args.end());
    x11::Program p(argv, x11::test_display(0), {}, dir.path.string());
    EXPECT_EQ(p.wait_exit(), 255) << args[0];
    EXPECT_EQ(p.stderr_text(), usage_of("reelbox")) << args[0];
  }
  // A bad dither word from a resource, under another program name.
  Dir dir;
  fs::create_symlink(reelbox, dir.path / "rb");
  std::string res = x11::write_resource_file("reelbox.dither: bogus\n");
  x11::Program p({(dir.path / "rb").string()}, x11::test_display(0), {{"XENVIRONMENT", res}},
                 dir.path.string());
  EXPECT_EQ(p.wait_exit(), 255);
  EXPECT_EQ(p.stderr_text(), usage_of("rb"));
  std::remove(res.c_str());

  x11::Program icon({reelbox, "-icongeom", "-10+10"}, x11::test_display(0), {}, dir.path.string());
  EXPECT_EQ(icon.wait_exit(), 255);
  EXPECT_EQ(icon.stderr_text(), "reelbox: can't parse negativ icon position\n");

  x11::Program nodisplay({reelbox, "-display", ":987"}, x11::test_display(0));
  EXPECT_EQ(nodisplay.wait_exit(), 255);
  EXPECT_EQ(nodisplay.stderr_text(), reelbox + ": Can't open display\n");
}

TEST(ReelboxStartup, AcceptedOptionsAndMessages) {
  Dir dir;
  dir.file("only");
  // -low is an option; a missing -path directory leaves the current one.
  std::string res = x11::write_resource_file("reelbox.borderWidth: wide\n");
  Browser b({"-low", "gray40", "-path", "/no/such/dir"}, dir, 0, {{"XENVIRONMENT", res}});
  ASSERT_NE(b.w, 0u);
  EXPECT_TRUE(x11::wait_until([&] { return b.counter_shows("1 file"); }));
  EXPECT_EQ(x11::geometry_of(b.x, b.w).border, 2);
  EXPECT_EQ(b.program->stderr_text(),
            "reelbox: couldn't read integer value for borderWidth resource\n" + reelbox +
                ": Can't change to directory /no/such/dir. Using current.\n");
  std::remove(res.c_str());
}

TEST(ReelboxStartup, ServerResourcesUnderTheProgramWord) {
  Dir dir;
  dir.stream_file("clip.m1v");
  std::string player = dir.stand_in();
  fs::create_symlink(reelbox, dir.path / "rb");
  x11::ServerResources res(x11::test_display(0),
                           "reelbox.geometry: 420x300+20+30\nreelbox.loop: yes\n"
                           "reelbox.dither: gray\nreelbox.player: " + player + "\n"
                           "reelbox.background: white\nreelbox.pace: off\n");
  Browser b({"-dither", "mono"}, dir, 0, {}, (dir.path / "rb").string());
  ASSERT_NE(b.w, 0u);
  x11::Geometry g = x11::geometry_of(b.x, b.w);
  EXPECT_EQ(g.width, 420);
  EXPECT_EQ(g.height, 300);
  EXPECT_EQ(g.x, 20);
  EXPECT_EQ(g.y, 30);
  EXPECT_EQ(x11::pixel_rgb(b.x, b.w, 5, 60), b.shown("white"));
  // The player, loop and pace resources reach the launch; the -dither
  // option wins.
  b.double_click_row(0);
  ASSERT_TRUE(x11::wait_until([&] { return dir.launched(); })) << b.program->stderr_text();
  EXPECT_EQ(dir.args(), player + "\n-dither\nmono\n-loop\n-nopace\nclip.m1v\n");
}

TEST(ReelboxList, SortingCounterAndIcons) {
  Dir dir;
  dir.file("b");
  dir.file("B");
  dir.file("a");
  fs::create_directory(dir.path / "z");
  ASSERT_EQ(mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir.path / "tty");
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir.path / "sock").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  Browser b({}, dir);
  ASSERT_NE(b.w, 0u);
  EXPECT_TRUE(x11::wait_until([&] { return b.counter_shows("7 files"); }));
  const char* names[] = {"z", "B", "a", "b", "pipe", "sock", "tty"};
  IconCode icons[] = {ICON_DIRECTORY, ICON_FILE,   ICON_FILE,       ICON_FILE,
                      ICON_FIFO,      ICON_SOCKET, ICON_CHAR_DEVICE};
  for (int r = 0; r < 7; ++r) {
    EXPECT_TRUE(b.row_shows(r, names[r])) << names[r];
    int iy = r * b.lh + (b.asc + b.desc - 10) / 2;
    std::vector<x11::Rgb> shown = x11::image_rgb(b.x, b.list(), 3, iy, ICON_WIDTH, ICON_HEIGHT);
    bool same = true;
    for (int yy = 0; yy < ICON_HEIGHT; ++yy)
      for (int xx = 0; xx < ICON_WIDTH; ++xx)
        same = same && shown[yy * ICON_WIDTH + xx] ==
                           (icon_art[icons[r]][yy][xx] == '#' ? b.ink() : b.paper());
    EXPECT_TRUE(same) << "icon of " << names[r];
  }
  close(sock);
}

TEST(ReelboxList, CounterForNoneAndOne) {
  {
    Dir dir;
    Browser b({}, dir);
    EXPECT_TRUE(x11::wait_until([&] { return b.counter_shows("0 files"); }));
  }
  Dir dir;
  dir.file("x");
  Browser b({}, dir);
  EXPECT_TRUE(x11::wait_until([&] { return b.counter_shows("1 file"); }));
}

TEST(ReelboxList, NamesInUtf8AndLongNamesEndWithAnEllipsis) {
  // The list, the path window and the Info box draw names as UTF-8 (the
  // pieces of tests/x11/text_runs.h), a byte that is no UTF-8 as U+FFFD; a
  // name longer than the list ends with "..." inside it (26 to 198 of 200).
  using namespace text_runs;
  Dir dir;
  const fs::path video = dir.path / "Видео";
  fs::create_directory(video);
  const std::string long_ascii = "a-name-much-too-long-for-the-list-of-the-browser.m1v";
  std::string long_utf8;
  for (int i = 0; i < 40; ++i) long_utf8 += "ж";
  long_utf8 += ".m1v";
  for (const std::string& name : {long_ascii, std::string("bad\xFF.m1v"),
                                  std::string("caf\xC3\xA9.m1v"), std::string("Жук.m1v"), long_utf8})
    fs::copy_file(stream, video / name);
  Browser b({"-path", video.string()}, dir);
  ASSERT_NE(b.w, 0u);
  EXPECT_TRUE(x11::wait_until([&] { return b.counter_shows("5 files"); }));
  const int limit = (b.W - 100) - 26 - 2;
  std::string ascii_shown = long_ascii;
  while (XTextWidth(b.regular, (ascii_shown + "...").c_str(), static_cast<int>(ascii_shown.size()) + 3) > limit)
    ascii_shown.pop_back();
  const int dots = XTextWidth(b.regular, "...", 3);
  const int zhe = x11::text_runs_width(b.x, {fixed_10646(U"ж")});
  ASSERT_GT(zhe, 0);
  const std::u32string zhe_shown((limit - dots) / zhe, U'ж');
  const std::vector<x11::TextRun> rows[] = {
      {latin1(ascii_shown + "...")},
      {latin1("bad"), helvetica_10646(U"\uFFFD"), latin1(".m1v")},
      {latin1("caf\xE9.m1v")},
      {fixed_10646(U"Жук"), latin1(".m1v")},
      {fixed_10646(zhe_shown), latin1("...")},
  };
  for (int r = 0; r < 5; ++r)
    EXPECT_TRUE(x11::shows_text(b.x, b.list(), 26, r * b.lh + b.asc + 1, rows[r], b.ink(), b.paper()))
        << "row " << r;
  EXPECT_TRUE(x11::shows_text(b.x, b.path_window(), 3, b.asc + 1,
                              {fixed_10646(U"Видео"), latin1("/")}, b.ink(), b.plane()));
  x11::click(b.x, b.list(), 40, 3 * b.lh + b.lh / 2);
  b.press_button(2);
  Window info = x11::wait_for_child(b.x, b.w, 270, 240);
  ASSERT_NE(info, 0u);
  const int L = XTextWidth(b.regular, "Name:  ", 7);
  EXPECT_TRUE(x11::wait_until(
      [&] { return x11::shows_text(b.x, info, L + 30, 55, rows[3], b.ink(), b.paper()); }));
  x11::click(b.x, info, 185 + 30, 205 + 9);
  EXPECT_TRUE(x11::wait_until([&] { return x11::find_child(b.x, b.w, 270, 240) == 0; }));
}

TEST(ReelboxList, MaxnamesLimit) {
  Dir dir;
  for (int i = 0; i < 1001; ++i) dir.file(std::string("f").append(std::to_string(i)), "");
  Browser b({}, dir);
  ASSERT_NE(b.w, 0u);
  EXPECT_TRUE(x11::wait_until([&] { return b.counter_shows("1000 files"); }));
  EXPECT_EQ(b.program->stderr_text(),
            "\nreelbox: Too much directory entries.\nSet MAXNAMES higher and recompile.\n");
}

TEST(ReelboxList, SelectionInverseClickBelowAndRereadOnEnter) {
  Dir dir;
  dir.file("a");
  dir.file("b");
  Browser b({}, dir);
  ASSERT_NE(b.w, 0u);
  x11::click(b.x, b.list(), 60, b.lh + 3);
  EXPECT_TRUE(x11::wait_until([&] { return b.row_shows(1, "b", true); }));
  EXPECT_TRUE(b.row_shows(0, "a"));
  std::this_thread::sleep_for(550ms);  // not a double-click
  x11::click(b.x, b.list(), 60, 5 * b.lh + 3);  // below the last entry
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(b.row_shows(1, "b", true));

  // Another program adds a file; entering the list reads the directory again.
  x11::move_pointer(b.x, b.w, b.W - 30, 5);
  dir.file("c");
  timeval later[2];
  gettimeofday(&later[0], nullptr);
  later[0].tv_sec += 5;
  later[1] = later[0];
  utimes(dir.path.c_str(), later);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(b.counter_shows("2 files"));
  x11::move_pointer(b.x, b.list(), 50, 50);
  EXPECT_TRUE(x11::wait_until([&] { return b.counter_shows("3 files"); }));
  EXPECT_TRUE(b.row_shows(2, "c"));
}

TEST(ReelboxKeys, TypedNameSensitivityAndBell) {
  Dir dir;
  dir.file("a");
  Browser b({}, dir);
  ASSERT_NE(b.w, 0u);
  BellWatch bells(b.x);
  x11::move_pointer(b.x, b.w, b.W - 30, 5);
  std::this_thread::sleep_for(50ms);
  auto info0 = b.button_image(2), play0 = b.button_image(3), del0 = b.button_image(4);
  auto about0 = b.button_image(0);
  for (KeySym k : {XK_a, XK_b, XK_c}) x11::press_key(b.x, k);
  EXPECT_TRUE(x11::wait_until([&] {
    return b.button_image(2) != info0 && b.button_image(3) != play0 && b.button_image(4) != del0;
  }));
  EXPECT_EQ(b.button_image(0), about0);
  auto info_on = b.button_image(2);
  EXPECT_EQ(bells.count(), 0);
  for (KeySym k : {XK_slash, XK_space}) x11::press_key(b.x, k);
  EXPECT_TRUE(x11::wait_until([&] { return bells.count() == 2; }, 2000ms));
  for (int i = 0; i < 3; ++i) x11::press_key(b.x, XK_BackSpace);
  EXPECT_TRUE(x11::wait_until([&] { return b.button_image(2) == info0; }));
  EXPECT_EQ(b.button_image(4), del0);
  x11::press_key(b.x, XK_BackSpace);  // nothing left to remove
  EXPECT_TRUE(x11::wait_until([&] { return bells.count() == 3; }, 2000ms));
  for (int i = 0; i < 39; ++i) x11::press_key(b.x, XK_x);
  EXPECT_TRUE(x11::wait_until([&] { return b.button_image(2) == info_on; }));
  EXPECT_EQ(bells.count(), 3);
  x11::press_key(b.x, XK_y);  // the fortieth
  EXPECT_TRUE(x11::wait_until([&] { return bells.count() == 4; }, 2000ms));
  // Control-U empties the typed name.
  XTestFakeKeyEvent(b.x, XKeysymToKeycode(b.x, XK_Control_L), True, 0);
  x11::press_key(b.x, XK_u);
  XTestFakeKeyEvent(b.x, XKeysymToKeycode(b.x, XK_Control_L), False, 0);
  XFlush(b.x);
  EXPECT_TRUE(x11::wait_until([&] { return b.button_image(2) == info0; }));
}

TEST(ReelboxLaunch, DoubleClickPassesTheArgumentList) {
  Dir dir;
  dir.stream_file("clip.m1v");
  std::string player = dir.stand_in();
  std::string disp = x11::test_display(0);
  Browser b({"-player", player, "-display", disp, "-dither", "fs4", "-loop"}, dir);
  ASSERT_NE(b.w, 0u);
  b.double_click_row(0);
  ASSERT_TRUE(x11::wait_until([&] { return dir.launched(); })) << b.program->stderr_text();
  EXPECT_EQ(dir.args(), player + "\n-display\n" + disp + "\n-dither\nfs4\n-loop\nclip.m1v\n");
  // The browser ignores SIGPIPE for its connection's sake; what it starts
  // gets the default.
  EXPECT_TRUE(x11::process_ignores(b.program->pid(), SIGPIPE));
  EXPECT_FALSE(x11::status_ignores(dir.status(), SIGPIPE));
  // The finished player is collected: the browser keeps no zombie child.
  EXPECT_TRUE(x11::wait_until([&] { return zombie_children(b.program->pid()) == 0; }));
}

TEST(ReelboxLaunch, DefaultListAndDashName) {
  Dir dir;
  dir.stream_file("-clip.m1v");
  std::string player = dir.stand_in();
  Browser b({"-player", player}, dir);
  ASSERT_NE(b.w, 0u);
  b.double_click_row(0);
  ASSERT_TRUE(x11::wait_until([&] { return dir.launched(); })) << b.program->stderr_text();
  EXPECT_EQ(dir.args(), player + "\n-dither\nordered2\n./-clip.m1v\n");
}

TEST(ReelboxLaunch, StartsThePlayer) {
  Dir dir;
  dir.stream_file("clip.m1v");
  Browser b({"-player", BIN_DIR "/vistrel"}, dir);
  ASSERT_NE(b.w, 0u);
  b.double_click_row(0);
  Window player = x11::wait_for_window(b.x, "vistrel");
  ASSERT_NE(player, 0u) << b.program->stderr_text();
  XKillClient(b.x, player);  // ends the player through its lost connection
  XSync(b.x, False);
  EXPECT_TRUE(x11::wait_until([&] { return x11::find_window_by_name(b.x, "vistrel") == 0; }));
  EXPECT_TRUE(x11::wait_until([&] { return zombie_children(b.program->pid()) == 0; }));
  EXPECT_TRUE(b.program->running());
}

// The player is looked for beside reelbox's own executable before PATH: a
// copy of reelbox with a player beside it starts that one, with a PATH that
// has neither. A player that cannot be started is told in the error box.
TEST(ReelboxLaunch, PlayerBesideItselfFirstAndFailureInTheBox) {
  Dir dir;
  dir.stream_file("clip.m1v");
  const fs::path bin = dir.base / "bin";
  fs::create_directory(bin);
  fs::copy_file(reelbox, bin / "reelbox");
  fs::rename(dir.stand_in(), bin / "vistrel");
  {
    Browser b({}, dir, 0, {{"PATH", "/usr/bin:/bin"}}, (bin / "reelbox").string());
    ASSERT_NE(b.w, 0u);
    b.double_click_row(0);
    ASSERT_TRUE(x11::wait_until([&] { return dir.launched(); })) << b.program->stderr_text();
    EXPECT_EQ(dir.args(), (bin / "vistrel").string() + "\n-dither\nordered2\nclip.m1v\n");
    EXPECT_EQ(b.message_box(), 0u);
  }
  Browser b({"-player", "no-such-player-anywhere"}, dir, 0, {{"PATH", "/usr/bin:/bin"}},
            (bin / "reelbox").string());
  ASSERT_NE(b.w, 0u);
  b.double_click_row(0);
  EXPECT_TRUE(x11::wait_until([&] {
    return b.message_shows("couldn't start no-such-player-anywhere", std::strerror(ENOENT));
  })) << b.program->stderr_text();
  b.answer_message();
  EXPECT_TRUE(b.program->running());
}

TEST(ReelboxLaunch, RefusedFilesAndOneCharacterNames) {
  Dir dir;
  dir.stream_file("x");
  dir.file("notes.txt");
  fs::create_directory(dir.path / "sub");
  std::string player = dir.stand_in();
  Browser b({"-player", player}, dir);
  ASSERT_NE(b.w, 0u);
  // Rows: sub, notes.txt, x.
  b.double_click_row(1);
  EXPECT_TRUE(x11::wait_until(
      [&] { return b.message_shows("notes.txt", "does not look like a MPEG-I-videofile !"); }));
  b.answer_message();
  x11::click(b.x, b.list(), 40, b.lh / 2);  // select the directory
  b.press_button(3);
  EXPECT_TRUE(x11::wait_until(
      [&] { return b.message_shows("sub", "does not look like a MPEG-I-videofile !"); }));
  b.answer_message();
  // A one-character name: Play does nothing, a double-click launches.
  x11::click(b.x, b.list(), 40, 2 * b.lh + b.lh / 2);
  b.press_button(3);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(dir.launched());
  EXPECT_EQ(b.message_box(), 0u);
  std::this_thread::sleep_for(550ms);
  b.double_click_row(2);
  ASSERT_TRUE(x11::wait_until([&] { return dir.launched(); })) << b.program->stderr_text();
  EXPECT_EQ(dir.args(), player + "\n-dither\nordered2\nx\n");
}

// Containers are played and shown by their video stream; MPEG-2 video of
// 4:2:0 is played, 4:2:2 refused with the error box.
TEST(ReelboxLaunch, ContainersPlayMpeg2Of422IsRefused) {
  Dir dir;
  fs::copy_file(std::string(SOURCE_DIR) + "/tests/data/avseq-form2.dat", dir.path / "avseq01.dat");
  fs::copy_file(std::string(SOURCE_DIR) + "/tests/data/mpeg2-dvd.mpg", dir.path / "dvd.mpg");
  fs::copy_file(std::string(SOURCE_DIR) + "/tests/data/mpeg2-422-dvd.mpg", dir.path / "dvd422.mpg");
  std::string player = dir.stand_in();
  Browser b({"-player", player}, dir);
  ASSERT_NE(b.w, 0u);
  // Rows: avseq01.dat, dvd.mpg, dvd422.mpg.
  b.double_click_row(2);
  EXPECT_TRUE(x11::wait_until(
      [&] { return b.message_shows("dvd422.mpg", "4:2:2 video is not supported"); }));
  b.answer_message();
  EXPECT_FALSE(dir.launched());
  x11::click(b.x, b.list(), 40, b.lh / 2);
  b.press_button(2);
  Window info = x11::wait_for_child(b.x, b.w, 270, 240);
  ASSERT_NE(info, 0u);
  int L = XTextWidth(b.regular, "Name:  ", 7);
  EXPECT_TRUE(x11::wait_until(
      [&] { return b.shows_text(info, L + 30, 80, "176", false, b.ink(), b.paper()); }));
  EXPECT_TRUE(b.shows_text(info, L + 160, 80, "120", false, b.ink(), b.paper()));
  x11::click(b.x, info, 185 + 30, 205 + 9);
  EXPECT_TRUE(x11::wait_until([&] { return x11::find_child(b.x, b.w, 270, 240) == 0; }));
  std::this_thread::sleep_for(550ms);
  b.double_click_row(0);
  ASSERT_TRUE(x11::wait_until([&] { return dir.launched(); })) << b.program->stderr_text();
  EXPECT_EQ(dir.args(), player + "\n-dither\nordered2\navseq01.dat\n");
  fs::remove(dir.base / "args");
  std::this_thread::sleep_for(550ms);
  b.double_click_row(1);
  ASSERT_TRUE(x11::wait_until([&] { return dir.launched(); })) << b.program->stderr_text();
  EXPECT_EQ(dir.args(), player + "\n-dither\nordered2\ndvd.mpg\n");
}

TEST(ReelboxInfo, AboutInfoAndRefusals) {
  Dir dir;
  dir.stream_file("clip.m1v");
  fs::create_directory(dir.path / "sub");
  Browser b({}, dir);
  ASSERT_NE(b.w, 0u);
  // The chooser's Cancel, then About: a press where that Cancel stood is no
  // click on a button (the About box has none there, and the old one's
  // window is gone); About stays until its Ok.
  b.press_button(1);
  Window chooser = x11::wait_for_child(b.x, b.w, 280, 210);
  ASSERT_NE(chooser, 0u);
  x11::click(b.x, chooser, 195 + 30, 175 + 9);
  ASSERT_TRUE(x11::wait_until([&] { return x11::find_child(b.x, b.w, 280, 210) == 0; }));
  b.press_button(0);
  Window about = x11::wait_for_child(b.x, b.w, 230, 240);
  ASSERT_NE(about, 0u);
  x11::click(b.x, about, 195 + 30, 175 + 9);
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(b.program->running()) << b.program->stderr_text();
  EXPECT_NE(x11::find_child(b.x, b.w, 230, 240), 0u);
  x11::click(b.x, about, 145 + 30, 205 + 9);
  EXPECT_TRUE(x11::wait_until([&] { return x11::find_child(b.x, b.w, 230, 240) == 0; }));

  // Rows: sub, clip.m1v.
  x11::click(b.x, b.list(), 40, b.lh + b.lh / 2);
  b.press_button(2);
  Window info = x11::wait_for_child(b.x, b.w, 270, 240);
  ASSERT_NE(info, 0u);
  int L = XTextWidth(b.regular, "Name:  ", 7);
  EXPECT_TRUE(x11::wait_until(
      [&] { return b.shows_text(info, L + 30, 55, "clip.m1v", false, b.ink(), b.paper()); }));
  EXPECT_TRUE(b.shows_text(info, L + 30, 80, "352", false, b.ink(), b.paper()));
  EXPECT_TRUE(b.shows_text(info, L + 160, 80, "240", false, b.ink(), b.paper()));
  x11::click(b.x, info, 185 + 30, 205 + 9);
  EXPECT_TRUE(x11::wait_until([&] { return x11::find_child(b.x, b.w, 270, 240) == 0; }));

  x11::click(b.x, b.list(), 40, b.lh / 2);
  b.press_button(2);
  EXPECT_TRUE(x11::wait_until(
      [&] { return b.message_shows("sub", "does not look like a MPEG-I-videofile !"); }));
  b.answer_message();
}

TEST(ReelboxDelete, CancelKeepsOkRemovesExactlyTheSelected) {
  Dir dir;
  std::string twin(39, 'q');
  std::string longer = twin + "-longer";
  dir.file(twin);
  dir.file(longer);
  Browser b({"-geometry", "600x300+0+0"}, dir);  // wide enough for the question box
  ASSERT_NE(b.w, 0u);
  EXPECT_TRUE(x11::wait_until([&] { return b.counter_shows("2 files"); }));
  x11::click(b.x, b.list(), 40, b.lh + b.lh / 2);  // the longer name
  b.press_button(4);
  ASSERT_TRUE(x11::wait_until(
      [&] { return b.message_shows("Do you really want to delete ?", ""); }));
  b.answer_message(true, true);
  EXPECT_TRUE(x11::wait_until([&] { return b.row_shows(0, twin); }));  // exposed again
  EXPECT_TRUE(fs::exists(dir.path / longer));
  b.press_button(4);
  ASSERT_TRUE(x11::wait_until([&] { return b.message_box() != 0; }));
  b.answer_message(false, true);
  EXPECT_TRUE(x11::wait_until([&] { return b.counter_shows("1 file"); }));
  EXPECT_FALSE(fs::exists(dir.path / longer));
  EXPECT_TRUE(fs::exists(dir.path / twin));
}

TEST(ReelboxDither, ChooserMessagesPerScreen) {
  // Positions: 2 "Color" (20, 76), 3 "Mono" (20, 94), 7 "Ordered" (130, 40).
  struct Case {
    int screen;
    int rx, ry;
    const char* message;  // nullptr: accepted
    const char* word;
    bool cancel = false;
  } cases[] = {
      {0, 20, 76, "Unable to detect full-color-display.", nullptr},
      {1, 20, 76, nullptr, "color"},
      {2, 20, 76, nullptr, "color"},     // 16 bits: full colour too
      {2, 130, 40, nullptr, "ordered"},  // the palette modes on TrueColor
      {1, 130, 40, nullptr, "ordered"},
      {2, 20, 94, nullptr, "mono"},
      {0, 130, 40, nullptr, "ordered"},
      {0, 130, 40, nullptr, nullptr, true},  // Cancel keeps the old word
  };
  for (const Case& c : cases) {
    Dir dir;
    dir.stream_file("clip.m1v");
    std::string player = dir.stand_in();
    Browser b({"-player", player}, dir, c.screen);
    ASSERT_NE(b.w, 0u);
    b.press_button(1);
    Window chooser = x11::wait_for_child(b.x, b.w, 280, 210);
    ASSERT_NE(chooser, 0u) << c.screen;
    x11::click(b.x, chooser, c.rx + 7, c.ry + 7);
    x11::click(b.x, chooser, (c.cancel ? 195 : 125) + 30, 175 + 9);
    EXPECT_TRUE(x11::wait_until([&] { return x11::find_child(b.x, b.w, 280, 210) == 0; }));
    if (c.message) {
      EXPECT_TRUE(x11::wait_until([&] { return b.message_shows(c.message, ""); }))
          << c.screen << " " << c.message;
      b.answer_message();
    }
    b.double_click_row(0);
    ASSERT_TRUE(x11::wait_until([&] { return dir.launched(); })) << c.screen;
    // Without a word chosen, the screen's default: full colour on the
    // TrueColor screens.
    const char* kept = c.screen == 0 ? "ordered2" : "color";
    EXPECT_EQ(dir.args(), player + "\n-dither\n" + (c.word ? c.word : kept) + "\nclip.m1v\n")
        << c.screen << " " << c.rx << "," << c.ry;
  }
}

TEST(ReelboxPath, AncestorMenuChoosesADirectory) {
  Dir dir;
  fs::create_directories(dir.path / "a" / "b");
  dir.file("a/one");
  Browser c({"-path", (dir.path / "a" / "b").string()}, dir);
  ASSERT_NE(c.w, 0u);
  EXPECT_TRUE(x11::wait_until([&] { return c.path_window_shows("b/"); }));
  // Rows: b/, a/, list/, the test directory, tmp/, /. A press released on row 0
  // changes nothing; released on row 1 lists a.
  Window pw = c.path_window();
  x11::move_pointer(c.x, pw, 20, 5);
  x11::press_button1(c.x);
  std::this_thread::sleep_for(100ms);
  x11::release_button1(c.x);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(c.path_window_shows("b/"));
  x11::move_pointer(c.x, pw, 20, 5);
  x11::press_button1(c.x);
  std::this_thread::sleep_for(100ms);
  x11::move_pointer(c.x, pw, 20, c.lh + c.lh / 2);
  // The menu lists the components from the current directory up to "/";
  // the row under the pointer is inverted.
  std::string shown_path = (dir.path / "a" / "b").string() + "/";
  int n = static_cast<int>(std::count(shown_path.begin(), shown_path.end(), '/'));
  Window menu = x11::wait_for_child(c.x, c.w, c.W - 165, n * c.lh, 45, 30);
  EXPECT_NE(menu, 0u);
  if (menu) {
    EXPECT_TRUE(x11::wait_until([&] {
      return c.shows_text(menu, 3, c.lh + c.asc + 1, "a/", false, c.plane(), c.ink());
    }));
    EXPECT_TRUE(c.shows_text(menu, 3, c.asc + 1, "b/", false, c.ink(), c.plane()));
    EXPECT_TRUE(c.shows_text(menu, 3, (n - 1) * c.lh + c.asc + 1, "/", false, c.ink(), c.plane()));
    EXPECT_TRUE(c.shows_text(menu, 3, 2 * c.lh + c.asc + 1, "list/", false, c.ink(), c.plane()));
  }
  x11::release_button1(c.x);
  EXPECT_TRUE(x11::wait_until([&] { return c.path_window_shows("a/"); }));
  EXPECT_TRUE(c.counter_shows("2 files"));
  EXPECT_TRUE(c.row_shows(0, "b"));
  EXPECT_TRUE(c.row_shows(1, "one"));

  // A double-click on a directory enters it; one that vanished is refused
  // and the list stays.
  fs::create_directory(dir.path / "a" / "b" / "gone");
  std::this_thread::sleep_for(550ms);
  c.double_click_row(0);
  EXPECT_TRUE(x11::wait_until([&] { return c.path_window_shows("b/"); }));
  EXPECT_TRUE(x11::wait_until([&] { return c.row_shows(0, "gone"); }));
  fs::remove(dir.path / "a" / "b" / "gone");
  std::this_thread::sleep_for(550ms);
  c.double_click_row(0);
  EXPECT_TRUE(x11::wait_until([&] {
    return c.message_shows("Unable to change to directory :",
                           (dir.path / "a" / "b" / "gone").string());
  }));
  c.answer_message();
  EXPECT_TRUE(c.path_window_shows("b/"));
}

// Entries e00, e01, ... for the scrolling tests.
std::string numbered(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "e%02d", i);
  return name;
}
void numbered_files(Dir& dir, int count) {
  for (int i = 0; i < count; ++i) dir.file(numbered(i));
}

TEST(ReelboxScroll, PageStepsArrowRepeatAndThumb) {
  Dir dir;
  Browser probe_layout({}, dir);
  int rows = probe_layout.rows();
  probe_layout.press_button(5);
  probe_layout.program->wait_exit();
  numbered_files(dir, rows + 15);  // max 15, page step rows − 1
  Browser b({}, dir);
  ASSERT_NE(b.w, 0u);
  auto top_is = [&](int v) { return b.row_shows(0, numbered(v)); };
  ASSERT_TRUE(x11::wait_until([&] { return top_is(0); }));
  Window s = b.scroll();
  int len = b.list_h();
  int track_end = len - 29;
  // Page down three times: 0 → rows − 1 → 15 → 15.
  std::vector<int> want{rows - 1, 15, 15};
  for (int v : want) {
    x11::click(b.x, s, 7, len - 20);  // just above the down arrow, below the thumb
    EXPECT_TRUE(x11::wait_until([&] { return top_is(v); })) << v;
  }
  // Holding the up arrow runs back to the first entry; holding the down
  // arrow runs to the last page. The button stays down until the list shows
  // the end (a fixed hold would be too short on a loaded machine).
  // After the release the arrow is drawn released again: only then has the
  // browser left its tracking loop and will see the next press.
  for (auto [y, v] : {std::pair{0, 0}, std::pair{len - 15, 15}}) {
    auto arrow = [&] { return x11::image_rgb(b.x, s, 0, y, 14, 15); };
    auto released = arrow();
    x11::move_pointer(b.x, s, 7, y + 5);
    x11::press_button1(b.x);
    EXPECT_TRUE(x11::wait_until([&] { return top_is(v); })) << v;
    x11::release_button1(b.x);
    EXPECT_TRUE(x11::wait_until([&] { return arrow() == released; })) << v;
  }
  // While the thumb is dragged its outline is drawn inverted: at the thumb
  // itself the outline's ink turns into the bar's plane colour, and comes
  // back when the outline moves away. Each step waits for that, so the
  // browser has seen the press (and the motion) before the next one.
  auto thumb_ink = [&](int thumb) { return x11::pixel_rgb(b.x, s, 0, thumb + 6) == b.ink(); };
  auto drag = [&](int thumb, int to_x, int to_y) {
    x11::move_pointer(b.x, s, 7, thumb + 7);
    x11::press_button1(b.x);
    EXPECT_TRUE(x11::wait_until([&] { return !thumb_ink(thumb); })) << "outline at " << thumb;
    x11::move_pointer(b.x, s, to_x, to_y);
    EXPECT_TRUE(x11::wait_until([&] { return thumb_ink(thumb); })) << "outline left " << thumb;
    x11::release_button1(b.x);
  };
  // The thumb stands at the track end; drag it up to the start: value 0.
  ASSERT_TRUE(x11::wait_until([&] { return thumb_ink(track_end); }));
  drag(track_end, 7, 0);
  EXPECT_TRUE(x11::wait_until([&] { return top_is(0); }));
  // A drop at thumb top p gives min + ((max − min)(p − 15) + span/2) / span.
  int span = track_end - 15;
  int p = 15 + (span + 1) / 2;
  int expect = (15 * (p - 15) + span / 2) / span;
  ASSERT_TRUE(x11::wait_until([&] { return thumb_ink(15); }));
  drag(15, 7, p + 7);
  EXPECT_TRUE(x11::wait_until([&] { return top_is(expect); })) << expect;
  // Released 20 pixels beside the bar: the outline is gone and nothing
  // changes.
  int thumb = 15 + span * expect / 15;
  ASSERT_TRUE(x11::wait_until([&] { return thumb_ink(thumb); }));
  drag(thumb, -20, track_end);
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(top_is(expect));
  EXPECT_TRUE(thumb_ink(thumb));
}

// The arrows by the clock: a click moves one entry; held, the first repeat
// comes after 300 ms and then one entry every 50 ms. A loaded machine makes
// the repeats late, never early, so the bounds below are wide on one side.
TEST(ReelboxScroll, ArrowsRepeatByTheClock) {
  Dir dir;
  numbered_files(dir, 40);
  Browser b({}, dir);
  ASSERT_NE(b.w, 0u);
  auto top_is = [&](int v) { return b.row_shows(0, numbered(v)); };
  ASSERT_TRUE(x11::wait_until([&] { return top_is(0); }));
  Window s = b.scroll();
  const int down = b.list_h() - 15 + 5;
  x11::click(b.x, s, 7, down);
  EXPECT_TRUE(x11::wait_until([&] { return top_is(1); }));
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(top_is(1)) << "one click, one entry";

  x11::move_pointer(b.x, s, 7, down);
  auto start = std::chrono::steady_clock::now();
  x11::press_button1(b.x);
  EXPECT_TRUE(x11::wait_until([&] { return top_is(2); }));
  // Looked at again 250 ms after the press; the look counts only when it was
  // over before 300 ms had passed (the browser's 300 ms start with the press
  // it reads, later than `start`).
  std::this_thread::sleep_until(start + 250ms);
  const bool still = top_is(2);
  if (std::chrono::steady_clock::now() - start < 300ms) {
    EXPECT_TRUE(still) << "no repeat before 300 ms";
  }
  EXPECT_TRUE(x11::wait_until([&] { return top_is(7); }));  // 300 + 4 x 50 ms
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  x11::release_button1(b.x);
  std::printf("held arrow: five repeats after %.3f s\n", took);
  EXPECT_GE(took, 0.5);
  EXPECT_LE(took, 2.0);
}

TEST(ReelboxScroll, InactiveBar) {
  Dir dir;
  dir.file("a");
  dir.file("b");
  Browser b({}, dir);
  ASSERT_NE(b.w, 0u);
  Window s = b.scroll();
  int mid = b.list_h() / 2;
  // No stipple and no thumb: the track shows the plane colour only.
  auto track = x11::image_rgb(b.x, s, 0, 16, 14, b.list_h() - 32);
  for (const x11::Rgb& c : track) ASSERT_EQ(c, b.plane());
  x11::click(b.x, s, 7, mid);
  x11::click(b.x, s, 7, b.list_h() - 5);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(b.row_shows(0, "a"));
  EXPECT_TRUE(b.row_shows(1, "b"));
}

TEST(ReelboxLayout, ResizeMovesButtonsAndKeepsTypedName) {
  Dir dir;
  dir.file("a");
  Browser b({"-geometry", "+0+0"}, dir);  // all of it on the screen, to read it back
  ASSERT_NE(b.w, 0u);
  x11::move_pointer(b.x, b.w, b.W - 30, 5);
  for (KeySym k : {XK_a, XK_b, XK_c}) x11::press_key(b.x, k);
  std::this_thread::sleep_for(100ms);
  XResizeWindow(b.x, b.w, 400, 400);
  XSync(b.x, False);
  ASSERT_TRUE(b.wait_laid_out(400, 400, "1 file"));
  EXPECT_EQ(x11::geometry_of(b.x, b.list()).width, 300);
  // The About button's outline stands at x 333, the background left of it.
  EXPECT_EQ(x11::pixel_rgb(b.x, b.w, 333, b.list_y() + 10), b.ink());
  EXPECT_EQ(x11::pixel_rgb(b.x, b.w, 332, b.list_y() + 10), b.paper());
  // The typed name survived: Info is sensitive and, with nothing selected,
  // reports the directory.
  b.press_button(2);
  EXPECT_TRUE(x11::wait_until([&] { return b.message_shows("Unable to access file :", ""); }));
  b.answer_message();
}

// A size change while a dialog runs is laid out once the dialog has ended.
TEST(ReelboxLayout, ResizeWhileADialogRuns) {
  Dir dir;
  dir.file("a");
  Browser b({"-geometry", "+0+0"}, dir);
  ASSERT_NE(b.w, 0u);
  b.press_button(0);
  Window about = x11::wait_for_child(b.x, b.w, 230, 240);
  ASSERT_NE(about, 0u);
  XResizeWindow(b.x, b.w, 400, 400);
  XSync(b.x, False);  // the size change reaches the browser before the click
  x11::click(b.x, about, 145 + 30, 205 + 9);
  ASSERT_TRUE(b.wait_laid_out(400, 400, "1 file"));
  EXPECT_EQ(x11::geometry_of(b.x, b.list()).width, 300);
  EXPECT_EQ(x11::pixel_rgb(b.x, b.w, 333, b.list_y() + 10), b.ink());
}

// WM_CLASS, the close button (the Quit path, status 0), and the end when the
// window is destroyed from outside (status 1).
TEST(ReelboxDesktop, WindowManagerManners) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "closed");
    Dir dir;
    Browser b({}, dir);
    ASSERT_NE(b.w, 0u);
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(b.x, b.w, &hint));
    EXPECT_STREQ(hint.res_name, "reelbox");
    EXPECT_STREQ(hint.res_class, "Reelbox");
    XFree(hint.res_name);
    XFree(hint.res_class);
    if (destroy) {
      XDestroyWindow(b.x, b.w);
    } else {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = b.w;
      ev.xclient.message_type = XInternAtom(b.x, "WM_PROTOCOLS", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = static_cast<long>(XInternAtom(b.x, "WM_DELETE_WINDOW", False));
      XSendEvent(b.x, b.w, False, NoEventMask, &ev);
    }
    XFlush(b.x);
    EXPECT_EQ(b.program->wait_exit(), destroy ? 1 : 0) << b.program->stderr_text();
  }
}

// Return plays the selection, Delete deletes it after the question, the
// arrows and the page keys move the selection (and scroll it into view), q
// quits only while no name is typed; in the question, Escape is Cancel.
TEST(ReelboxKeys, KeysActAsTheirButtons) {
  Dir dir;
  for (int i = 0; i < 30; ++i) dir.stream_file("clip" + std::to_string(10 + i) + ".m1v");
  std::string player = dir.stand_in();
  Browser b({"-player", player}, dir);
  ASSERT_NE(b.w, 0u);
  x11::move_pointer(b.x, b.w, b.W - 30, 5);
  // The file name the stand-in player was started with ("" when none).
  auto launched_with = [&]() -> std::string {
    if (!x11::wait_until([&] { return dir.launched(); })) return "";
    std::string args = dir.args();
    fs::remove(dir.base / "args");
    const std::string head = player + "\n-dither\nordered2\n";
    return args.rfind(head, 0) == 0 ? args.substr(head.size()) : "unexpected: " + args;
  };
  // From no selection Down selects the first entry.
  for (KeySym k : {XK_Down, XK_Down, XK_Down, XK_Up, XK_Up}) x11::press_key(b.x, k);
  x11::press_key(b.x, XK_Return);
  EXPECT_EQ(launched_with(), "clip10.m1v\n");
  const int rows = b.rows();
  x11::press_key(b.x, XK_Page_Down);  // a page on, beyond the rows shown
  x11::press_key(b.x, XK_Return);
  EXPECT_EQ(launched_with(), "clip" + std::to_string(10 + rows) + ".m1v\n");
  x11::press_key(b.x, XK_Page_Up);
  x11::press_key(b.x, XK_Return);
  EXPECT_EQ(launched_with(), "clip10.m1v\n");

  x11::press_key(b.x, XK_Delete);
  ASSERT_TRUE(x11::wait_until([&] { return b.message_box() != 0; }));
  x11::press_key(b.x, XK_Escape);  // Cancel: kept
  ASSERT_TRUE(x11::wait_until([&] { return b.message_box() == 0; }));
  EXPECT_TRUE(fs::exists(dir.path / "clip10.m1v"));
  x11::press_key(b.x, XK_Delete);
  ASSERT_TRUE(x11::wait_until([&] { return b.message_box() != 0; }));
  x11::press_key(b.x, XK_Return);  // Ok: deleted
  EXPECT_TRUE(x11::wait_until([&] { return !fs::exists(dir.path / "clip10.m1v"); }));
  std::this_thread::sleep_for(100ms);

  x11::press_key(b.x, XK_x);  // a name is typed: q is a letter of it
  x11::press_key(b.x, XK_q);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(b.program->running());
  for (int i = 0; i < 2; ++i) x11::press_key(b.x, XK_BackSpace);
  x11::press_key(b.x, XK_q);
  EXPECT_EQ(b.program->wait_exit(), 0);
}

}  // namespace
