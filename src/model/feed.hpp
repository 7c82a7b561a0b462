// The loaded feed: every table of the input, the locations.geojson data, the
// index of stop times by trip, the run's string pool and the load status of
// every expected file. Read-only once assembled; rules read it concurrently.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/feed_files.hpp"
#include "model/feed_index.hpp"
#include "model/gtfs_table.hpp"
#include "model/locations_geojson.hpp"
#include "model/records.hpp"
#include "model/string_pool.hpp"

namespace orvel {

// Load status of one expected file.
enum class TableLoadStatus : std::uint8_t {
  Loaded = 0,     // present, loaded, and no ERROR among its own notices
  Absent = 1,     // not in the input
  HasErrors = 2,  // failed, or its own notices hold an ERROR (locations.geojson:
                  // a fatal GeoJSON notice)
};

// The file that holds records of type R.
template <class R>
struct FeedFileOf;
#define ORVEL_FEED_FILE_OF(E, NAME, MEMBER, R, REQUIRED) \
  template <>                                           \
  struct FeedFileOf<R> {                                \
    static constexpr FeedFile file = FeedFile::E;       \
    static constexpr bool required = REQUIRED;          \
  };
#define ORVEL_FEED_NOTHING(...)
ORVEL_FEED_FILES(ORVEL_FEED_FILE_OF, ORVEL_FEED_NOTHING)
#undef ORVEL_FEED_FILE_OF

template <class R>
inline constexpr FeedFile feed_file_of = FeedFileOf<R>::file;

static_assert(feed_file_name(FeedFile::Translations) == "translations.txt");
static_assert(static_cast<std::size_t>(FeedFile::Translations) + 1 == kFeedFileCount);

// The file name to status map of a feed, as a fixed table over the 32 names.
// A default-constructed table is empty (no key at all); set() fills it.
class FileStatusTable {
 public:
  bool empty() const noexcept { return !filled_; }
  std::size_t size() const noexcept { return filled_ ? kFeedFileCount : 0; }

  // The status of `name`, compared byte for byte; none for an unknown name or
  // an empty table.
  std::optional<TableLoadStatus> find(std::string_view name) const noexcept;

  // The status of `file`; none for an empty table.
  std::optional<TableLoadStatus> find(FeedFile file) const noexcept {
    if (!filled_) return std::nullopt;
    return statuses_[static_cast<std::size_t>(file)];
  }

  TableLoadStatus at(FeedFile file) const noexcept {
    return statuses_[static_cast<std::size_t>(file)];
  }

  // Sets one status. The first call makes the table hold all 32 keys (the
  // others Absent until set).
  void set(FeedFile file, TableLoadStatus status) noexcept {
    if (!filled_) {
      statuses_.fill(TableLoadStatus::Absent);
      filled_ = true;
    }
    statuses_[static_cast<std::size_t>(file)] = status;
  }

 private:
  std::array<TableLoadStatus, kFeedFileCount> statuses_{};
  bool filled_ = false;
};

// ---- typed access ----------------------------------------------------------

// One record of a table with its position and CSV row number.
template <class R>
struct TableRow {
  RowIndex index;
  const R& record;
  std::uint64_t row;
};

// A read-only view of one table of the feed; empty when the file is absent.
// Iterating it yields TableRow<R> in file order:
//
//   for (const auto& [i, stop, row] : feed.get<Stop>()) { ... }
template <class R>
class TableView {
 public:
  TableView() noexcept = default;
  explicit TableView(const GtfsTable<R>& table) noexcept : table_(&table) {}
  explicit TableView(const std::optional<GtfsTable<R>>& table) noexcept
      : table_(table ? &*table : nullptr) {}

  // Whether the file was loaded (a header-only file counts).
  bool present() const noexcept { return table_ != nullptr; }
  std::size_t size() const noexcept { return table_ ? table_->records.size() : 0; }
  bool empty() const noexcept { return size() == 0; }

  const R& operator[](RowIndex i) const noexcept { return table_->records[index_of(i)]; }
  std::uint64_t row_number(RowIndex i) const noexcept { return table_->row_number(i); }
  std::span<const R> records() const noexcept {
    return table_ ? std::span<const R>(table_->records) : std::span<const R>();
  }
  std::span<const std::string> headers() const noexcept {
    return table_ ? std::span<const std::string>(table_->headers) : std::span<const std::string>();
  }
  // The table itself, or null when the file is absent.
  const GtfsTable<R>* table() const noexcept { return table_; }

  class iterator {
   public:
    using value_type = TableRow<R>;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const GtfsTable<R>* table, std::size_t i) : table_(table), i_(i) {}
    TableRow<R> operator*() const {
      return TableRow<R>{row_index(i_), table_->records[i_], table_->row_number(i_)};
    }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

   private:
    const GtfsTable<R>* table_ = nullptr;
    std::size_t i_ = 0;
  };

  iterator begin() const noexcept { return iterator(table_, 0); }
  iterator end() const noexcept { return iterator(table_, size()); }

 private:
  const GtfsTable<R>* table_ = nullptr;
};

// ---- the feed ----------------------------------------------------------------

namespace detail {
template <class R, bool Required>
using FeedTableMember = std::conditional_t<Required, GtfsTable<R>, std::optional<GtfsTable<R>>>;
}  // namespace detail

struct GtfsFeed {
#define ORVEL_FEED_TABLE_MEMBER(E, NAME, MEMBER, R, REQUIRED) \
  detail::FeedTableMember<R, REQUIRED> MEMBER;
#define ORVEL_FEED_GEOJSON_MEMBER(E, NAME, MEMBER) std::optional<LocationsGeoJson> MEMBER;
  ORVEL_FEED_FILES(ORVEL_FEED_TABLE_MEMBER, ORVEL_FEED_GEOJSON_MEMBER)
#undef ORVEL_FEED_TABLE_MEMBER
#undef ORVEL_FEED_GEOJSON_MEMBER

  // stop_times grouped by trip (see build_trip_index). Built while loading;
  // a feed built in memory without it gets it from index() on first use.
  std::optional<GroupIndex> trip_index;
  std::shared_ptr<StringPool> string_pool;
  FileStatusTable file_status;
  // The shared lookups of the rules, built on first use (see feed_index.hpp).
  FeedIndexCache index_cache;

  // The table of records R; empty when the file is absent.
  template <class R>
  TableView<R> get() const noexcept;

  // Whether the file of records R was loaded (a header-only file counts).
  template <class R>
  bool has() const noexcept {
    return get<R>().present();
  }

  // Whether `file` was loaded (a header-only file counts); the five required
  // tables always are, locations.geojson when its data is there.
  bool has(FeedFile file) const noexcept;

  // The shared lookups of the rules.
  FeedIndexes index() const noexcept { return FeedIndexes(*this); }
};

#define ORVEL_FEED_GET(E, NAME, MEMBER, R, REQUIRED)    \
  template <>                                          \
  inline TableView<R> GtfsFeed::get<R>() const noexcept { \
    return TableView<R>(MEMBER);                       \
  }
ORVEL_FEED_FILES(ORVEL_FEED_GET, ORVEL_FEED_NOTHING)
#undef ORVEL_FEED_GET
#undef ORVEL_FEED_NOTHING

// Whether rules should treat the file as unusable: it has errors, or it is
// one of the five required files and is absent. False for a feed without
// statuses.
bool file_has_errors(const GtfsFeed& feed, FeedFile file) noexcept;

// Groups the stop_times records by trip_id: a trip's records in stop_sequence
// order (equal sequences in file order), trips in the order of their first
// record; trip id 0 is left out and no group is empty.
GroupIndex build_trip_index(const GtfsTable<StopTime>& stop_times);

// Every trip with its stop_times records in stop_sequence order; trips
// ordered by the position of their first record.
const GroupIndex& stop_times_by_trip(const GtfsFeed& feed);

}  // namespace orvel

// ---- the cached lookups' definitions -----------------------------------------

namespace orvel {

template <auto Member>
const IdIndex& FeedIndexes::first() const {
  using R = typename detail::MemberRecord<decltype(Member)>::type;
  return feed_->index_cache.get<IdIndex>(&detail::feed_index_tag<Member, 0>, [this] {
    const GtfsTable<R>* table = feed_->get<R>().table();
    return table != nullptr ? id_index_first(*table, Member) : IdIndex();
  });
}

template <auto Member>
const IdIndex& FeedIndexes::last() const {
  using R = typename detail::MemberRecord<decltype(Member)>::type;
  return feed_->index_cache.get<IdIndex>(&detail::feed_index_tag<Member, 1>, [this] {
    const GtfsTable<R>* table = feed_->get<R>().table();
    return table != nullptr ? id_index_last(*table, Member) : IdIndex();
  });
}

template <auto Member>
const GroupIndex& FeedIndexes::groups() const {
  using R = typename detail::MemberRecord<decltype(Member)>::type;
  return feed_->index_cache.get<GroupIndex>(&detail::feed_index_tag<Member, 2>, [this] {
    const GtfsTable<R>* table = feed_->get<R>().table();
    return table != nullptr ? group_rows(*table, Member) : GroupIndex();
  });
}

}  // namespace orvel
