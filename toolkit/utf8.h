// UTF-8 text as the programs show it: file names are bytes, and a name that
// is not valid UTF-8 is shown with each invalid byte replaced by U+FFFD (the
// replacement character), never dropped. No X.
#pragma once

#include <cstddef>
#include <string>

// U+FFFD in UTF-8.
constexpr const char* REPLACEMENT_MARK = "\xEF\xBF\xBD";

// `text` with every byte that does not begin a well-formed UTF-8 sequence
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF)
// replaced by REPLACEMENT_MARK.
std::string valid_utf8(const std::string& text);
// The length in bytes of the well-formed sequence at text[i], or 0 when
// none starts there.
std::size_t utf8_sequence_length(const std::string& text, std::size_t i);

// The index after the character at text[i]: its well-formed sequence, or the
// one byte that begins none (which is shown as one REPLACEMENT_MARK).
std::size_t next_character(const std::string& text, std::size_t i);
// The number of characters so counted.
std::size_t character_count(const std::string& text);
// The first `count` characters of `text` (all of it when it has fewer).
std::string first_characters(const std::string& text, std::size_t count);
// True when no byte of text[0, length) is above 0x7F.
bool is_ascii(const char* text, std::size_t length);
// The text for a font of ISO 8859-1 alone: each character up to U+00FF as
// its one byte, every other character and every invalid byte as '?'.
std::string latin1_text(const std::string& text);
