// UTF-8 decoding: one character at a time, the well-formedness test every
// reader of UTF-8 shares, a walk over the characters of a text, and the
// validity test and lossy decoding of whole texts.
//
// Well-formed means the Unicode definition: no overlong forms, no
// surrogates, nothing above U+10FFFF. Two lossy readings of ill-formed bytes
// exist, and callers pick by name:
// - `decode_utf8_char` and the walks: each ill-formed byte reads as one
//   U+FFFD (a byte at a time);
// - `utf8_lossy`: each maximal ill-formed subpart reads as one U+FFFD, as
//   the Unicode standard recommends; `read_utf8_char(...).length` of an
//   ill-formed start is the length of that subpart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// What the bytes at the start of a text hold.
struct Utf8Char {
  // The character; U+FFFD when the bytes are ill-formed.
  char32_t scalar = kReplacementCharacter;
  // Well-formed: the character's byte length (1 to 4). Ill-formed: the
  // length of the maximal ill-formed subpart (1 to 3).
  std::uint8_t length = 1;
  bool well_formed = false;
};

// Reads the character that starts `text`, which must not be empty.
constexpr Utf8Char read_utf8_char(std::string_view text) noexcept {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;  // continuation bytes
  char32_t cp = 0;
  // The second byte has its own range (this excludes overlong forms,
  // surrogates and values above U+10FFFF); later ones are plain
  // continuation bytes.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {};
  }
  std::size_t i = 1;
  for (; i <= need && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < lo || b > hi) break;
    cp = (cp << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  if (i > need) return {cp, static_cast<std::uint8_t>(need + 1), true};
  return {kReplacementCharacter, static_cast<std::uint8_t>(i), false};
}

// Decodes the character that starts `text` (which must not be empty) and
// stores its byte length in `length`. An ill-formed byte decodes as U+FFFD
// of length 1.
constexpr char32_t decode_utf8_char(std::string_view text, std::size_t& length) noexcept {
  const Utf8Char c = read_utf8_char(text);
  length = c.well_formed ? c.length : 1;
  return c.scalar;
}

// Calls `f(scalar)` for each character of the text in order, decoded as
// `decode_utf8_char` does.
template <class F>
constexpr void for_each_scalar_value(std::string_view text, F&& f) {
  while (!text.empty()) {
    std::size_t length = 1;
    const char32_t scalar = decode_utf8_char(text, length);
    f(scalar);
    text.remove_prefix(length);
  }
}

// Number of characters (Unicode scalar values) of the text, each ill-formed
// byte counting as one.
std::size_t count_scalar_values(std::string_view text) noexcept;

// ---- whole texts -------------------------------------------------------------

// Index of the first byte of `s` that does not start a complete, well-formed
// character (an ill-formed or truncated sequence), or nothing when all of
// `s` is well-formed.
std::optional<std::size_t> first_invalid_utf8(std::string_view s) noexcept;

// True when `s` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view s) noexcept { return !first_invalid_utf8(s); }

// Appends `s` to `out`, each maximal ill-formed subpart replaced by one
// U+FFFD.
void append_utf8_lossy(std::string_view s, std::string& out);

// `s` with each maximal ill-formed subpart replaced by one U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace orvel
