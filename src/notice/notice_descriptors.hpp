#pragma once

// The static notice descriptor table: one entry per notice type the validator
// can emit, with its severity level and the names and type texts of its
// context fields. Constant data shared by every thread; only the notice
// schema reads it.

#include <cstdint>
#include <span>
#include <string_view>

namespace orvel {

// One context field of a notice type: a context key such as "csvRowNumber"
// and its type text ("string", "integer", "object", "number" or
// "array<number,2>").
struct NoticeFieldDescriptor {
  std::string_view name;
  std::string_view type;
};

// One notice type. `severity_level` uses the level encoding: 0 INFO,
// 1 WARNING, 2 ERROR.
struct NoticeDescriptor {
  std::string_view code;
  std::span<const NoticeFieldDescriptor> fields;
  std::uint64_t severity_level;
};

// The 191 descriptors in ascending byte order of the code; each field list is
// in ascending byte order of the name.
std::span<const NoticeDescriptor> notice_descriptors() noexcept;

// The descriptor of `code` (byte-equal), or null when the table has none.
const NoticeDescriptor* find_notice_descriptor(std::string_view code) noexcept;

}  // namespace orvel
