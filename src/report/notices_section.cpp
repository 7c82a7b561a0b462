#include "report/notices_section.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <type_traits>
#include <variant>

namespace orvel {

namespace {

constexpr std::string_view kFilenameKey = "filename";
constexpr std::string_view kRowKey = "csvRowNumber";
constexpr std::string_view kFieldKey = "fieldName";

// Group key: code bytes, then level. std::string_view compares through
// char_traits<char>, i.e. as unsigned bytes, the shorter text first on a
// common prefix.
struct GroupKey {
  std::string code;
  std::uint8_t level = 0;
};

struct GroupKeyLess {
  using is_transparent = void;
  using View = std::pair<std::string_view, std::uint8_t>;

  static View view(const GroupKey& k) noexcept { return {k.code, k.level}; }
  static View view(const View& k) noexcept { return k; }

  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return view(a) < view(b);
  }
};

using NoticeGroupIndex = std::map<GroupKey, std::vector<const ValidationNotice*>, GroupKeyLess>;

// The sample being built with the keys already written.
class SampleBuilder {
 public:
  explicit SampleBuilder(const ValidationNotice& notice) : notice_(notice) {}

  bool seen(std::string_view key) const noexcept {
    return std::any_of(sample_.begin(), sample_.end(),
                       [&](const auto& entry) { return entry.first == key; });
  }

  void append(std::string_view key, JsonValue value) {
    sample_.emplace_back(std::string(key), std::move(value));
  }

  // The value of a location part named `key`, when that part is set.
  bool location_value(std::string_view key, JsonValue& out) const {
    if (key == kFilenameKey && notice_.file()) {
      out = JsonValue(*notice_.file());
      return true;
    }
    if (key == kRowKey && notice_.csv_row_number()) {
      out = JsonValue(*notice_.csv_row_number());
      return true;
    }
    if (key == kFieldKey && notice_.field()) {
      out = JsonValue(*notice_.field());
      return true;
    }
    return false;
  }

  // One listed key: a set location part wins over a context entry of the
  // same name; a key with no value at all is skipped and stays unseen.
  void add_context_field(std::string_view key) {
    if (seen(key)) return;
    JsonValue value;
    if (location_value(key, value)) {
      append(key, std::move(value));
      return;
    }
    std::optional<JsonValue> value_in_context = notice_.context_value(key);
    if (!value_in_context) return;
    append(key, std::move(*value_in_context));
  }

  // Every context entry not written yet, in ascending key order. Entries
  // whose key was written (from the location or the list) are dropped.
  void add_remaining_context() {
    for (auto& [key, value] : notice_.context()) {
      if (!seen(key)) append(key, std::move(value));
    }
  }

  void add_geometry() {
    if (!notice_.geometry || seen("geometry")) return;
    append("geometry", notice_geometry_json(*notice_.geometry));
  }

  SampleNotice take() noexcept { return std::move(sample_); }

 private:
  const ValidationNotice& notice_;
  SampleNotice sample_;
};

JsonValue point_to_json(const GeoPoint& p) {
  JsonObject o;
  o.emplace("latitude", JsonValue(p.latitude));
  o.emplace("longitude", JsonValue(p.longitude));
  return JsonValue(std::move(o));
}

JsonValue points_to_json(const std::vector<GeoPoint>& points) {
  JsonArray a;
  a.reserve(points.size());
  for (const GeoPoint& p : points) a.push_back(point_to_json(p));
  return JsonValue(std::move(a));
}

}  // namespace

JsonValue notice_geometry_json(const NoticeGeometry& geometry) {
  JsonObject o;
  std::visit(
      [&](const auto& g) {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, GeometryPoint>) {
          o.emplace("point", point_to_json(g.point));
          o.emplace("type", JsonValue("point"));
        } else if constexpr (std::is_same_v<G, GeometryLine>) {
          o.emplace("points", points_to_json(g.points));
          o.emplace("type", JsonValue("line"));
        } else if constexpr (std::is_same_v<G, GeometryPointAndLine>) {
          o.emplace("line", points_to_json(g.line));
          if (g.nearest_point) o.emplace("nearestPoint", point_to_json(*g.nearest_point));
          o.emplace("point", point_to_json(g.point));
          o.emplace("type", JsonValue("pointAndLine"));
        } else {
          o.emplace("northEast", point_to_json(g.north_east));
          o.emplace("southWest", point_to_json(g.south_west));
          o.emplace("type", JsonValue("boundingBox"));
        }
      },
      geometry);
  return JsonValue(std::move(o));
}

SampleNotice build_sample_notice(const ValidationNotice& notice) {
  SampleBuilder b(notice);
  if (notice.field_order_empty()) {
    // Without a key order: the location parts that are set, then every
    // context entry not written yet in ascending key order.
    JsonValue value;
    for (std::string_view key : {kFilenameKey, kRowKey, kFieldKey}) {
      if (b.location_value(key, value)) b.append(key, std::move(value));
    }
  } else {
    notice.for_each_listed_key([&b](std::string_view key) { b.add_context_field(key); });
    b.add_context_field(kFilenameKey);
    b.add_context_field(kRowKey);
    b.add_context_field(kFieldKey);
  }
  b.add_remaining_context();
  b.add_geometry();
  return b.take();
}

std::vector<NoticeGroupRefs> group_notices(const NoticeContainer& container) {
  std::vector<NoticeGroupRefs> groups;
  if (container.notices.empty()) return groups;

  NoticeGroupIndex index;
  // Runs of one code and severity are common; remember the last group.
  std::vector<const ValidationNotice*>* last = nullptr;
  std::string_view last_code;
  std::uint8_t last_level = 0;
  for (const ValidationNotice& n : container.notices) {
    const std::uint8_t level = severity_level(n.severity);
    if (last == nullptr || level != last_level || n.code() != last_code) {
      const GroupKeyLess::View key{n.code(), level};
      auto it = index.lower_bound(key);
      if (it == index.end() || GroupKeyLess{}(key, it->first)) {
        it = index.emplace_hint(it, GroupKey{std::string(n.code()), level}, std::vector<const ValidationNotice*>{});
      }
      last = &it->second;
      last_code = it->first.code;
      last_level = level;
    }
    last->push_back(&n);
  }

  groups.reserve(index.size());
  for (auto& [key, members] : index) {
    const ValidationNotice& first = *members.front();
    NoticeGroupRefs g;
    g.code = first.code();
    g.severity = key.level;
    const std::size_t n = members.size();
    const std::uint64_t tally = container.tally(first.code(), first.severity).total;
    g.total_notices = std::max<std::uint64_t>(n, tally);
    members.resize(std::min(n, kMaxSamplesPerGroup));
    g.samples = std::move(members);
    groups.push_back(std::move(g));
  }
  return groups;
}

std::vector<NoticeGroup> build_notices_section(const NoticeContainer& container) {
  std::vector<NoticeGroup> groups;
  for (const NoticeGroupRefs& refs : group_notices(container)) {
    NoticeGroup g;
    g.code = std::string(refs.code);
    g.severity = refs.severity;
    g.total_notices = refs.total_notices;
    g.sample_notices.reserve(refs.samples.size());
    for (const ValidationNotice* n : refs.samples) {
      g.sample_notices.push_back(build_sample_notice(*n));
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

}  // namespace orvel
