#include "model/unicode_trim.hpp"

#include "util/utf8.hpp"

namespace orvel {

namespace {

inline unsigned char byte_at(std::string_view s, std::size_t i) noexcept {
  return static_cast<unsigned char>(s[i]);
}

inline bool is_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// The byte length of the character read when it is white space, else 0.
inline std::size_t white_space_length(const Utf8Char& c) noexcept {
  return c.well_formed && is_unicode_white_space(c.scalar) ? c.length : 0;
}

}  // namespace

std::size_t unicode_white_space_prefix_len(std::string_view s) noexcept {
  if (s.empty()) return 0;
  return white_space_length(read_utf8_char(s));
}

std::size_t unicode_white_space_suffix_len(std::string_view s) noexcept {
  const std::size_t n = s.size();
  if (n == 0) return 0;
  const unsigned char last = byte_at(s, n - 1);
  if (last < 0x80) return is_unicode_white_space(last) ? 1 : 0;
  if (!is_continuation(last)) return 0;  // a lead byte cannot end a character
  // Find the lead byte: white space is two or three bytes long.
  if (n >= 2 && (byte_at(s, n - 2) & 0xE0) == 0xC0) {
    return white_space_length(read_utf8_char(s.substr(n - 2)));
  }
  if (n >= 3 && (byte_at(s, n - 3) & 0xF0) == 0xE0 && is_continuation(byte_at(s, n - 2))) {
    return white_space_length(read_utf8_char(s.substr(n - 3)));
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
