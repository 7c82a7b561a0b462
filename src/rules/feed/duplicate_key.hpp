// Primary keys: a record must not repeat the key of an earlier record of its
// table.
#pragma once

#include <cstdint>
#include <string_view>

#include "notice/notice_kind.hpp"
#include "rules/rule_list.hpp"

namespace orvel {

// A record repeating the key of an earlier one: the first occurrence (old)
// and the repeat (new), with the key's columns and values joined by ",".
struct DuplicateKey {
  static constexpr NoticeKindInfo kind{"duplicate_key", NoticeSeverity::Error,
                                       "Duplicate primary key value"};
  Field<"filename", std::string_view> filename;
  Field<"oldCsvRowNumber", std::uint64_t> old_csv_row_number;
  Field<"newCsvRowNumber", std::uint64_t> new_csv_row_number;
  Field<"fieldName1", std::string_view> field_name;
  Field<"fieldValue1", std::string_view> field_value;
};

// "duplicate_key" naming the first occurrence (old) and the repeat (new).
ValidationNotice notice_duplicate_key(std::string_view filename, std::uint64_t new_csv_row_number,
                                      std::string_view field_name, std::string_view field_value,
                                      std::uint64_t old_csv_row_number);

}  // namespace orvel
