#pragma once

// Fix suggestions for malformed values: attaching one to a notice, and the
// helpers that decide on one. No output of the validator carries a fix; the
// notice only holds it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "notice/notice.hpp"

namespace orvel {

// A fix built from the texts and the given replacement (a long value is
// shared, see NoticeText).
FixSuggestion fix_suggestion(std::string_view description, bool flag, std::string_view file,
                             std::uint64_t csv_row_number, std::string_view field,
                             std::string_view current_value, std::string replacement);

// A fix whose replacement is a part of the current value (a view into
// `current_value`, such as the value trimmed): a long value and its part
// are one shared text.
FixSuggestion part_fix_suggestion(std::string_view description, bool flag, std::string_view file,
                                  std::uint64_t csv_row_number, std::string_view field,
                                  std::string_view current_value, std::string_view replacement);

// The same when there is a replacement; none otherwise.
std::optional<FixSuggestion> fix_suggestion(std::string_view description, bool flag,
                                            std::string_view file, std::uint64_t csv_row_number,
                                            std::string_view field,
                                            std::string_view current_value,
                                            std::optional<std::string> replacement);

// Stores a fix built from copies of the texts and the given replacement as
// the notice's fix, replacing any fix it already had.
void set_notice_fix(ValidationNotice& notice, std::string_view description, bool flag,
                    std::string_view file, std::uint64_t csv_row_number, std::string_view field,
                    std::string_view current_value, std::string replacement);

// As `set_notice_fix`, taking file, row and field from the notice's own
// location. Does nothing (the replacement is dropped) unless the notice has
// all three of them.
void set_notice_fix_from_location(ValidationNotice& notice, std::string_view description,
                                  bool flag, std::string_view current_value,
                                  std::string replacement);

// The scheme-prefix repair of a URL value: "https://" followed by the value
// trimmed of Unicode White_Space, when the trimmed value holds no "://",
// holds a ".", and the prefixed text parses as an absolute URL. The text is
// returned as built, not in the parser's normalised form.
std::optional<std::string> suggest_url_fix(std::string_view value);

}  // namespace orvel
