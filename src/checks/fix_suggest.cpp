/*
 * Builds fix suggestions for malformed values and attaches them to validation notices. Each
 * builder first fills the location and the current value through fix_at, then sets the replacement
 * in its own way: as an owned text, or as a part of the current value. The notice setters store
 * the built fix in the notice, replacing any earlier one. suggest_url_fix decides whether a URL
 * value can be repaired, using the URL parser.
 */
#include "checks/fix_suggest.hpp"

#include "checks/url.hpp"
#include "model/unicode_trim.hpp"

namespace orvel {

namespace {

// A fix of `current_value` at the given place, still without its replacement.
FixSuggestion fix_at(std::string_view description, bool flag, std::string_view file,
                     std::uint64_t csv_row_number, std::string_view field,
                     std::string_view current_value) {
  FixSuggestion fix;
  fix.description = std::string(description);
  fix.flag = flag;
  fix.file = std::string(file);
  fix.csv_row_number = csv_row_number;
  fix.field = std::string(field);
  fix.current_value = NoticeText(current_value);
  return fix;
}

}  // namespace

FixSuggestion fix_suggestion(std::string_view description, bool flag, std::string_view file,
                             std::uint64_t csv_row_number, std::string_view field,
                             std::string_view current_value, std::string replacement) {
  FixSuggestion fix = fix_at(description, flag, file, csv_row_number, field, current_value);
  fix.replacement = NoticeText(std::move(replacement));
  return fix;
}

FixSuggestion part_fix_suggestion(std::string_view description, bool flag, std::string_view file,
                                  std::uint64_t csv_row_number, std::string_view field,
                                  std::string_view current_value,
                                  std::string_view replacement) {
  FixSuggestion fix = fix_at(description, flag, file, csv_row_number, field, current_value);
  // The part is located relative to the caller's `current_value` view, so `replacement` must point
  // inside that same text, not into a copy.
  fix.replacement = fix.current_value.part(current_value, replacement);
  return fix;
}

std::optional<FixSuggestion> fix_suggestion(std::string_view description, bool flag,
                                            std::string_view file, std::uint64_t csv_row_number,
                                            std::string_view field,
                                            std::string_view current_value,
                                            std::optional<std::string> replacement) {
  // Without a replacement no fix is built at all, so none of the location texts are copied.
  if (!replacement) return std::nullopt;
  return fix_suggestion(description, flag, file, csv_row_number, field, current_value,
                        std::move(*replacement));
}

void set_notice_fix(ValidationNotice& notice, std::string_view description, bool flag,
                    std::string_view file, std::uint64_t csv_row_number, std::string_view field,
                    std::string_view current_value, std::string replacement) {
  notice.fix = fix_suggestion(description, flag, file, csv_row_number, field, current_value,
                              std::move(replacement));
}

void set_notice_fix_from_location(ValidationNotice& notice, std::string_view description,
                                  bool flag, std::string_view current_value,
                                  std::string replacement) {
  // If any of the three is missing, the function returns here and the notice keeps whatever fix it
  // already had.
  if (!notice.file() || !notice.field() || !notice.csv_row_number()) return;
  // Copy the location first: set_notice_fix reads it while replacing the fix.
  const std::string file(*notice.file());
  const std::string field(*notice.field());
  set_notice_fix(notice, description, flag, file, *notice.csv_row_number(), field, current_value,
                 std::move(replacement));
}

std::optional<std::string> suggest_url_fix(std::string_view value) {
  const std::string_view trimmed = unicode_trim(value);
  // A value that already has a scheme separator is not something a prefix can repair.
  if (trimmed.find("://") != std::string_view::npos) return std::nullopt;
  if (trimmed.find('.') == std::string_view::npos) return std::nullopt;
  std::string candidate;
  candidate.reserve(8 + trimmed.size());
  candidate.append("https://");
  candidate.append(trimmed);
  // For example, "a b.com" fails here: its host holds a space, which the host parser rejects as an
  // invalid domain character.
  if (!url_parses(candidate)) return std::nullopt;
  return candidate;
}

}  // namespace orvel
