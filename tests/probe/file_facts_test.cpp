// File facts: the formatting helpers as tables, then the gathered record on
// real file-system objects of each type.
#include "probe/file_facts.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/probe/sequence_builder.h"

namespace {

// getcwd gives null on failure, which becomes an empty string here, so a caller has to check for
// that before building paths on the result.
std::string current_directory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Only the nine permission bits reach the text: with S_IFREG and S_ISUID added, 0755 still reads
// "RWXR-XR-X". 0421 gives each class a different single bit (4 is R, 2 is W, 1 is X), so swapped
// classes or letters would show.
TEST(FileFacts, ModeLetters) {
  const struct {
    mode_t mode;
    const char* letters;
  } cases[] = {
      {0644, "RW-R--R--"}, {0755, "RWXR-XR-X"}, {0600, "RW-------"}, {0000, "---------"},
      {0777, "RWXRWXRWX"}, {0421, "R---W---X"}, {S_IFREG | S_ISUID | 0755, "RWXR-XR-X"},
  };
  // std::oct makes a failing case print its mode in octal, as the table writes it.
  for (const auto& c : cases) EXPECT_EQ(file_mode_letters(c.mode), c.letters) << std::oct << c.mode;
}

// The widths are minimums, three characters for links and nine for the size: shorter numbers are
// padded on the right, longer ones are kept whole and make the text wider.
TEST(FileFacts, LinksAndSizeAreLeftJustified) {
  EXPECT_EQ(file_links_text(12), "12 ");
  EXPECT_EQ(file_links_text(1), "1  ");
  EXPECT_EQ(file_links_text(1234), "1234");
  EXPECT_EQ(file_size_text(1234), "1234     ");
  EXPECT_EQ(file_size_text(0), "0        ");
  EXPECT_EQ(file_size_text(1234567890), "1234567890");
  // Kept in 32 bits, this value would come out as 705032704 (5000000000 - 4294967296).
  EXPECT_EQ(file_size_text(5000000000LL), "5000000000");  // not cut to 32 bits
}

TEST(FileFacts, TimeText) {
  // The cut keeps the twelve characters from offset 4 of a ctime-style line, dropping weekday,
  // seconds and year. A one-digit day keeps its padding space, so the width stays the same.
  EXPECT_EQ(file_time_cut("Wed Jun 30 21:49:08 1993\n"), "Jun 30 21:49");
  EXPECT_EQ(file_time_cut("Sun Jun  5 09:07:00 2022\n"), "Jun  5 09:07");
  EXPECT_EQ(file_time_cut(""), "");
  // A time the C library cannot convert gives "?" rather than a null text.
  EXPECT_EQ(file_time_text(std::numeric_limits<std::time_t>::max()), "?");

  // The value is copied because setenv may invalidate the pointer from getenv; afterwards `saved`
  // serves only to tell whether TZ was set at all.
  const char* saved = std::getenv("TZ");
  std::string saved_tz = saved ? saved : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(file_time_text(741476948), "Jun 30 21:49");   // 1993-06-30 21:49:08
  EXPECT_EQ(file_time_text(1654420020), "Jun  5 09:07");  // 2022-06-05 09:07:00
  // EST5 is five hours behind UTC with no daylight rule, so 21:49 becomes 16:49.
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(file_time_text(741476948), "Jun 30 16:49");  // local time, not UTC
  // An unset TZ has to be unset again, since an empty TZ does not mean the same as none.
  if (saved)
    setenv("TZ", saved_tz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(FileFacts, DirectoryAndName) {
  const std::string cwd = current_directory();
  ASSERT_FALSE(cwd.empty());
  const struct {
    const char* file_name;
    std::string directory;
    const char* name;
  } cases[] = {
      {"clip.mpg", cwd + "/", "clip.mpg"},
      {"video/clip.mpg", "video/", "clip.mpg"},
      {"/clip.mpg", "/", "clip.mpg"},
      {"/srv/video/clip.mpg", "/srv/video/", "clip.mpg"},
      {"video/", "video/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_path_directory(c.file_name), c.directory) << c.file_name;
    EXPECT_EQ(file_path_name(c.file_name), c.name) << c.file_name;
  }
  // In the root directory the working directory already ends in "/".
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(file_path_directory("clip.mpg"), "/");
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow. The check before it is an EXPECT, which lets this line run even after a mismatch.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST(FileFacts, Owner) {
  // The record may lie in static storage that later getpwuid calls overwrite, so it is compared
  // before the loop below looks up other ids.
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(file_owner_text(getuid()), me->pw_name);
  // The search steps up from here to the first id without a passwd entry, for which the owner text
  // is the plain decimal number.
  uid_t unknown = 4000000;
  while (getpwuid(unknown) != nullptr) ++unknown;
  EXPECT_EQ(file_owner_text(unknown), std::to_string(unknown));
}

// Type word, special flag and size row for each kind of file.
TEST(FileFacts, TypesOnRealFiles) {
  ScratchDir dir;
  std::string regular = dir.file("clip.mpg", std::vector<uint8_t>(1234, 0));
  std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string socket_path = dir.path() + "/socket";
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy stops one byte short of the array, so the zero from the initialisation still ends the
  // path.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  // bind is what creates the socket's file-system entry; stat needs no listening or connected
  // socket.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string subdir = dir.path() + "/sub";
  ASSERT_EQ(mkdir(subdir.c_str(), 0755), 0);

  const struct {
    std::string path;
    const char* type;
    int special;
  } cases[] = {
      {subdir, "Directory", 0},           {fifo, "Fifo", 0},
      {socket_path, "Socket", 1},         {"/dev/null", "Character special", 1},
      {regular, "Regular", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileFacts facts;
    ASSERT_EQ(file_facts_for_path(&facts, c.path.c_str()), FACTS_OK);
    EXPECT_EQ(facts.type, c.type);
    EXPECT_EQ(facts.special, c.special);
    struct stat st;
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    // Wrapping one side in std::string compares the characters; two plain char pointers would be
    // compared by address.
    EXPECT_EQ(file_type_word(st.st_mode), std::string(c.type));
    EXPECT_EQ(file_is_special(st.st_mode), c.special);
    if (c.special)
      EXPECT_EQ(facts.size, "");
    else
      EXPECT_EQ(facts.size.size(), 9u) << facts.size;
  }
  // The two helpers take only mode bits, so a block device can be checked without having one.
  // Unlike the character device above, it is expected to be "Unknown" and not special.
  struct stat st{};
  st.st_mode = S_IFBLK | 0660;
  EXPECT_STREQ(file_type_word(st.st_mode), "Unknown");
  EXPECT_EQ(file_is_special(st.st_mode), 0);
  close(sock);
}

// The whole record for a regular file with known mode, links, size and time.
TEST(FileFacts, RecordOfRegularFile) {
  ScratchDir dir;
  std::string path = dir.file("clip.mpg", std::vector<uint8_t>(1234, 7));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Eleven extra names plus the original make a link count of 12, hence "12 " below.
  for (int i = 0; i < 11; ++i)
    ASSERT_EQ(link(path.c_str(), (path + ".link" + std::to_string(i)).c_str()), 0);
  // Access and modification time get the same value.
  utimbuf times{741476948, 741476948};
  ASSERT_EQ(utime(path.c_str(), &times), 0);

  const char* saved = std::getenv("TZ");
  std::string saved_tz = saved ? saved : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  FileFacts facts;
  // The result is kept and asserted only after TZ is restored, because a failing ASSERT leaves the
  // test at once and would leave the changed zone behind.
  int result = file_facts_for_path(&facts, path.c_str());
  if (saved)
    setenv("TZ", saved_tz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  ASSERT_EQ(result, FACTS_OK);
  EXPECT_EQ(facts.special, 0);
  EXPECT_EQ(facts.directory, dir.path() + "/");
  EXPECT_EQ(facts.name, "clip.mpg");
  EXPECT_EQ(facts.path, path);
  EXPECT_EQ(facts.type, "Regular");
  EXPECT_EQ(facts.mode, "RW-R-----");
  EXPECT_EQ(facts.links, "12 ");
  EXPECT_EQ(facts.owner, getpwuid(getuid())->pw_name);
  EXPECT_EQ(facts.time, "Jun 30 21:49");
  EXPECT_EQ(facts.size, "1234     ");

  // The browser's variant on the same file gives the same record.
  FileFacts entry;
  // The directory is passed with its trailing slash. TZ is already restored here, so the time text
  // may differ from the first record's and is not compared.
  ASSERT_EQ(file_facts_for_entry(&entry, dir.path() + "/", "clip.mpg"), FACTS_OK);
  EXPECT_EQ(entry.mode, facts.mode);
  EXPECT_EQ(entry.size, facts.size);
  EXPECT_EQ(entry.path, facts.path);
}

// One record serves all three calls, so the last must replace the "5" and "XING" left by the
// second with question marks.
TEST(FileFacts, StreamRows) {
  ScratchDir dir;
  StreamFacts facts;
  std::string ipb = std::string(SOURCE_DIR) + "/tests/data/oddsize.m1v";
  ASSERT_EQ(stream_facts_for_path(&facts, ipb.c_str()), 1);
  EXPECT_EQ(facts.width, "178");
  EXPECT_EQ(facts.height, "122");
  EXPECT_EQ(facts.rate, "3");
  EXPECT_EQ(facts.stream, "IPB");
  SequenceFields f;
  f.rate = 5;
  ASSERT_EQ(stream_facts_for_path(&facts, dir.file("open.m1v", simple_stream(f, false)).c_str()), 1);
  EXPECT_EQ(facts.rate, "5");
  EXPECT_EQ(facts.stream, "XING");
  // Four bytes of plain text are no stream: the call returns -2 instead of 1, and each of the four
  // rows reads "?".
  EXPECT_EQ(stream_facts_for_path(&facts, dir.file("text", {'a', 'b', 'c', 'd'}).c_str()), -2);
  EXPECT_EQ(facts.width + facts.height + facts.rate + facts.stream, "????");
}

TEST(FileFacts, Failures) {
  ScratchDir dir;
  FileFacts facts;
  // This name is matched as text and gets a result of its own, apart from that of a missing file.
  EXPECT_EQ(file_facts_for_path(&facts, "<stdin>"), FACTS_STDIN);
  std::string missing = dir.path() + "/gone.mpg";
  EXPECT_EQ(file_facts_for_path(&facts, missing.c_str()), FACTS_NO_ACCESS);
  EXPECT_EQ(facts.path, missing);  // the path tried, for the message
  // An empty name is reported as such, not as a failed access, and the directory is still filled
  // in.
  EXPECT_EQ(file_facts_for_entry(&facts, dir.path() + "/", ""), FACTS_NO_NAME);
  EXPECT_EQ(facts.directory, dir.path() + "/");
  EXPECT_EQ(file_facts_for_entry(&facts, dir.path() + "/", "gone.mpg"), FACTS_NO_ACCESS);
  EXPECT_EQ(facts.path, missing);
}

}  // namespace
