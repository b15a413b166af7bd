// UTF-8 as the programs read file names: the well-formed sequences of RFC
// 3629 kept, every other byte one character shown as U+FFFD.
#include <gtest/gtest.h>

#include "toolkit/utf8.h"

namespace {

const std::string mark = REPLACEMENT_MARK;

TEST(Utf8, MarksCharactersAndLatin1) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;     // valid_utf8
    std::size_t characters;
    std::string latin1;    // latin1_text
  } cases[] = {
      {"ASCII", "clip.m1v", "clip.m1v", 8, "clip.m1v"},
      {"two-byte Latin-1", "caf\xC3\xA9", "caf\xC3\xA9", 4, "caf\xE9"},
      {"U+0080 and U+00FF", "\xC2\x80\xC3\xBF", "\xC2\x80\xC3\xBF", 2, "\x80\xFF"},
      {"Cyrillic", "\xD0\x96", "\xD0\x96", 1, "?"},
      {"three bytes", "\xE6\x97\xA5", "\xE6\x97\xA5", 1, "?"},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 1, "?"},
      {"a byte that begins nothing", "a\xFF" "b", "a" + mark + "b", 3, "a?b"},
      {"a lone continuation", "\x80", mark, 1, "?"},
      {"overlong", "\xC0\xAF", mark + mark, 2, "??"},
      {"overlong three", "\xE0\x80\xAF", mark + mark + mark, 3, "???"},
      {"surrogate", "\xED\xA0\x80", mark + mark + mark, 3, "???"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", mark + mark + mark + mark, 4, "????"},
      {"cut short at the end", "x\xE6\x97", "x" + mark + mark, 3, "x??"},
      {"the mark itself", mark, mark, 1, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(valid_utf8(c.bytes), c.shown);
    EXPECT_EQ(character_count(c.bytes), c.characters);
    EXPECT_EQ(character_count(c.shown), c.characters);
    EXPECT_EQ(latin1_text(c.bytes), c.latin1);
    EXPECT_EQ(is_ascii(c.bytes.data(), c.bytes.size()), &c == &cases[0]);  // the one ASCII case
  }
}

TEST(Utf8, FirstCharactersNeverCutASequence) {
  const std::string text = "a\xD0\x96\xFF\xE6\x97\xA5";  // a, Ж, a bad byte, 日
  struct Case {
    std::size_t count;
    std::string expected;
  } cases[] = {{0, ""}, {1, "a"}, {2, "a\xD0\x96"}, {3, "a\xD0\x96\xFF"}, {4, text}, {9, text}};
  for (const Case& c : cases) EXPECT_EQ(first_characters(text, c.count), c.expected) << c.count;
  EXPECT_EQ(next_character(text, 0), 1u);
  EXPECT_EQ(next_character(text, 1), 3u);
  EXPECT_EQ(next_character(text, 3), 4u);
  EXPECT_EQ(next_character(text, 4), 7u);
}

}  // namespace
