#include "model/unicode_trim.hpp"

namespace orvel {

namespace {

inline unsigned char byte_at(std::string_view s, std::size_t i) noexcept {
  return static_cast<unsigned char>(s[i]);
}

// Decodes a well-formed UTF-8 sequence of exactly `len` bytes at `s[pos]`
// (len 2 or 3; the white-space set has no 4-byte members). Returns a value
// that is never white space when the bytes are not such a sequence.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) noexcept {
  constexpr char32_t kNone = 0xFFFFFFFF;
  if (pos + len > s.size()) return kNone;
  const unsigned char b0 = byte_at(s, pos);
  if (len == 2) {
    const unsigned char b1 = byte_at(s, pos + 1);
    if ((b0 & 0xE0) != 0xC0 || (b1 & 0xC0) != 0x80) return kNone;
    const char32_t cp = (char32_t(b0 & 0x1F) << 6) | char32_t(b1 & 0x3F);
    return cp >= 0x80 ? cp : kNone;  // reject overlong forms
  }
  const unsigned char b1 = byte_at(s, pos + 1);
  const unsigned char b2 = byte_at(s, pos + 2);
  if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return kNone;
  const char32_t cp =
      (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | char32_t(b2 & 0x3F);
  return cp >= 0x800 ? cp : kNone;  // reject overlong forms
}

}  // namespace

std::size_t unicode_white_space_prefix_len(std::string_view s) noexcept {
  if (s.empty()) return 0;
  const unsigned char b0 = byte_at(s, 0);
  if (b0 < 0x80) return is_unicode_white_space(b0) ? 1 : 0;
  std::size_t len = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
  } else {
    return 0;
  }
  return is_unicode_white_space(decode_at(s, 0, len)) ? len : 0;
}

std::size_t unicode_white_space_suffix_len(std::string_view s) noexcept {
  const std::size_t n = s.size();
  if (n == 0) return 0;
  const unsigned char last = byte_at(s, n - 1);
  if (last < 0x80) return is_unicode_white_space(last) ? 1 : 0;
  if ((last & 0xC0) != 0x80) return 0;  // a lead byte cannot end a character
  // Find the lead byte: white space is two or three bytes long.
  if (n >= 2 && (byte_at(s, n - 2) & 0xE0) == 0xC0) {
    return is_unicode_white_space(decode_at(s, n - 2, 2)) ? 2 : 0;
  }
  if (n >= 3 && (byte_at(s, n - 3) & 0xF0) == 0xE0 && (byte_at(s, n - 2) & 0xC0) == 0x80) {
    return is_unicode_white_space(decode_at(s, n - 3, 3)) ? 3 : 0;
  }
  return 0;
}

std::string_view unicode_trim_start(std::string_view s) noexcept {
  while (std::size_t k = unicode_white_space_prefix_len(s)) s.remove_prefix(k);
  return s;
}

std::string_view unicode_trim_end(std::string_view s) noexcept {
  while (std::size_t k = unicode_white_space_suffix_len(s)) s.remove_suffix(k);
  return s;
}

std::string_view unicode_trim(std::string_view s) noexcept {
  return unicode_trim_end(unicode_trim_start(s));
}

}  // namespace orvel
