/*
 * Checks and repairs UTF-8 text. Runs of ASCII are skipped eight bytes at a time, and everything
 * else is decoded by read_utf8_char, whose well_formed flag and length steer each loop.
 */
#include "util/utf8.hpp"

#include <cstring>

namespace orvel {

namespace {

// True when the 8 bytes at `p` are all ASCII.
inline bool ascii8(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::size_t count_scalar_values(std::string_view text) noexcept {
  std::size_t count = 0;
  for_each_scalar_value(text, [&count](char32_t) { ++count; });
  return count;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view s) noexcept {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // When fewer than 8 bytes remain, for example 5, they go one character at a time through
    // read_utf8_char.
    if (n - i >= 8 && ascii8(s.data() + i)) {
      i += 8;
      continue;
    }
    const Utf8Char c = read_utf8_char(s.substr(i));
    // Returns the byte offset where the first ill-formed sequence starts, for example 3 for "abc"
    // followed by a 0xFF byte.
    if (!c.well_formed) return i;
    i += c.length;
  }
  return std::nullopt;
}

void append_utf8_lossy(std::string_view s, std::string& out) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  const std::size_t n = s.size();
  std::size_t i = 0;
  std::size_t run = 0;  // start of the well-formed run not yet written
  while (i < n) {
    if (n - i >= 8 && ascii8(s.data() + i)) {
      i += 8;
      continue;
    }
    const Utf8Char c = read_utf8_char(s.substr(i));
    if (c.well_formed) {
      i += c.length;
      continue;
    }
    // Flushes the well-formed bytes since run unchanged, then writes one U+FFFD for the ill-formed
    // sequence of c.length bytes. Skipped bytes are written only at the next flush.
    out.append(s.data() + run, i - run);
    out.append(kReplacement, 3);
    i += c.length;
    run = i;
  }
  out.append(s.data() + run, n - run);
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  append_utf8_lossy(s, out);
  return out;
}

}  // namespace orvel
