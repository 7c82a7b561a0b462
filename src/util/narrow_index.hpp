#pragma once

// A list of small unsigned numbers (entry numbers of a table of distinct
// values) stored in as few bytes as its largest number needs: one byte each
// while every number is below 256, two below 65,536, else four. It widens
// itself as larger numbers arrive, so a list of millions of numbers of which
// only a handful differ costs a byte a number.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvel {

class NarrowIndex {
 public:
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // Bytes a number takes now: 1, 2 or 4.
  std::size_t width() const noexcept { return width_; }

  std::uint32_t operator[](std::size_t i) const noexcept {
    switch (width_) {
      case 1:
        return bytes_[i];
      case 2: {
        std::uint16_t v;
        std::memcpy(&v, bytes_.data() + 2 * i, 2);
        return v;
      }
      default: {
        std::uint32_t v;
        std::memcpy(&v, bytes_.data() + 4 * i, 4);
        return v;
      }
    }
  }

  // Room for `n` numbers of the current width.
  void reserve(std::size_t n) { bytes_.reserve(n * width_); }
  void push_back(std::uint32_t value);

 private:
  void widen(std::size_t width);

  std::vector<unsigned char> bytes_;
  std::size_t size_ = 0;
  std::size_t width_ = 1;
};

}  // namespace orvel
