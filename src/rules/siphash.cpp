#include "rules/siphash.hpp"

#include <bit>

namespace orvel::rules {

namespace {

// One SipRound over the four state words.
inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2,
                      std::uint64_t& v3) noexcept {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

// One compression round per 8-byte block.
void SipHasher13::compress(std::uint64_t block) noexcept {
  v3_ ^= block;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

void SipHasher13::write_bytes(const void* data, std::size_t size) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
  total_size_ += size;
  // Fill the pending block first.
  while (size > 0 && tail_size_ != 0) {
    tail_ |= std::uint64_t{*p} << (8 * tail_size_);
    ++p;
    --size;
    if (++tail_size_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_size_ = 0;
    }
  }
  while (size >= 8) {
    std::uint64_t block = 0;
    for (int i = 7; i >= 0; --i) block = (block << 8) | p[i];
    compress(block);
    p += 8;
    size -= 8;
  }
  // What is left (under 8 bytes) starts the next block; after the loops
  // above, either nothing is left or the pending block was empty.
  for (std::size_t i = 0; i < size; ++i) {
    tail_ |= std::uint64_t{p[i]} << (8 * (tail_size_ + i));
  }
  tail_size_ += size;
}

void SipHasher13::write_u32(std::uint32_t value) noexcept {
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  write_bytes(bytes, sizeof bytes);
}

void SipHasher13::write_u64(std::uint64_t value) noexcept {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  write_bytes(bytes, sizeof bytes);
}

void SipHasher13::write_i32(std::int32_t value) noexcept {
  write_u32(static_cast<std::uint32_t>(value));
}

void SipHasher13::write_f64(double value) noexcept {
  write_u64(std::bit_cast<std::uint64_t>(value));
}

std::uint64_t SipHasher13::finish() const noexcept {
  // The last block: the pending bytes, and the total length mod 256 in its
  // top byte. Then three finalisation rounds.
  const std::uint64_t last = tail_ | (total_size_ & 0xFF) << 56;
  std::uint64_t v0 = v0_;
  std::uint64_t v1 = v1_;
  std::uint64_t v2 = v2_;
  std::uint64_t v3 = v3_ ^ last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace orvel::rules
