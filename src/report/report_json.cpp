/*
 * Writes a validation report as pretty-printed JSON: a "summary" object when there is one, then a
 * "notices" array of groups, each with its samples. `write_document` and `write_group` take
 * callbacks for their inner arrays, so one skeleton serves both stored `NoticeGroup` lists and
 * groups that still point into a `NoticeContainer`. The container overload renders each sample
 * only as it writes it. It also runs the whole writer twice: once to count the bytes and once into
 * a string reserved to exactly that size.
 */
#include "report/report_json.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "notice/notice.hpp"
#include "util/json.hpp"

namespace orvel {

namespace {

// The key is left out entirely when unset, unlike `text_or_empty`, which always writes it.
void optional_text(JsonWriter& w, std::string_view key, const std::optional<std::string>& v) {
  if (!v) return;
  w.key(key);
  w.string(*v);
}

// Written as "" when unset.
void text_or_empty(JsonWriter& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  w.string(v ? std::string_view(*v) : std::string_view());
}

void text_list(JsonWriter& w, std::string_view key, const std::vector<std::string>& list) {
  w.key(key);
  w.begin_array();
  for (const std::string& s : list) w.string(s);
  w.end_array();
}

// Publisher name, URL, language and email are always present, as "" when unset; the start and end
// dates, the service window and the version appear only when set.
void write_feed_info(JsonWriter& w, const FeedInfoSummary& f) {
  w.begin_object();
  text_or_empty(w, "publisherName", f.publisher_name);
  text_or_empty(w, "publisherUrl", f.publisher_url);
  text_or_empty(w, "feedLanguage", f.feed_language);
  optional_text(w, "feedStartDate", f.feed_start_date);
  optional_text(w, "feedEndDate", f.feed_end_date);
  text_or_empty(w, "feedEmail", f.feed_email);
  optional_text(w, "feedServiceWindowStart", f.feed_service_window_start);
  optional_text(w, "feedServiceWindowEnd", f.feed_service_window_end);
  optional_text(w, "feedVersion", f.feed_version);
  w.end_object();
}

void write_agency(JsonWriter& w, const AgencySummary& a) {
  w.begin_object();
  w.key("name");
  w.string(a.name);
  w.key("url");
  w.string(a.url);
  w.key("phone");
  w.string(a.phone);
  w.key("email");
  w.string(a.email);
  w.key("timezone");
  w.string(a.timezone);
  w.end_object();
}

// "diffMemory" is always written, as null when there is no difference, so every record has the
// same five keys.
void write_memory_record(JsonWriter& w, const MemoryUsageRecord& m) {
  w.begin_object();
  w.key("key");
  w.string(m.key);
  w.key("totalMemory");
  w.unsigned_number(m.total_memory);
  w.key("freeMemory");
  w.unsigned_number(m.free_memory);
  w.key("maxMemory");
  w.unsigned_number(m.max_memory);
  w.key("diffMemory");
  if (m.diff_memory) {
    w.signed_number(*m.diff_memory);
  } else {
    w.null();
  }
  w.end_object();
}

void write_counts(JsonWriter& w, const FeedCounts& c) {
  w.begin_object();
  // Keys are capitalised and written in this fixed order, unlike the camelCase keys elsewhere.
  w.key("Shapes");
  w.unsigned_number(c.shapes);
  w.key("Stops");
  w.unsigned_number(c.stops);
  w.key("Routes");
  w.unsigned_number(c.routes);
  w.key("Trips");
  w.unsigned_number(c.trips);
  w.key("Agencies");
  w.unsigned_number(c.agencies);
  w.key("Blocks");
  w.unsigned_number(c.blocks);
  w.end_object();
}

// Every optional member is skipped when unset. "specRevision", "canonicalBaseline" and
// "memoryUsageRecords" are always written, the last as [] when there are no records.
void write_summary(JsonWriter& w, const ReportSummary& s) {
  w.begin_object();
  optional_text(w, "validatorVersion", s.validator_version);
  w.key("specRevision");
  w.string(s.spec_revision);
  w.key("canonicalBaseline");
  w.string(s.canonical_baseline);
  optional_text(w, "validatedAt", s.validated_at);
  optional_text(w, "gtfsInput", s.gtfs_input);
  if (s.threads) {
    w.key("threads");
    w.unsigned_number(*s.threads);
  }
  optional_text(w, "outputDirectory", s.output_directory);
  optional_text(w, "systemErrorsReportName", s.system_errors_report_name);
  optional_text(w, "validationReportName", s.validation_report_name);
  optional_text(w, "htmlReportName", s.html_report_name);
  optional_text(w, "countryCode", s.country_code);
  optional_text(w, "dateForValidation", s.date_for_validation);
  if (s.feed_info) {
    w.key("feedInfo");
    write_feed_info(w, *s.feed_info);
  }
  if (s.agencies) {
    w.key("agencies");
    w.begin_array();
    for (const AgencySummary& a : *s.agencies) write_agency(w, a);
    w.end_array();
  }
  if (s.files) text_list(w, "files", *s.files);
  if (s.validation_time_seconds) {
    w.key("validationTimeSeconds");
    w.float_number(*s.validation_time_seconds);
  }
  w.key("memoryUsageRecords");
  w.begin_array();
  for (const MemoryUsageRecord& m : s.memory_usage_records) write_memory_record(w, m);
  w.end_array();
  if (s.counts) {
    w.key("counts");
    write_counts(w, *s.counts);
  }
  if (s.gtfs_features) text_list(w, "gtfsFeatures", *s.gtfs_features);
  w.end_object();
}

void write_sample(JsonWriter& w, const SampleNotice& sample) {
  w.begin_object();
  // Entries are written in the vector's order, which is the order the report shows.
  for (const auto& [key, value] : sample) {
    w.key(key);
    w.value(value);
  }
  w.end_object();
}

// One group; `write_samples` writes the elements of "sampleNotices".
template <class WriteSamples>
void write_group(JsonWriter& w, std::string_view code, std::uint8_t severity,
                 std::uint64_t total_notices, WriteSamples&& write_samples) {
  w.begin_object();
  w.key("code");
  w.string(code);
  w.key("severity");
  // The level number is written as its text name, as returned by `severity_level_text`.
  w.string(severity_level_text(severity));
  w.key("totalNotices");
  w.unsigned_number(total_notices);
  w.key("sampleNotices");
  w.begin_array();
  write_samples();
  w.end_array();
  w.end_object();
}

// The document; `write_groups` writes the elements of "notices".
template <class WriteGroups>
void write_document(JsonWriter& w, const std::optional<ReportSummary>& summary,
                    WriteGroups&& write_groups) {
  w.begin_object();
  if (summary) {
    w.key("summary");
    write_summary(w, *summary);
  }
  w.key("notices");
  w.begin_array();
  write_groups();
  w.end_array();
  w.end_object();
}

}  // namespace

void write_report_json(const ValidationReport& report, std::string& out) {
  JsonWriter w(out, JsonLayout::Pretty);
  write_document(w, report.summary, [&] {
    for (const NoticeGroup& g : report.notices) {
      write_group(w, g.code, g.severity, g.total_notices, [&] {
        for (const SampleNotice& sample : g.sample_notices) write_sample(w, sample);
      });
    }
  });
}

std::string report_json_text(const ValidationReport& report) {
  std::string out;
  out.reserve(128);
  write_report_json(report, out);
  return out;
}

std::string report_json_text(const std::optional<ReportSummary>& summary,
                             const NoticeContainer& notices) {
  // These groups hold pointers into `notices`, which stays alive for the whole call.
  const std::vector<NoticeGroupRefs> groups = group_notices(notices);
  // The document into `out`, each sample rendered while it is written.
  const auto write = [&](JsonWriter& w) {
    write_document(w, summary, [&] {
      for (const NoticeGroupRefs& g : groups) {
        write_group(w, g.code, g.severity, g.total_notices, [&] {
          for (const ValidationNotice* notice : g.samples) {
            write_sample(w, build_sample_notice(*notice));
          }
        });
      }
    });
  };
  // First the size, written into a buffer that is counted and emptied
  // whenever it holds a mebibyte; then the text, into a string of exactly
  // that size, so that it never grows by doubling (for a moment the old and
  // the new text, and up to twice the room it needs).
  std::size_t size = 0;
  {
    std::string scratch;
    auto count = [&size](std::string& text) {
      size += text.size();
      text.clear();
    };
    JsonWriter w(scratch, JsonLayout::Pretty);
    // For example, a 2.5 MiB document is counted in two 1 MiB drains, and the remaining half
    // mebibyte is added after the write.
    w.drain_every(std::size_t{1} << 20, count);
    write(w);
    // Bytes still in `scratch` after the last drain were never passed to `count`.
    size += scratch.size();
  }
  std::string text;
  text.reserve(size);
  // This writer must use the same layout as the counting pass, or the size counted there would not
  // match the text written here.
  JsonWriter w(text, JsonLayout::Pretty);
  write(w);
  return text;
}

}  // namespace orvel
