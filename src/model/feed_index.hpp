// The lookups the rules share: id -> record position, and records grouped by
// an id column. Each is built once per feed, on first use, by whichever rule
// asks first (rules run concurrently); afterwards it is read-only.
//
//   const FeedIndexes index = feed.index();
//   const IdIndex& stops = index.last<&Stop::stop_id>();       // last record wins
//   const GroupIndex& children = index.groups<&Stop::parent_station>();
//   for (const auto& [trip_id, rows] : index.stop_times_by_trip()) { ... }
//
// The free builders (id_index_first, id_index_last, group_rows) build the
// same structures without caching, for a rule that needs one over a filtered
// set of records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "model/gtfs_table.hpp"
#include "model/string_id.hpp"
#include "util/parallel.hpp"

namespace orvel {

struct GtfsFeed;

// Whether an index keeps records whose id is the empty text (id 0).
enum class KeepEmptyId : bool { No = false, Yes = true };

// The id of a record's id column: the id itself for a plain StringId column,
// none for an absent optional one.
template <class V>
constexpr std::optional<StringId> id_value(const V& v) noexcept {
  if constexpr (std::is_same_v<V, StringId>) {
    return v;
  } else {
    return v.has_value() ? std::optional<StringId>(*v) : std::nullopt;
  }
}

// id -> position of one record.
class IdIndex {
 public:
  std::optional<RowIndex> find(StringId id) const noexcept {
    const auto it = map_.find(id);
    return it == map_.end() ? std::nullopt : std::optional<RowIndex>(it->second);
  }
  bool contains(StringId id) const noexcept { return map_.contains(id); }
  std::size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }

  // Builds an index over `records`; `later_wins` decides which of several
  // records with one id is kept.
  template <class R, class Member>
  static IdIndex build(const std::vector<R>& records, Member member, bool later_wins,
                       KeepEmptyId keep) {
    IdIndex index;
    index.map_.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::optional<StringId> id = id_value(records[i].*member);
      if (!id || (*id == 0 && keep == KeepEmptyId::No)) continue;
      if (later_wins) {
        index.map_.insert_or_assign(*id, row_index(i));
      } else {
        index.map_.emplace(*id, row_index(i));
      }
    }
    return index;
  }

 private:
  boost::unordered_flat_map<StringId, RowIndex> map_;
};

// id -> the first record with that id.
template <class R, class Member>
IdIndex id_index_first(const GtfsTable<R>& table, Member member,
                       KeepEmptyId keep = KeepEmptyId::No) {
  return IdIndex::build(table.records, member, false, keep);
}

// id -> the last record with that id.
template <class R, class Member>
IdIndex id_index_last(const GtfsTable<R>& table, Member member,
                      KeepEmptyId keep = KeepEmptyId::No) {
  return IdIndex::build(table.records, member, true, keep);
}

// Record positions grouped by a key: groups in the order of their first
// record, each group's positions in file order unless the builder sorted
// them. No group is empty. A handful of allocations in all, whatever the
// number of groups; built and sorted in parallel on large tables.
class GroupIndex {
 public:
  struct Group {
    StringId key;
    std::span<const RowIndex> rows;
  };

  std::size_t size() const noexcept { return keys_.size(); }
  bool empty() const noexcept { return keys_.empty(); }
  StringId key(std::size_t g) const noexcept { return keys_[g]; }
  std::span<const RowIndex> rows(std::size_t g) const noexcept {
    return std::span<const RowIndex>(rows_).subspan(offsets_[g], offsets_[g + 1] - offsets_[g]);
  }
  Group operator[](std::size_t g) const noexcept { return Group{keys_[g], rows(g)}; }
  // The positions of `key`; empty when no record has it.
  std::span<const RowIndex> find(StringId key) const noexcept {
    const auto it = group_of_.find(key);
    return it == group_of_.end() ? std::span<const RowIndex>() : rows(it->second);
  }
  bool contains(StringId key) const noexcept { return group_of_.contains(key); }

  class iterator {
   public:
    using value_type = Group;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const GroupIndex* index, std::size_t g) : index_(index), g_(g) {}
    Group operator*() const { return (*index_)[g_]; }
    iterator& operator++() {
      ++g_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++g_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.g_ == b.g_; }

   private:
    const GroupIndex* index_ = nullptr;
    std::size_t g_ = 0;
  };
  iterator begin() const noexcept { return iterator(this, 0); }
  iterator end() const noexcept { return iterator(this, size()); }

  // Groups records [0, count) by key_of(i), which returns the record's key
  // or none to leave it out. Id 0 is left out too.
  template <class KeyOf>
  static GroupIndex build(std::size_t count, KeyOf key_of);

  // Sorts the positions of every group with the strict weak order `less`,
  // keeping equal positions in file order. `less` is called from several
  // threads at once.
  template <class Less>
  void sort_groups(Less less);

 private:
  std::vector<StringId> keys_;
  std::vector<std::uint32_t> offsets_;  // size() + 1 entries
  std::vector<RowIndex> rows_;
  boost::unordered_flat_map<StringId, std::uint32_t> group_of_;
};

namespace detail {

// Rows [begin, begin + length) that share one key; `slot` holds the key, then
// the key's group, then the run's first place in the grouped rows.
struct GroupRun {
  std::uint32_t slot;
  std::uint32_t begin;
  std::uint32_t length;
};

// Rows per block of the parallel group build.
inline constexpr std::size_t kGroupBlockRows = std::size_t{1} << 16;

}  // namespace detail

// Most tables list the records of one key one after another, so the build
// works on runs of equal keys: the runs are found in parallel blocks, the
// groups are numbered in one pass over the runs (in row order, which gives
// the order of first appearance), and every run's rows are written to their
// place in parallel. Linear in the rows, whatever their order.
template <class KeyOf>
GroupIndex GroupIndex::build(std::size_t count, KeyOf key_of) {
  using detail::GroupRun;
  const std::size_t blocks = (count + detail::kGroupBlockRows - 1) / detail::kGroupBlockRows;
  std::vector<std::vector<GroupRun>> runs(blocks);
  auto find_runs = [&](std::size_t b) {
    const std::size_t begin = b * detail::kGroupBlockRows;
    const std::size_t end = std::min(count, begin + detail::kGroupBlockRows);
    std::vector<GroupRun>& out = runs[b];
    for (std::size_t i = begin; i < end; ++i) {
      const std::optional<StringId> key = key_of(i);
      if (!key || *key == 0) continue;
      if (!out.empty() && out.back().slot == *key && out.back().begin + out.back().length == i) {
        ++out.back().length;
      } else {
        out.push_back(GroupRun{*key, static_cast<std::uint32_t>(i), 1});
      }
    }
  };
  if (blocks > 1) {
    parallel_for_each_index(blocks, find_runs);
  } else if (blocks == 1) {
    find_runs(0);
  }

  // Groups in the order of their first run; key -> group, sizes.
  GroupIndex index;
  std::vector<std::uint32_t> sizes;
  for (std::vector<GroupRun>& block : runs) {
    for (GroupRun& run : block) {
      const auto [it, inserted] =
          index.group_of_.try_emplace(run.slot, static_cast<std::uint32_t>(index.keys_.size()));
      if (inserted) {
        index.keys_.push_back(run.slot);
        sizes.push_back(0);
      }
      run.slot = it->second;
      sizes[it->second] += run.length;
    }
  }
  index.offsets_.resize(index.keys_.size() + 1);
  std::uint32_t total = 0;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    index.offsets_[g] = total;
    total += sizes[g];
  }
  index.offsets_[sizes.size()] = total;
  // sizes becomes the fill position of each group; each run takes its place.
  for (std::size_t g = 0; g < sizes.size(); ++g) sizes[g] = index.offsets_[g];
  for (std::vector<GroupRun>& block : runs) {
    for (GroupRun& run : block) {
      const std::uint32_t at = sizes[run.slot];
      sizes[run.slot] += run.length;
      run.slot = at;
    }
  }
  std::vector<std::uint32_t>().swap(sizes);
  index.rows_.resize(total);
  auto fill = [&](std::size_t b) {
    for (const GroupRun& run : runs[b]) {
      for (std::uint32_t k = 0; k < run.length; ++k) {
        index.rows_[run.slot + k] = row_index(run.begin + k);
      }
    }
  };
  if (blocks > 1) {
    parallel_for_each_index(blocks, fill);
  } else if (blocks == 1) {
    fill(0);
  }
  index.keys_.shrink_to_fit();
  return index;
}

template <class Less>
void GroupIndex::sort_groups(Less less) {
  auto sort_range = [&](std::size_t first_group, std::size_t end_group) {
    for (std::size_t g = first_group; g < end_group; ++g) {
      const auto first = rows_.begin() + offsets_[g];
      const auto last = rows_.begin() + offsets_[g + 1];
      if (!std::is_sorted(first, last, less)) std::stable_sort(first, last, less);
    }
  };
  if (rows_.size() > detail::kGroupBlockRows) {
    parallel_for_ranges(keys_.size(), sort_range);
  } else {
    sort_range(0, keys_.size());
  }
}

// Positions of `table` grouped by an id column (see GroupIndex).
template <class R, class Member>
GroupIndex group_rows(const GtfsTable<R>& table, Member member) {
  return GroupIndex::build(table.records.size(),
                           [&](std::size_t i) { return id_value(table.records[i].*member); });
}

// ---- the per-feed cache --------------------------------------------------------

// Storage of the lookups built for one feed. Moving a feed moves its cache;
// copying a feed starts an empty one.
class FeedIndexCache {
 public:
  FeedIndexCache();
  FeedIndexCache(const FeedIndexCache&);
  FeedIndexCache(FeedIndexCache&&) noexcept;
  FeedIndexCache& operator=(const FeedIndexCache&);
  FeedIndexCache& operator=(FeedIndexCache&&) noexcept;
  ~FeedIndexCache();

  struct Entry {
    virtual ~Entry() = default;
  };
  template <class T>
  struct Holder final : Entry {
    explicit Holder(T v) : value(std::move(v)) {}
    T value;
  };

  // The value stored under `tag`, built by build() on first use. Concurrent
  // callers of one tag wait for the first; a build that throws stores nothing.
  template <class T, class Build>
  const T& get(const void* tag, Build&& build) const {
    Slot& slot = slot_for(tag);
    std::call_once(slot.once, [&] {
      run_isolated([&] { slot.entry = std::make_unique<Holder<T>>(build()); });
    });
    return static_cast<const Holder<T>&>(*slot.entry).value;
  }

 private:
  struct Slot {
    std::once_flag once;
    std::unique_ptr<Entry> entry;
  };
  struct Impl;
  Slot& slot_for(const void* tag) const;

  std::unique_ptr<Impl> impl_;
};

namespace detail {
template <auto Member, int Kind>
inline constexpr char feed_index_tag = 0;

template <class M>
struct MemberRecord;
template <class R, class T>
struct MemberRecord<T R::*> {
  using type = R;
};
}  // namespace detail

// The cached lookups of one feed (see the top of this file). A small view;
// copy it freely.
class FeedIndexes {
 public:
  explicit FeedIndexes(const GtfsFeed& feed) noexcept : feed_(&feed) {}

  // id -> the first record with that id (id 0 left out).
  template <auto Member>
  const IdIndex& first() const;
  // id -> the last record with that id (id 0 left out).
  template <auto Member>
  const IdIndex& last() const;
  // Records grouped by the id column, in file order within a group.
  template <auto Member>
  const GroupIndex& groups() const;
  // The stop_times records of each trip (see build_trip_index).
  const GroupIndex& stop_times_by_trip() const;

 private:
  const GtfsFeed* feed_;
};

}  // namespace orvel
