// UTF-8 and UTF-16. A sequence is well-formed without overlong forms or surrogates.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ks {

// The length of the sequence at text[at] and its code point, or 0.
std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t &code);
bool IsUtf8(std::string_view text);
void AppendUtf8(std::string &out, char32_t code);
bool HasUtf16Mark(std::string_view bytes); // little- or big-endian byte-order mark
// The text after the mark as UTF-8; a lone surrogate or a stray last byte becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view marked);

} // namespace ks
