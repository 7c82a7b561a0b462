// SipHash-1-3 with both keys zero, fed incrementally: one message over
// everything written, whatever the split into writes. Integers are written
// little-endian, a double as its 8-byte bit pattern. No allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvel::rules {

class SipHasher13 {
 public:
  SipHasher13() noexcept = default;

  void write_bytes(const void* data, std::size_t size) noexcept;
  void write_bytes(std::string_view bytes) noexcept { write_bytes(bytes.data(), bytes.size()); }
  void write_u32(std::uint32_t value) noexcept;
  void write_u64(std::uint64_t value) noexcept;
  void write_i32(std::int32_t value) noexcept;
  void write_f64(double value) noexcept;

  // The digest of everything written so far; writing may go on afterwards.
  std::uint64_t finish() const noexcept;

 private:
  void compress(std::uint64_t block) noexcept;

  // The initial state of the key (0, 0): "somepseudorandomlygeneratedbytes".
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;        // bytes not yet compressed, little-endian
  std::size_t tail_size_ = 0;     // 0..7
  std::uint64_t total_size_ = 0;  // bytes written
};

}  // namespace orvel::rules
