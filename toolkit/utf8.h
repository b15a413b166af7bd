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
