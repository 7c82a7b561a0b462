/*
 * Appends numbers to a NarrowIndex. When a value needs more bytes than the current width, widen
 * rewrites every stored number at the new width before the width changes.
 */
#include "util/narrow_index.hpp"

#include <algorithm>
#include <utility>

namespace orvel {

void NarrowIndex::push_back(std::uint32_t value) {
  // Picks the smallest width that holds the value: 200 needs 1 byte, 300 needs 2, 70000 needs 4.
  const std::size_t need = value <= UINT8_MAX ? 1 : value <= UINT16_MAX ? 2 : 4;
  if (need > width_) widen(need);
  bytes_.resize(bytes_.size() + width_);
  unsigned char* at = bytes_.data() + size_ * width_;
  if (width_ == 1) {
    *at = static_cast<unsigned char>(value);
  } else if (width_ == 2) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(at, &v, 2);
  } else {
    std::memcpy(at, &value, 4);
  }
  ++size_;
}

void NarrowIndex::widen(std::size_t width) {
  // The room reserved so far is kept, in numbers.
  std::vector<unsigned char> wider;
  wider.reserve(std::max(bytes_.capacity() / width_, size_) * width);
  wider.resize(size_ * width);
  for (std::size_t i = 0; i < size_; ++i) {
    // This reads at the old width, because width_ changes only after the copy. Swapping the last
    // two steps would misread every stored number.
    const std::uint32_t v = (*this)[i];
    if (width == 2) {
      const auto narrow = static_cast<std::uint16_t>(v);
      std::memcpy(wider.data() + 2 * i, &narrow, 2);
    } else {
      std::memcpy(wider.data() + 4 * i, &v, 4);
    }
  }
  bytes_ = std::move(wider);
  width_ = width;
}

}  // namespace orvel
