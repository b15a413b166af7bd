// The layering rule: clock/, container/, cpu/, decoder/, probe/, report/, audio/,
// workers/ and the pure part of display/ (every file not named x_*) never
// reach an X11 header, directly or through the project headers they include;
// their libraries call no Xlib function; only audio/ calls the sound libraries (libmpg123,
// libpulse); seqpeek loads none of libX11, libmpg123 and libpulse; the
// decoder includes nothing of the display or the programs, and the toolkit
// nothing of the application (FOLDER_RULES); and no two modules (a .cpp
// with its header) include each other, directly or around a longer circle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool is_source(const fs::path& p) {
  static const std::set<std::string> extensions = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".ipp"};
  return extensions.count(p.extension().string()) > 0;
}

// The X-free files of the tree at `root`.
std::vector<fs::path> x_free_files(const fs::path& root) {
  std::vector<fs::path> files;
  for (const char* dir :
       {"clock", "container", "cpu", "decoder", "probe", "report", "display", "audio", "workers"}) {
    if (!fs::is_directory(root / dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const fs::path& p = entry.path();
      if (!entry.is_regular_file() || !is_source(p)) continue;
      if (std::string(dir) == "display" && p.filename().string().rfind("x_", 0) == 0) continue;
      files.push_back(p);
    }
  }
  return files;
}

// Follows #include lines from `file` through project headers (resolved next
// to the including file, then from `root`). Returns the include chain that
// reaches an <X11/...> header, or an empty string.
std::string x_chain(const fs::path& root, const fs::path& file, std::set<fs::path>& seen) {
  if (!seen.insert(fs::weakly_canonical(file)).second) return "";
  static const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, include_line)) continue;
    const std::string name = m[2];
    if (name.rfind("X11/", 0) == 0) return fs::relative(file, root).string() + " -> <" + name + ">";
    if (m[1] != "\"") continue;
    for (const fs::path& candidate : {file.parent_path() / name, root / name}) {
      if (!fs::is_regular_file(candidate)) continue;
      std::string rest = x_chain(root, candidate, seen);
      if (!rest.empty()) return fs::relative(file, root).string() + " -> " + rest;
      break;
    }
  }
  return "";
}

std::vector<std::string> x_violations(const fs::path& root) {
  std::vector<std::string> found;
  for (const fs::path& file : x_free_files(root)) {
    std::set<fs::path> seen;
    std::string chain = x_chain(root, file, seen);
    if (!chain.empty()) found.push_back(chain);
  }
  return found;
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
  }
  return out;
}

const std::regex xlib_name(R"(^X[A-Z][A-Za-z0-9]*$)");
const std::regex sound_name(R"(^(mpg123|pa)_[a-z0-9_]+$)");

// Undefined symbols of an archive that match `pattern` (Xlib's XOpenDisplay,
// XPutImage, ...; the sound libraries' mpg123_feed, pa_stream_write, ...).
std::vector<std::string> library_calls(const fs::path& archive, const std::regex& pattern) {
  std::vector<std::string> names;
  std::string out = command_output("nm -u --format=just-symbols '" + archive.string() + "' 2>/dev/null");
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string symbol = out.substr(start, end - start);
    if (std::regex_match(symbol, pattern)) names.push_back(symbol);
    start = end + 1;
  }
  return names;
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// The scanner itself on a small tree: it must see direct and indirect
// includes and leave the X side of the display alone.
TEST(Layering, ScannerFindsDirectAndIndirectIncludes) {
  fs::path root = fs::temp_directory_path() / ("layering-" + std::to_string(::getpid()));
  fs::remove_all(root);
  write(root / "probe/clean.cpp", "#include <cstdio>\n#include \"probe/clean.h\"\n");
  write(root / "probe/clean.h", "#pragma once\n");
  write(root / "decoder/direct.cpp", "#include <X11/Xlib.h>\n");
  write(root / "report/indirect.cpp", "#include \"toolkit/ui.h\"\n");
  write(root / "toolkit/ui.h", "#pragma once\n  #  include   <X11/Xutil.h>\n");
  write(root / "display/x_window.cpp", "#include <X11/Xlib.h>\n");
  write(root / "display/x_window.h", "#include <X11/Xlib.h>\n");
  write(root / "display/dither.cpp", "#include \"x_window.h\"\n");
  std::vector<std::string> found = x_violations(root);
  fs::remove_all(root);
  std::set<std::string> got(found.begin(), found.end());
  std::set<std::string> want = {
      "decoder/direct.cpp -> <X11/Xlib.h>",
      "report/indirect.cpp -> toolkit/ui.h -> <X11/Xutil.h>",
      "display/dither.cpp -> display/x_window.h -> <X11/Xlib.h>",
  };
  EXPECT_EQ(got, want);
}

TEST(Layering, XFreeFoldersIncludeNoX11Header) {
  const fs::path root = SOURCE_DIR;
  ASSERT_FALSE(x_free_files(root).empty());
  for (const std::string& chain : x_violations(root)) ADD_FAILURE() << chain;
}

TEST(Layering, XFreeLibrariesCallNoXlib) {
  const fs::path lib = LIB_DIR;
  int checked = 0;
  for (const char* name : {"libcontainer.a", "libprobe.a", "libreport.a", "libdecoder.a", "libdisplay_pure.a", "libtools.a", "libaudio.a",
                           "libworkers.a"}) {
    if (!fs::exists(lib / name)) continue;
    ++checked;
    for (const std::string& symbol : library_calls(lib / name, xlib_name))
      ADD_FAILURE() << name << " calls " << symbol;
  }
  EXPECT_GE(checked, 2) << "libprobe.a and libreport.a are built before this test";
  // The X side's libraries do show their Xlib calls to the same check.
  for (const char* name : {"libtoolkit.a", "libdisplay_x.a"})
    if (fs::exists(lib / name)) {
      EXPECT_FALSE(library_calls(lib / name, xlib_name).empty()) << name;
    }
}

TEST(Layering, OnlyTheAudioLibraryCallsTheSoundLibraries) {
  const fs::path lib = LIB_DIR;
  for (const char* name : {"libprobe.a", "libreport.a", "libdecoder.a", "libdisplay_pure.a", "libclock.a",
                           "libcontainer.a"})
    if (fs::exists(lib / name))
      for (const std::string& symbol : library_calls(lib / name, sound_name))
        ADD_FAILURE() << name << " calls " << symbol;
  ASSERT_TRUE(fs::exists(lib / "libaudio.a"));
  EXPECT_FALSE(library_calls(lib / "libaudio.a", sound_name).empty()) << "the check sees them where they are";
}

TEST(Layering, SeqpeekDoesNotLoadLibX11) {
  const std::string seqpeek = std::string(BIN_DIR) + "/seqpeek";
  ASSERT_TRUE(fs::exists(seqpeek));
  std::string libraries = command_output("ldd '" + seqpeek + "' 2>&1");
  ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libX11"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libxcb"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libmpg123"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libpulse"), std::string::npos) << libraries;
}

// The same ldd check on a program that does link Xlib shows it can fail.
TEST(Layering, LddCheckSeesLibX11WhereItIsLinked) {
  const char* x_program = "/usr/bin/xdpyinfo";
  if (!fs::exists(x_program)) GTEST_SKIP() << "no " << x_program << " to check against";
  std::string libraries = command_output(std::string("ldd ") + x_program + " 2>&1");
  EXPECT_NE(libraries.find("libX11"), std::string::npos) << libraries;
}

// ---- folders that may not include others ----------------------------------

// Which folders' headers a folder's files never include. The decoder hands
// finished pictures to whoever shows them and knows neither the display nor
// the programs; the toolkit gives widgets, layouts and dialog frames, and
// what they say comes from the programs.
struct FolderRule {
  const char* folder;
  std::vector<std::string> never;
};
const FolderRule FOLDER_RULES[] = {
    {"decoder", {"display", "toolkit", "player", "browser", "tools"}},
    {"toolkit",
     {"probe", "report", "container", "decoder", "audio", "display", "player", "browser", "tools"}},
};

// "file -> included" for every #include "F/..." in the rule's folder that
// names a folder it never includes.
std::vector<std::string> folder_rule_violations(const fs::path& root) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"/]+)/[^"]*")re");
  std::vector<std::string> found;
  for (const FolderRule& rule : FOLDER_RULES) {
    if (!fs::is_directory(root / rule.folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / rule.folder)) {
      if (!entry.is_regular_file() || !is_source(entry.path())) continue;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include_line)) continue;
        for (const std::string& never : rule.never)
          if (m[1] == never)
            found.push_back(fs::relative(entry.path(), root).string() + " -> " + never + "/");
      }
    }
  }
  return found;
}

// The rule checker on a small tree: a decoder file reaching the display, a
// toolkit header reaching a program, and the includes each may have.
TEST(Layering, FolderRulesSeeForbiddenIncludes) {
  fs::path root = fs::temp_directory_path() / ("folders-" + std::to_string(::getpid()));
  fs::remove_all(root);
  write(root / "decoder/motion.cpp", "#include \"decoder/stream.h\"\n#include \"display/dither.h\"\n");
  write(root / "decoder/stream.h", "#include \"container/byte_source.h\"\n");
  write(root / "toolkit/dialogs.h", "#include <X11/Xlib.h>\n  # include \"player/settings.h\"\n");
  write(root / "toolkit/widgets.cpp", "#include \"clock/clock.h\"\n#include \"toolkit/widgets.h\"\n");
  write(root / "player/dialogs.cpp", "#include \"toolkit/dialogs.h\"\n#include \"display/dither_mode.h\"\n");
  std::vector<std::string> found = folder_rule_violations(root);
  fs::remove_all(root);
  std::set<std::string> got(found.begin(), found.end());
  std::set<std::string> want = {"decoder/motion.cpp -> display/", "toolkit/dialogs.h -> player/"};
  EXPECT_EQ(got, want);
}

TEST(Layering, FoldersIncludeOnlyWhatTheirRulesAllow) {
  for (const std::string& v : folder_rule_violations(SOURCE_DIR)) ADD_FAILURE() << v;
}

// ---- circles between modules ---------------------------------------------

const char* const MODULE_FOLDERS[] = {"cpu",     "probe",   "report", "container", "decoder",
                                      "audio",   "clock",   "workers", "display",   "toolkit",
                                      "player",  "browser", "tools"};

// A module is a folder's .cpp with its header: decoder/headers.cpp and
// decoder/headers.h are the module decoder/headers. Module A depends on
// module B when a file of A includes B's header, directly or through headers
// that belong to no .cpp (such as display/dither_internal.h).
std::map<std::string, std::set<std::string>> module_graph(const fs::path& root) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  auto module_of = [&](const fs::path& p) {
    return (fs::relative(p, root).parent_path() / p.stem()).string();
  };
  std::map<std::string, std::vector<fs::path>> files;  // module -> its files
  std::map<fs::path, std::vector<fs::path>> includes;  // file -> project files it includes
  std::set<std::string> with_cpp;
  for (const char* dir : MODULE_FOLDERS) {
    if (!fs::is_directory(root / dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const fs::path p = fs::weakly_canonical(entry.path());
      if (!entry.is_regular_file() || !is_source(p)) continue;
      files[module_of(p)].push_back(p);
      if (p.extension() == ".cpp") with_cpp.insert(module_of(p));
      std::ifstream in(p);
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include_line)) continue;
        for (const fs::path& candidate :
             {p.parent_path() / std::string(m[1]), root / std::string(m[1])}) {
          if (!fs::is_regular_file(candidate)) continue;
          includes[p].push_back(fs::weakly_canonical(candidate));
          break;
        }
      }
    }
  }
  std::map<std::string, std::set<std::string>> graph;
  for (const std::string& from : with_cpp) {
    graph[from];
    std::set<fs::path> seen;
    std::vector<fs::path> todo(files[from].begin(), files[from].end());
    while (!todo.empty()) {
      const fs::path f = todo.back();
      todo.pop_back();
      for (const fs::path& to : includes[f]) {
        if (!seen.insert(to).second) continue;
        const std::string module = module_of(to);
        if (module == from) continue;
        if (with_cpp.count(module))
          graph[from].insert(module);
        else
          todo.push_back(to);  // a header of no .cpp: through it
      }
    }
  }
  return graph;
}

// The circles of the graph: each strongly connected set of more than one
// module (Tarjan), its members joined by " <-> ".
std::vector<std::string> module_circles(const fs::path& root) {
  const auto graph = module_graph(fs::weakly_canonical(root));
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> on_stack;
  std::vector<std::string> circles;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    on_stack.insert(v);
    auto edges = graph.find(v);
    if (edges != graph.end())
      for (const std::string& w : edges->second) {
        if (!index.count(w)) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (on_stack.count(w)) {
          low[v] = std::min(low[v], index[w]);
        }
      }
    if (low[v] != index[v]) return;
    std::set<std::string> members;
    std::string w;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack.erase(w);
      members.insert(w);
    } while (w != v);
    if (members.size() < 2) return;
    std::string joined;
    for (const std::string& m : members) joined += (joined.empty() ? "" : " <-> ") + m;
    circles.push_back(joined);
  };
  for (const auto& [v, edges] : graph)
    if (!index.count(v)) visit(v);
  return circles;
}

// The circle finder on a small tree: a direct pair, a circle of three
// across folders through a header of no .cpp, and an internal header that
// includes its family's header (no circle).
TEST(Layering, CircleFinderSeesDirectAndLongerCircles) {
  fs::path root = fs::temp_directory_path() / ("circles-" + std::to_string(::getpid()));
  fs::remove_all(root);
  write(root / "decoder/a.h", "#pragma once\n");
  write(root / "decoder/a.cpp", "#include \"decoder/a.h\"\n#include \"decoder/b.h\"\n");
  write(root / "decoder/b.h", "#pragma once\n");
  write(root / "decoder/b.cpp", "#include \"decoder/b.h\"\n#include \"a.h\"\n");
  write(root / "player/x.cpp", "#include \"player/y.h\"\n");
  write(root / "player/y.h", "#include \"toolkit/z.h\"\n");
  write(root / "toolkit/z.cpp", "#include \"player/x.h\"\n");
  write(root / "toolkit/z.h", "#pragma once\n");
  write(root / "display/d.cpp", "#include \"display/d.h\"\n#include \"display/d_internal.h\"\n");
  write(root / "display/d.h", "#pragma once\n");
  write(root / "display/d_internal.h", "#include \"display/d.h\"\n");
  write(root / "player/x.h", "#pragma once\n");
  write(root / "probe/alone.cpp", "#include \"probe/alone.h\"\n#include \"decoder/a.h\"\n");
  write(root / "probe/alone.h", "#pragma once\n");
  std::vector<std::string> found = module_circles(root);
  fs::remove_all(root);
  std::set<std::string> got(found.begin(), found.end());
  std::set<std::string> want = {"decoder/a <-> decoder/b", "player/x <-> toolkit/z"};
  EXPECT_EQ(got, want);
}

TEST(Layering, NoCircleBetweenModules) {
  for (const std::string& circle : module_circles(SOURCE_DIR)) ADD_FAILURE() << circle;
}

}  // namespace
