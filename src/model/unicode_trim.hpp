#pragma once

// Trimming of Unicode White_Space at both ends of UTF-8 text.
//
// The set is exactly the Unicode White_Space property (25 code points):
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000. U+FEFF, U+200B, U+180E and U+001C..U+001F
// are not white space. The text is decoded as UTF-8 at both ends, so a stray
// 0xA0 byte is not a no-break space. Independent of any locale.

#include <cstddef>
#include <string_view>

namespace orvel {

// True when `cp` has the Unicode White_Space property.
constexpr bool is_unicode_white_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Byte length of the white-space character that starts `s`, or 0 if `s` does
// not start with one.
std::size_t unicode_white_space_prefix_len(std::string_view s) noexcept;

// Byte length of the white-space character that ends `s`, or 0 if `s` does
// not end with one.
std::size_t unicode_white_space_suffix_len(std::string_view s) noexcept;

// `s` without leading Unicode White_Space.
std::string_view unicode_trim_start(std::string_view s) noexcept;

// `s` without trailing Unicode White_Space.
std::string_view unicode_trim_end(std::string_view s) noexcept;

// `s` without Unicode White_Space at either end. The result is a view into `s`.
std::string_view unicode_trim(std::string_view s) noexcept;

}  // namespace orvel
