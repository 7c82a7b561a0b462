/*
 * Holds the out-of-line parts of the record reader. HeaderTexts::build_from stores header names in
 * one buffer and finds repeats through a set of entry numbers looked up by name, so each distinct
 * name is stored once. The remaining functions format read errors and map a field type to the
 * integer storage that its range checks use.
 */
#include "model/record_reader.hpp"

#include <cstdint>
#include <stdexcept>

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <fmt/format.h>

namespace orvel {

// Looks up each column's name in `seen`: a repeated name reuses its entry, and a new name is
// appended. Example: the names a, b, a give bytes_ "ab", ends_ {1, 2} and entries {0, 1, 0}.
HeaderTexts HeaderTexts::build_from(std::size_t count,
                                    std::string_view (*name_of)(const void*, std::size_t),
                                    const void* fn) {
  HeaderTexts out;
  // The entries seen so far, hashed and compared by their names in `out`;
  // entry numbers stay valid while the buffer grows.
  struct EntryHash {
    using is_transparent = void;
    // Holds a pointer to `out`, so the set sees names appended after it was made; hashing an entry
    // hashes its name.
    const HeaderTexts* texts;
    std::size_t operator()(std::uint32_t e) const noexcept {
      return boost::hash<std::string_view>()(texts->distinct(e));
    }
    // Hashes a name the same way as an entry, so seen.find(name) can search before any entry
    // exists for it.
    std::size_t operator()(std::string_view name) const noexcept {
      return boost::hash<std::string_view>()(name);
    }
  };
  struct EntryEqual {
    using is_transparent = void;
    const HeaderTexts* texts;
    bool operator()(std::uint32_t a, std::uint32_t b) const noexcept { return a == b; }
    bool operator()(std::string_view a, std::uint32_t b) const noexcept {
      return a == texts->distinct(b);
    }
    bool operator()(std::uint32_t a, std::string_view b) const noexcept {
      return texts->distinct(a) == b;
    }
  };
  boost::unordered_flat_set<std::uint32_t, EntryHash, EntryEqual> seen(0, EntryHash{&out},
                                                                        EntryEqual{&out});
  out.entry_of_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = name_of(fn, i);
    const auto it = seen.find(name);
    if (it != seen.end()) {
      out.entry_of_.push_back(*it);
      continue;
    }
    // Checked before appending, so both the new end offset and the new entry number fit in
    // uint32_t.
    if (name.size() > UINT32_MAX - out.bytes_.size() || out.ends_.size() == UINT32_MAX) {
      throw std::length_error("header names longer than 4 GiB");
    }
    const auto entry = static_cast<std::uint32_t>(out.ends_.size());
    out.bytes_.append(name);
    out.ends_.push_back(static_cast<std::uint32_t>(out.bytes_.size()));
    // Inserted only after ends_ holds the new end, because hashing the entry reads
    // distinct(entry).
    seen.insert(entry);
    out.entry_of_.push_back(entry);
  }
  return out;
}

std::string RecordReadError::text() const {
  if (position) {
    return fmt::format("CSV deserialize error: record {} (line: {}, byte: {}): {}",
                       position->record, position->line, position->byte, error.text());
  }
  return fmt::format("CSV deserialize error: {}", error.text());
}

// U32 and OptU32 map to unsigned 32-bit storage and OptI32 to signed; every other type, F64
// included, is None.
IntStorage int_storage_of(FieldType type) noexcept {
  switch (type) {
    case FieldType::U32:
    case FieldType::OptU32:
      return IntStorage::U32;
    case FieldType::OptI32:
      return IntStorage::I32;
    default:
      return IntStorage::None;
  }
}

namespace detail {

RecordReadError missing_field(const RowView& row, std::string_view name) {
  return RecordReadError{row.position,
                         FieldReadError::make_message(fmt::format("missing field `{}`", name))};
}

RecordReadError duplicate_field(const RowView& row, std::string_view name) {
  return RecordReadError{row.position,
                         FieldReadError::make_message(fmt::format("duplicate field `{}`", name))};
}

}  // namespace detail

}  // namespace orvel
