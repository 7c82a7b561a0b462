#include "model/record_reader.hpp"

#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>

namespace orvel {

void HeaderTexts::push(std::string_view name) {
  if (name.size() > UINT32_MAX - bytes_.size()) {
    throw std::length_error("header names longer than 4 GiB");
  }
  bytes_.append(name);
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

std::string RecordReadError::text() const {
  if (position) {
    return fmt::format("CSV deserialize error: record {} (line: {}, byte: {}): {}",
                       position->record, position->line, position->byte, error.text());
  }
  return fmt::format("CSV deserialize error: {}", error.text());
}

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
