// JSON reader and writer throughput on a large generated document (a
// GeoJSON-like collection of polygons plus report-like objects with texts).
// Reports megabytes per second; never passes or fails.
//
// Build with -DORVEL_BUILD_BENCH=ON; the binary is build/<dir>/bench_json.

#include <chrono>
#include <cstdio>
#include <string>

#include "util/json.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds a FeatureCollection of features polygon features, each with one ring of 16 points.
// Longitudes shift by 1e-6 per feature, so coordinates differ from one feature to the next. The
// stop name holds escaped quotes and a two-byte UTF-8 character, so both string escaping and
// unescaping are timed.
orvel::JsonValue make_document(std::size_t features) {
  using namespace orvel;
  JsonArray items;
  items.reserve(features);
  for (std::size_t i = 0; i < features; ++i) {
    JsonArray ring;
    for (int p = 0; p < 16; ++p) {
      ring.emplace_back(JsonArray{JsonValue(-122.4194 + p * 0.00137 + static_cast<double>(i) * 1e-6),
                                  JsonValue(37.7749 + p * 0.00071)});
    }
    JsonObject geometry;
    geometry.emplace("type", JsonValue("Polygon"));
    geometry.emplace("coordinates", JsonValue(JsonArray{JsonValue(std::move(ring))}));
    JsonObject properties;
    properties.emplace("stop_name", JsonValue("Main Street & 5th \"Ave\" \xc3\xa9"));
    // index is unsigned and delta its negation as a signed 64-bit value, so both integer kinds
    // appear.
    properties.emplace("index", JsonValue(i));
    properties.emplace("delta", JsonValue(-static_cast<std::int64_t>(i)));
    JsonObject feature;
    feature.emplace("type", JsonValue("Feature"));
    feature.emplace("id", JsonValue("zone_" + std::to_string(i)));
    feature.emplace("geometry", JsonValue(std::move(geometry)));
    feature.emplace("properties", JsonValue(std::move(properties)));
    items.emplace_back(std::move(feature));
  }
  JsonObject top;
  top.emplace("type", JsonValue("FeatureCollection"));
  top.emplace("features", JsonValue(std::move(items)));
  return JsonValue(std::move(top));
}

}  // namespace

int main() {
  using namespace orvel;
  const JsonValue doc = make_document(20000);
  constexpr int kRounds = 5;

  // For each layout the writer runs first. The reader then parses the last text written in that
  // layout, so each layout's figures describe its own input.
  for (JsonLayout layout : {JsonLayout::Pretty, JsonLayout::Compact}) {
    std::size_t bytes = 0;
    std::string text;
    const auto start = Clock::now();
    for (int round = 0; round < kRounds; ++round) {
      text.clear();
      append_json_value(text, doc, layout);
      // bytes sums all five rounds, so MB/s is the total output over the time of all rounds.
      bytes += text.size();
    }
    const double s = seconds_since(start);
    // The byte count printed is the size of one round's text, not the total.
    std::printf("writer (%s): %.1f MB/s over %zu bytes per round\n",
                layout == JsonLayout::Pretty ? "pretty" : "compact", bytes / s / 1e6, text.size());

    std::size_t read_bytes = 0;
    const auto read_start = Clock::now();
    for (int round = 0; round < kRounds; ++round) {
      auto result = parse_json(text);
      if (!result.ok()) {
        std::printf("reader failed: %s\n", result.error().text().c_str());
        return 1;
      }
      // read_bytes counts the input parsed, the same text each round.
      read_bytes += text.size();
    }
    const double rs = seconds_since(read_start);
    std::printf("reader (%s input): %.1f MB/s\n",
                layout == JsonLayout::Pretty ? "pretty" : "compact", read_bytes / rs / 1e6);
  }
  return 0;
}
