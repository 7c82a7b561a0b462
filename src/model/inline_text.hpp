#pragma once

// A text value with inline storage: texts of up to 24 bytes live inside the
// object, longer ones on the heap. Records hold their text fields this way so
// that a typical short text costs no allocation of its own.

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

namespace orvel {

class InlineText {
 public:
  static constexpr std::size_t kInlineCapacity = 24;

  InlineText() noexcept : size_(0) {}
  explicit InlineText(std::string_view text) { assign_new(text); }
  explicit InlineText(const char* text) : InlineText(std::string_view(text)) {}
  InlineText(const InlineText& other) { assign_new(other.view()); }
  InlineText(InlineText&& other) noexcept { steal(other); }
  InlineText& operator=(const InlineText& other) {
    if (this != &other) {
      InlineText copy(other);
      release();
      steal(copy);
    }
    return *this;
  }
  InlineText& operator=(InlineText&& other) noexcept {
    if (this != &other) {
      release();
      steal(other);
    }
    return *this;
  }
  ~InlineText() { release(); }

  std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return is_inline() ? inline_ : heap_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // True when the text lives inside the object (no heap block).
  bool is_inline() const noexcept { return size_ <= kInlineCapacity; }

  friend bool operator==(const InlineText& a, const InlineText& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const InlineText& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  friend std::strong_ordering operator<=>(const InlineText& a, const InlineText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::ostream& operator<<(std::ostream& os, const InlineText& t) {
    return os << t.view();
  }

 private:
  void assign_new(std::string_view text) {
    if (text.size() <= kInlineCapacity) {
      // A default string_view has a null data pointer, which memcpy must not
      // be given even for zero bytes.
      if (!text.empty()) std::memcpy(inline_, text.data(), text.size());
    } else {
      if (text.size() > UINT32_MAX) throw std::bad_alloc();
      heap_ = new char[text.size()];
      std::memcpy(heap_, text.data(), text.size());
    }
    size_ = static_cast<std::uint32_t>(text.size());
  }
  void steal(InlineText& other) noexcept {
    size_ = other.size_;
    if (other.is_inline()) {
      std::memcpy(inline_, other.inline_, other.size_);
    } else {
      heap_ = other.heap_;
    }
    other.size_ = 0;
  }
  void release() noexcept {
    if (!is_inline()) delete[] heap_;
    size_ = 0;
  }

  union {
    char inline_[kInlineCapacity];
    char* heap_;
  };
  std::uint32_t size_;
};

}  // namespace orvel
