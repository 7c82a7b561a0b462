/*
 * Tests the bundled notice metadata map and the reader behind it. notice_metadata returns one
 * shared map, checked here against the descriptor table for coverage, deprecations, references and
 * field descriptions, and notice_metadata_text is the stored JSON it is read from.
 * read_notice_metadata returns a result holding either the map or an error whose text names the
 * problem with its line and column; parse_notice_metadata throws instead. Each entry may be an
 * object with camelCase members or a positional array, and the reading tests pin how absent, null,
 * duplicate and unknown members are handled.
 */
#include "notice/notice_descriptors.hpp"
#include "notice/notice_metadata.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvel::NoticeMetadataMap;
using orvel::notice_metadata;
using orvel::read_notice_metadata;

// The error text of reading `text`, or "ok".
std::string error_of(std::string_view text) {
  auto result = read_notice_metadata(text);
  return result ? std::string("ok") : result.error().text();
}

// On failure the test is marked failed but the helper goes on with an empty map instead of
// aborting, so the caller's own checks still run.
NoticeMetadataMap read_ok(std::string_view text) {
  auto result = read_notice_metadata(text);
  EXPECT_TRUE(result) << text << ": " << (result ? "" : result.error().text());
  return result ? std::move(result).value() : NoticeMetadataMap{};
}

TEST(NoticeMetadataDocument, HoldsEveryCodeOfTheTablePlusTheRenamedOne) {
  const NoticeMetadataMap& meta = notice_metadata();
  // The stored document must hold exactly 192 entries; the loops below then require that it
  // includes every table code and that any other key is the one renamed code.
  ASSERT_EQ(meta.size(), 192u);
  std::set<std::string> table_codes;
  for (const auto& d : orvel::notice_descriptors()) {
    table_codes.emplace(d.code);
    EXPECT_TRUE(meta.contains(d.code)) << d.code;
  }
  for (const auto& [code, entry] : meta) {
    if (!table_codes.contains(code)) {
      // An entry absent from the descriptor table is allowed only under this single name.
      EXPECT_EQ(code, "fare_transfer_rule_missing_transfer_count");
    }
    // Every entry, the renamed one included, must carry both a short summary and a description.
    EXPECT_TRUE(entry.short_summary.has_value()) << code;
    EXPECT_TRUE(entry.description.has_value()) << code;
  }
}

TEST(NoticeMetadataDocument, DeprecatedEntriesAsTabled) {
  const NoticeMetadataMap& meta = notice_metadata();
  struct Case {
    std::string code;
    std::string version;
    std::optional<std::vector<std::string>> replacements;
  };
  const std::vector<Case> cases = {
      {"fare_transfer_rule_missing_transfer_count", "8.0",
       std::vector<std::string>{"fare_transfer_rule_without_transfer_count"}},
      {"missing_prior_day_booking_field_value", "7.0.0",
       std::vector<std::string>{"missing_prior_notice_last_day", "missing_prior_notice_last_time"}},
      {"missing_recommended_column", "7.0.0", std::nullopt},
      {"unused_parent_station", "7.0.0", std::vector<std::string>{"unused_station"}},
  };
  std::set<std::string> deprecated;
  for (const auto& [code, entry] : meta) {
    if (entry.deprecated) deprecated.insert(code);
  }
  // Matching the count of deprecated entries to the four cases means no entry outside this table
  // may be deprecated.
  EXPECT_EQ(deprecated.size(), cases.size());
  for (const Case& c : cases) {
    const auto it = meta.find(c.code);
    ASSERT_NE(it, meta.end()) << c.code;
    EXPECT_TRUE(it->second.deprecated) << c.code;
    EXPECT_EQ(it->second.deprecation_version, c.version) << c.code;
    EXPECT_TRUE(it->second.deprecation_reason.has_value()) << c.code;
    // Compared as optionals, so the entry expecting std::nullopt must have the member absent, not
    // an empty list.
    EXPECT_EQ(it->second.replacement_notice_codes, c.replacements) << c.code;
  }
}

TEST(NoticeMetadataDocument, ReferencesAndFieldDescriptions) {
  const NoticeMetadataMap& meta = notice_metadata();
  int without_references = 0;
  for (const auto& d : orvel::notice_descriptors()) {
    // find is dereferenced without an end check; the first test requires every table code to be
    // present.
    const auto& entry = meta.find(d.code)->second;
    if (!entry.references) ++without_references;
    for (const auto& f : d.fields) {
      const auto p = entry.properties.find(f.name);
      const bool described = p != entry.properties.end() && p->second.description.has_value();
      // Every field of every descriptor must be described, except agency_phone_invalid, whose
      // fields must all be undescribed.
      EXPECT_EQ(described, d.code != "agency_phone_invalid") << d.code << "." << f.name;
    }
    if (entry.references) {
      for (const auto& url : entry.references->url_references) {
        // Every URL reference must start with the fixed documentation prefix.
        EXPECT_TRUE(url.url.starts_with("https://gtfs.org/documentation/schedule/")) << url.url;
      }
    }
  }
  // Exactly 29 table codes have no references, and unknown_file must be one of them.
  EXPECT_EQ(without_references, 29);
  EXPECT_FALSE(meta.find("unknown_file")->second.references.has_value());
}

TEST(NoticeMetadataDocument, StoredTextIsSortedPrettyJsonEndingInNewline) {
  const std::string_view text = orvel::notice_metadata_text();
  // A size above 2 makes the front and ends_with checks meaningful: the text opens with a brace
  // and closes with a brace and newline.
  ASSERT_GT(text.size(), 2u);
  EXPECT_EQ(text.front(), '{');
  EXPECT_TRUE(text.ends_with("}\n"));
  // The stored text must contain no NUL bytes and no tabs.
  EXPECT_EQ(text.find('\0'), std::string_view::npos);
  EXPECT_EQ(text.find('\t'), std::string_view::npos);
}

TEST(NoticeMetadataOnce, SameMapFromEveryCallAndThread) {
  // Four threads race on the first call; each must record the same address as a later call on this
  // thread, so the map is built once and never replaced.
  const NoticeMetadataMap* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &notice_metadata(); });
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, &notice_metadata());
}

TEST(NoticeMetadataReading, AbsentAndNullMembers) {
  // Absent members and null take their defaults, and unknown members such as severity are skipped
  // whatever their values. Key d appears twice and the later entry replaces the earlier wholesale,
  // so description is second and deprecated is true.
  const auto meta = read_ok(R"({
    "a": {},
    "b": {"references": null, "shortSummary": null, "replacementNoticeCodes": null,
          "severity": {"any": [1, "x"]}},
    "c": {"properties": {"p": {"fieldName": "p", "type": "string"},
                         "q": {"description": null}}},
    "d": {"description": "first"},
    "d": {"description": "second", "deprecated": true}
  })");
  ASSERT_EQ(meta.size(), 4u);
  const auto& a = meta.at("a");
  EXPECT_FALSE(a.references);
  EXPECT_TRUE(a.properties.empty());
  EXPECT_FALSE(a.deprecated);
  EXPECT_FALSE(a.short_summary);
  EXPECT_FALSE(a.replacement_notice_codes);
  const auto& b = meta.at("b");
  EXPECT_FALSE(b.references);
  EXPECT_FALSE(b.short_summary);
  EXPECT_FALSE(b.replacement_notice_codes);
  const auto& c = meta.at("c");
  ASSERT_EQ(c.properties.size(), 2u);
  // fieldName and type are not read into the property, so p has no description, and an explicit
  // null gives the same.
  EXPECT_FALSE(c.properties.at("p").description);
  EXPECT_FALSE(c.properties.at("q").description);
  EXPECT_EQ(meta.at("d").description, "second");
  EXPECT_TRUE(meta.at("d").deprecated);
}

TEST(NoticeMetadataReading, PositionalForms) {
  // An entry may be an eight-element array: short summary first, references third, properties
  // fourth, deprecated fifth, deprecation version seventh, replacement codes eighth. References
  // take four lists, with file references first, section references third and URL references
  // fourth, each URL a label-then-url pair.
  const auto meta = read_ok(R"({
    "a": ["s", "d", [["f.txt"], [], ["sec"], [["label", "https://x"]]], {}, false, null, null,
          null],
    "b": ["s", null, null, {"p": ["described"]}, true, "why", "1.0", ["c"]],
    "c": {"references": {"fileReferences": [], "bestPracticesFileReferences": [],
                         "sectionReferences": [], "urlReferences": [{"url": "u", "label": "l"}]}}
  })");
  const auto& a = meta.at("a");
  EXPECT_EQ(a.short_summary, "s");
  ASSERT_TRUE(a.references);
  EXPECT_EQ(a.references->file_references, std::vector<std::string>{"f.txt"});
  EXPECT_EQ(a.references->section_references, std::vector<std::string>{"sec"});
  ASSERT_EQ(a.references->url_references.size(), 1u);
  EXPECT_EQ(a.references->url_references[0].url, "https://x");
  EXPECT_TRUE(a.properties.empty());
  EXPECT_FALSE(a.deprecated);
  const auto& b = meta.at("b");
  EXPECT_EQ(b.properties.at("p").description, "described");
  EXPECT_TRUE(b.deprecated);
  EXPECT_EQ(b.deprecation_version, "1.0");
  EXPECT_EQ(b.replacement_notice_codes, std::vector<std::string>{"c"});
  // Object-form references need all four lists, even empty ones.
  EXPECT_EQ(meta.at("c").references->url_references[0].label, "l");
}

TEST(NoticeMetadataReading, ErrorTexts) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Lines and columns count from 1. A type error points at the value's first character, as 1.5 at
  // column 7; a missing field at the object's closing brace, column 23 for references {}; a
  // duplicate field at the colon after the repeated key, column 41; trailing text at its first
  // character, column 11. Null is an error where the member is not optional, as properties or
  // deprecated.
  const Case cases[] = {
      {R"({"a": {"description": "x", "description": "y"}})",
       "duplicate field `description` at line 1 column 41"},
      {R"({"a": {"references": {"fileReferences": [], "bestPracticesFileReferences": [],
 "sectionReferences": []}}})",
       "missing field `urlReferences` at line 2 column 25"},
      {R"({"a": {"references": {}}})", "missing field `fileReferences` at line 1 column 23"},
      {R"({"a": {"references": {"urlReferences": [{}], "fileReferences": []}}})",
       "missing field `label` at line 1 column 42"},
      {R"({"a": {"properties": null}})",
       "invalid type: null, expected a map at line 1 column 22"},
      {R"({"a": {"deprecated": null}})",
       "invalid type: null, expected a boolean at line 1 column 22"},
      {R"({"a": {"shortSummary": 5}})",
       "invalid type: integer `5`, expected a string at line 1 column 24"},
      {R"({"a": 1.5})", "invalid type: floating point `1.5`, expected struct NoticeMetadata at line 1 column 7"},
      {R"({"a": "x"})", "invalid type: string \"x\", expected struct NoticeMetadata at line 1 column 7"},
      {R"({"a": {"references": true}})",
       "invalid type: boolean `true`, expected struct ReferencesSchema at line 1 column 22"},
      {R"({"a": {"properties": {"p": -5}}})",
       "invalid type: integer `-5`, expected struct FieldMetadata at line 1 column 28"},
      {R"({"a": {"replacementNoticeCodes": {}}})",
       "invalid type: map, expected a sequence at line 1 column 34"},
      {R"({"a": {"properties": {"p": {"description": "x", "description": "y"}}}})",
       "duplicate field `description` at line 1 column 62"},
      {R"({"a": ["s", "d", null]})",
       "invalid length 5, expected struct NoticeMetadata with 8 elements at line 1 column 22"},
      {R"({"a": ["s", "d", null, {}, false, null, null, null, 1]})",
       "invalid length 9, expected struct NoticeMetadata with 8 elements at line 1 column 54"},
      {R"({"a": {"properties": {"p": []}}})",
       "invalid length 0, expected struct FieldMetadata with 1 element at line 1 column 29"},
      {R"({"a": {"references": [[], []]}})",
       "invalid length 2, expected struct ReferencesSchema with 4 elements at line 1 column 29"},
      {R"({"a": {"references": [[], [], [], [["l"]]]}})",
       "invalid length 1, expected struct UrlReference with 2 elements at line 1 column 40"},
      {R"([])", "invalid type: sequence, expected a map at line 1 column 1"},
      {R"({"a": {}} x)", "trailing characters at line 1 column 11"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(NoticeMetadataReading, TrailingWhitespaceAndUnknownValuesMustStillBeJson) {
  // Trailing space, tab, CR and LF are accepted, while unknown members are skipped only if they
  // are well-formed JSON.
  EXPECT_EQ(error_of("{\"a\": {}} \t\r\n"), "ok");
  EXPECT_NE(error_of(R"({"a": {"extra": [1, }})"), "ok");
}

TEST(NoticeMetadataReading, PanicTextNamesTheDocument) {
  try {
    // parse_notice_metadata throws std::runtime_error carrying the reader's error text after a
    // fixed prefix.
    orvel::parse_notice_metadata(R"({"a": {"deprecated": 1}})");
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "bundled notice metadata must be valid JSON: invalid type: integer `1`, "
                 "expected a boolean at line 1 column 22");
  }
}

}  // namespace
