// The run-time view of the descriptor table: the same entries as spans, for
// the notice schema and `notice_codes()`. The table itself, and the checks
// that keep it sorted, stand in the header.
#include "notice/notice_descriptors.hpp"

#include <array>
#include <cstddef>

namespace orvel {

namespace {

using notice_table::kEntries;

constexpr std::array<NoticeDescriptor, kEntries.size()> make_descriptors() {
  std::array<NoticeDescriptor, kEntries.size()> out{};
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    out[i] = NoticeDescriptor{kEntries[i].code, kEntries[i].field_list(),
                              kEntries[i].severity_level};
  }
  return out;
}

constexpr std::array<NoticeDescriptor, kEntries.size()> kDescriptors = make_descriptors();

constexpr bool codes_sorted_and_unique() {
  for (std::size_t i = 1; i < kEntries.size(); ++i) {
    if (!(kEntries[i - 1].code < kEntries[i].code)) return false;
  }
  return true;
}

constexpr bool fields_sorted_and_unique() {
  for (const notice_table::Entry& e : kEntries) {
    for (std::size_t i = 1; i < e.field_count; ++i) {
      if (!(e.fields[i - 1].name < e.fields[i].name)) return false;
    }
  }
  return true;
}

constexpr std::size_t field_total() {
  std::size_t n = 0;
  for (const notice_table::Entry& e : kEntries) n += e.field_count;
  return n;
}

static_assert(field_total() == 578);
static_assert(codes_sorted_and_unique(), "notice codes must be sorted by byte");
static_assert(fields_sorted_and_unique(), "field lists must be sorted by name");

}  // namespace

std::span<const NoticeDescriptor> notice_descriptors() noexcept { return kDescriptors; }

const NoticeDescriptor* find_notice_descriptor(std::string_view code) noexcept {
  const notice_table::Entry* entry = notice_table::find_entry(code);
  if (entry == nullptr) return nullptr;
  return &kDescriptors[static_cast<std::size_t>(entry - kEntries.data())];
}

}  // namespace orvel
