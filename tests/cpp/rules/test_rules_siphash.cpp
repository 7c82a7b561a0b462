// SipHash-1-3 with zero keys. The vectors are Python 3.11's hash() of the
// same bytes under PYTHONHASHSEED=0 (its bytes hash is this function with
// both keys zero), read as unsigned 64-bit; Python maps a digest of -1 to
// -2, which none of these is.
#include "rules/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::rules {
namespace {

// Byte i of a test message: (37 i + 11) mod 256.
std::string message(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return out;
}

std::uint64_t digest(const std::string& bytes) {
  SipHasher13 h;
  h.write_bytes(bytes);
  return h.finish();
}

TEST(SipHasher13, MatchesAnIndependentImplementation) {
  const struct {
    std::size_t size;
    std::uint64_t digest;
  } cases[] = {
      {1, 0x26144e6cff3ac45cULL},  {7, 0xdf736fc88c20792aULL},  {8, 0x13c8df4ec019b503ULL},
      {9, 0xdfb5eb7cc3223b49ULL},  {15, 0xbeba3cf576457485ULL}, {16, 0x610125500b21b982ULL},
      {17, 0xfa02bdcf2ab24ba9ULL}, {300, 0xf3b284c6699ad966ULL},
  };
  for (const auto& c : cases) EXPECT_EQ(digest(message(c.size)), c.digest) << c.size;
}

TEST(SipHasher13, OneMessageWhateverTheSplit) {
  const std::string bytes = message(300);
  const std::uint64_t whole = digest(bytes);
  // Byte by byte, in pieces that cross block edges, and with empty writes.
  for (const std::size_t piece : {1u, 3u, 7u, 8u, 9u, 13u, 64u, 299u}) {
    SipHasher13 h;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      h.write_bytes(std::string_view(bytes).substr(at, piece));
      h.write_bytes(std::string_view());
    }
    EXPECT_EQ(h.finish(), whole) << piece;
  }
  // finish() leaves the hasher as it was: more writes continue the message.
  SipHasher13 h;
  h.write_bytes(std::string_view(bytes).substr(0, 100));
  (void)h.finish();
  h.write_bytes(std::string_view(bytes).substr(100));
  EXPECT_EQ(h.finish(), whole);
}

TEST(SipHasher13, TypedWritesAreLittleEndianBytes) {
  // "trip", u32 0xDEADBEEF, u64 0x0123456789ABCDEF, i32 -1, f64 -0.5, i32
  // 86399: 32 bytes, hashed by Python as the struct.pack("<IQid i") bytes.
  SipHasher13 h;
  h.write_bytes("trip");
  h.write_u32(0xDEADBEEFu);
  h.write_u64(0x0123456789ABCDEFULL);
  h.write_i32(-1);
  h.write_f64(-0.5);
  h.write_i32(86399);
  EXPECT_EQ(h.finish(), 0xfef26df45cf34157ULL);
}

}  // namespace
}  // namespace orvel::rules
