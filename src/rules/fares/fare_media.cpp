/*
 * Holds two rules over fare_media.txt that share one view of a record's name: trimmed_name strips
 * Unicode white space and treats an absent name as empty. The name rule asks for a name on transit
 * cards and mobile apps. The duplicate rule keys a map by trimmed name and type, and reports each
 * later record against the first record with the same key.
 */
#include "rules/fares/fare_media.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>

#include "model/unicode_trim.hpp"
#include "notice/notice_kind.hpp"

namespace orvel {

namespace {

struct MissingFareMediaName {
  static constexpr NoticeKindInfo kind{"missing_recommended_field", NoticeSeverity::Warning,
                                       "fare_media_name is recommended for fare_media_type"};
  LocRow row;
  LocField field;
  LocFile file;
};

struct DuplicateFareMedia {
  static constexpr NoticeKindInfo kind{"duplicate_fare_media", NoticeSeverity::Warning,
                                       "duplicate fare_media_name and fare_media_type"};
  Field<"csvRowNumber1", std::uint64_t> csv_row_number1;
  Field<"csvRowNumber2", std::uint64_t> csv_row_number2;
  Field<"fareMediaId1", std::string_view> fare_media_id1;
  Field<"fareMediaId2", std::string_view> fare_media_id2;
};

// The trimmed name; the empty text when there is none.
std::string_view trimmed_name(const FareMedia& media) noexcept {
  // A name made only of white space trims to empty, so both rules treat it as missing.
  return media.fare_media_name.has_value()
             ? unicode_trim(std::string_view(*media.fare_media_name))
             : std::string_view();
}

// A fare medium's identity for duplicates: trimmed name (byte for byte) and
// type code. The name views point into the records.
using MediaKey = std::pair<std::string_view, FareMediaType>;

struct MediaKeyHash {
  std::size_t operator()(const MediaKey& key) const noexcept {
    const std::size_t h = std::hash<std::string_view>{}(key.first);
    // Mixes the type code into the name hash so that equal names of different types tend to land
    // in different buckets; key equality still decides what counts as a duplicate.
    return h ^ (static_cast<std::size_t>(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

// The first record's row and id, kept so that each later duplicate can name it.
struct FirstMedia {
  std::uint64_t row;
  StringId fare_media_id;
};

}  // namespace

void FareMediaNameValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, media, row] : ctx.table<FareMedia>()) {
    // Other media types may leave the name out without a notice.
    if (media.fare_media_type != FareMediaType::TransitCard &&
        media.fare_media_type != FareMediaType::MobileApp) {
      continue;
    }
    if (!trimmed_name(media).empty()) continue;
    ctx.emit(MissingFareMediaName{.row = row, .field = "fare_media_name", .file = "fare_media.txt"});
  }
}

void DuplicateFareMediaValidator::validate(RuleContext& ctx) const {
  const TableView<FareMedia> media_table = ctx.table<FareMedia>();
  if (media_table.empty()) return;
  boost::unordered_flat_map<MediaKey, FirstMedia, MediaKeyHash> first_of_key;
  first_of_key.reserve(media_table.size());
  for (const auto& [i, media, row] : media_table) {
    // Absent and blank names share the empty key, so two unnamed media of one type count as
    // duplicates. Names that differ only in letter case do not.
    const auto [it, inserted] = first_of_key.try_emplace(
        MediaKey{trimmed_name(media), media.fare_media_type}, FirstMedia{row, media.fare_media_id});
    // Every repeat is reported against the first record with the key.
    if (inserted) continue;
    // Worked case: rows 2, 5 and 9 with one key give two notices, (2,5) and (2,9), never (5,9).
    ctx.emit(DuplicateFareMedia{.csv_row_number1 = it->second.row,
                                .csv_row_number2 = row,
                                .fare_media_id1 = ctx.text(it->second.fare_media_id),
                                .fare_media_id2 = ctx.text(media.fare_media_id)});
  }
}

}  // namespace orvel
