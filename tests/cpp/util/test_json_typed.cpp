// The typed reading layer, exercised through small records shaped like the
// embedded documents' records.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace orvel {
namespace {

struct Link {
  std::string label;
  std::string url;
};

// Both members are Required, so an object lacking either fails with `missing field`, reported at
// the object's closing brace: column 29 for `{"url": "u"}` in the error table.
constexpr JsonMemberSpec kLinkMembers[] = {
    {"label", JsonMemberRule::Required},
    {"url", JsonMemberRule::Required},
};
// The first text names the record in invalid-type errors. The second is the text of invalid-length
// errors for the array form, where the record is written as its values in member order, as in
// `["l", "u"]`.
constexpr JsonRecordSpec kLinkSpec{"struct UrlReference", "struct UrlReference with 2 elements",
                                   kLinkMembers};

Link read_link(JsonReader& r) {
  Link link;
  // The callback gets each member's index in kLinkMembers, whether the record was written as an
  // object or as an array of values, so index 0 is always label and 1 is url.
  read_json_record(r, kLinkSpec, [&](std::size_t i, JsonReader& rr) {
    (i == 0 ? link.label : link.url) = rr.read_string();
  });
  return link;
}

// Shaped like a notice metadata entry: optional texts, a defaulted map and a
// defaulted flag, an optional nested record and an optional list.
struct Entry {
  std::optional<std::string> summary;
  std::optional<std::string> description;
  std::optional<std::vector<Link>> links;
  std::map<std::string, std::optional<std::string>> properties;
  bool deprecated = false;
  std::optional<std::vector<std::string>> replacements;
};

// Optional members accept null as well as a value. Defaulted members may be left out but reject
// null, as `"properties": null` and `"deprecated": null` show. When they are absent, Entry's
// initializers stand. An array that ends early is reported by the 0-based position of the first
// missing member that is not Defaulted.
constexpr JsonMemberSpec kEntryMembers[] = {
    {"summary", JsonMemberRule::Optional},      {"description", JsonMemberRule::Optional},
    {"links", JsonMemberRule::Optional},        {"properties", JsonMemberRule::Defaulted},
    {"deprecated", JsonMemberRule::Defaulted},  {"replacements", JsonMemberRule::Optional},
};
constexpr JsonRecordSpec kEntrySpec{"struct Entry", "struct Entry with 6 elements", kEntryMembers};

// Each properties value is a record with this single Optional member, so `{"p": [null]}` reads in
// array form while `{"p": []}` fails with length 0.
constexpr JsonMemberSpec kPropertyMembers[] = {{"description", JsonMemberRule::Optional}};
constexpr JsonRecordSpec kPropertySpec{"struct FieldMetadata", "struct FieldMetadata with 1 element",
                                       kPropertyMembers};

Entry read_entry(JsonReader& r) {
  Entry e;
  // Dispatch on the member's index in kEntryMembers; the cases must follow that array's order.
  read_json_record(r, kEntrySpec, [&](std::size_t i, JsonReader& rr) {
    switch (i) {
      case 0: e.summary = rr.read_optional_string(); break;
      case 1: e.description = rr.read_optional_string(); break;
      case 2:
        // A null clears links to nullopt; anything else goes to read_json_sequence. So `[]` gives
        // a present but empty list, not nullopt.
        if (rr.consume_null()) {
          e.links.reset();
        } else {
          std::vector<Link> links;
          // Every element goes through read_link, so an element such as 5 fails with `expected
          // struct UrlReference` at that element.
          read_json_sequence(rr, [&](JsonReader& r3) { links.push_back(read_link(r3)); });
          e.links = std::move(links);
        }
        break;
      case 3:
        // A repeated key in this map replaces the earlier value through insert_or_assign instead
        // of failing, unlike a repeated record member.
        read_json_map(rr, [&](std::string key, JsonReader& r3) {
          std::optional<std::string> description;
          // description starts empty and only this callback sets it; with one member, the index
          // needs no switch.
          read_json_record(r3, kPropertySpec, [&](std::size_t, JsonReader& r4) {
            description = r4.read_optional_string();
          });
          e.properties.insert_or_assign(std::move(key), std::move(description));
        });
        break;
      // read_bool rejects null and strings such as "yes". When the member is absent, deprecated
      // keeps its false initializer.
      case 4: e.deprecated = rr.read_bool(); break;
      case 5:
        if (rr.consume_null()) {
          e.replacements.reset();
        } else {
          // A string in place of the list fails with `expected a sequence`; a non-string element
          // fails with `expected a string` at that element.
          e.replacements = rr.read_string_list();
        }
        break;
    }
  });
  return e;
}

// A repeated code replaces the earlier entry. error is written only when reading fails, so a
// caller's empty string stays empty on success.
std::map<std::string, Entry> read_document(std::string_view text, std::string* error) {
  std::map<std::string, Entry> doc;
  auto failure = read_json_document(text, [&](JsonReader& r) {
    read_json_map(r, [&](std::string code, JsonReader& rr) {
      doc.insert_or_assign(std::move(code), read_entry(rr));
    });
  });
  if (failure) *error = failure->text();
  return doc;
}

// Gives only the error text, empty when the document reads, which is what the table tests compare.
std::string error_of(std::string_view text) {
  std::string error;
  read_document(text, &error);
  return error;
}

// Unknown members are skipped however deeply nested (severity, fieldName, extra). Entry "a" gets
// description and links as nullopt because they are absent, and deprecated false from its default.
TEST(JsonTypedRecords, ObjectFormWithDefaultsUnknownMembersAndLaterCodeWinning) {
  std::string error;
  auto doc = read_document(R"({
  "a": {"summary": "S", "severity": {"deep": [1, {"x": null}]}, "properties": {
    "p": {"fieldName": "p", "type": "string"},
    "q": {"description": "Q", "type": "integer"},
    "p": {"description": null}
  }},
  "b": {"description": null, "links": null, "replacements": null, "deprecated": true},
  "a2": {"links": [{"label": "L", "url": "https://gtfs.org/", "extra": 1}], "replacements": []},
  "b": {"summary": "later"}
})",
                           &error);
  ASSERT_EQ(error, "");
  // There are three codes, not four, because the second "b" replaced the first.
  ASSERT_EQ(doc.size(), 3u);
  const Entry& a = doc.at("a");
  EXPECT_EQ(a.summary, "S");
  EXPECT_EQ(a.description, std::nullopt);
  EXPECT_EQ(a.links, std::nullopt);
  EXPECT_FALSE(a.deprecated);
  ASSERT_EQ(a.properties.size(), 2u);
  // The last "p", which wins, gives its description as null.
  EXPECT_EQ(a.properties.at("p"), std::nullopt);
  EXPECT_EQ(a.properties.at("q"), "Q");
  const Entry& b = doc.at("b");
  // Only the later "b" counts, so deprecated is back to false despite the earlier true.
  EXPECT_EQ(b.summary, "later");
  EXPECT_FALSE(b.deprecated);
  const Entry& a2 = doc.at("a2");
  ASSERT_TRUE(a2.links.has_value());
  ASSERT_EQ(a2.links->size(), 1u);
  EXPECT_EQ((*a2.links)[0].url, "https://gtfs.org/");
  ASSERT_TRUE(a2.replacements.has_value());
  // `[]` is present and empty, unlike the null given for b's replacements.
  EXPECT_TRUE(a2.replacements->empty());
}

// Lines and columns count from 1. A wrong type is reported at the value's first character, column
// 19 for the 5 in `{"a": {"summary": 5}}`. A missing field is reported at the closing brace, and a
// repeated member at the colon after its second key.
TEST(JsonTypedRecords, ErrorTextsAndPositions) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"a": {"description": "x", "description": "y"}})",
       "duplicate field `description` at line 1 column 41"},
      {R"({"a": {"properties": {"p": {"description": "x",
"description": "y"}}}})",
       "duplicate field `description` at line 2 column 14"},
      {R"({"a": {"links": [{"url": "u"}]}})", "missing field `label` at line 1 column 29"},
      {R"({"a": {"links": [{}]}})", "missing field `label` at line 1 column 19"},
      {R"({"a": {"links": [{"label": "l"}]}})", "missing field `url` at line 1 column 31"},
      {R"({"a": {"properties": null}})",
       "invalid type: null, expected a map at line 1 column 22"},
      {R"({"a": {"deprecated": null}})",
       "invalid type: null, expected a boolean at line 1 column 22"},
      {R"({"a": {"deprecated": "yes"}})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 22"},
      {R"({"a": {"summary": 5}})", "invalid type: integer `5`, expected a string at line 1 column 19"},
      {R"({"a": {"summary": -5}})",
       "invalid type: integer `-5`, expected a string at line 1 column 19"},
      {R"({"a": {"summary": 1.5}})",
       "invalid type: floating point `1.5`, expected a string at line 1 column 19"},
      {R"({"a": {"summary": 2.0}})",
       "invalid type: floating point `2.0`, expected a string at line 1 column 19"},
      {R"({"a": {"summary": true}})",
       "invalid type: boolean `true`, expected a string at line 1 column 19"},
      {R"({"a": {"summary": []}})", "invalid type: sequence, expected a string at line 1 column 19"},
      {R"({"a": {"summary": {}}})", "invalid type: map, expected a string at line 1 column 19"},
      {R"({"a": {"replacements": "x"}})",
       "invalid type: string \"x\", expected a sequence at line 1 column 24"},
      {R"({"a": {"replacements": [1]}})",
       "invalid type: integer `1`, expected a string at line 1 column 25"},
      {R"({"a": "text"})", "invalid type: string \"text\", expected struct Entry at line 1 column 7"},
      {R"({"a": 3})", "invalid type: integer `3`, expected struct Entry at line 1 column 7"},
      {R"({"a": null})", "invalid type: null, expected struct Entry at line 1 column 7"},
      {R"({"a": {"links": [5]}})",
       "invalid type: integer `5`, expected struct UrlReference at line 1 column 18"},
      {R"({"a": {"properties": {"p": "d"}}})",
       "invalid type: string \"d\", expected struct FieldMetadata at line 1 column 28"},
      {R"([])", "invalid type: sequence, expected a map at line 1 column 1"},
      {R"({} x)", "trailing characters at line 1 column 4"},
      // An unknown member is skipped but must still be valid JSON.
      {R"({"a": {"unknown": [1,]}})", "trailing comma at line 1 column 22"},
  };
  // Every case shares this one assertion, so `<< c.text` names the input that failed.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// These are the same records written as arrays of values in member order; length errors are
// reported at the closing bracket. Too many values fail with the full count, e.g. 8, after the
// extras are read through.
TEST(JsonTypedRecords, PositionalForm) {
  struct Case {
    const char* text;
    const char* error;  // "" when the document reads
  };
  const Case cases[] = {
      {R"({"a": ["s", "d", [["l", "u"]], {"p": ["pd"]}, true, ["r"]]})", ""},
      {R"({"a": ["s", "d", null, {}, false, null]})", ""},
      // Ends early: properties and deprecated default, the first other missing
      // member is named by its 0-based position.
      {R"({"a": ["s", "d", null]})", "invalid length 5, expected struct Entry with 6 elements at line 1 column 22"},
      {R"({"a": ["s", "d", null, {}]})", "invalid length 5, expected struct Entry with 6 elements at line 1 column 26"},
      {R"({"a": ["s"]})", "invalid length 1, expected struct Entry with 6 elements at line 1 column 11"},
      {R"({"a": []})", "invalid length 0, expected struct Entry with 6 elements at line 1 column 8"},
      // Longer than the record: the number of values given.
      {R"({"a": ["s", "d", null, {}, false, null, 1, 2]})",
       "invalid length 8, expected struct Entry with 6 elements at line 1 column 45"},
      {R"({"a": {"links": [["l"]]}})",
       "invalid length 1, expected struct UrlReference with 2 elements at line 1 column 22"},
      {R"({"a": {"links": [["l", "u", "x"]]}})",
       "invalid length 3, expected struct UrlReference with 2 elements at line 1 column 32"},
      {R"({"a": {"properties": {"p": []}}})",
       "invalid length 0, expected struct FieldMetadata with 1 element at line 1 column 29"},
      {R"({"a": {"properties": {"p": [null]}}})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;

  std::string error;
  // A positional entry with a null description and with nested link and property arrays checks
  // that every value lands in its own field.
  auto doc = read_document(R"({"a": ["s", null, [["l", "u"]], {"p": ["pd"]}, true, ["r"]]})", &error);
  ASSERT_EQ(error, "");
  const Entry& a = doc.at("a");
  EXPECT_EQ(a.summary, "s");
  EXPECT_EQ(a.description, std::nullopt);
  EXPECT_EQ((*a.links)[0].label, "l");
  EXPECT_EQ(a.properties.at("p"), "pd");
  EXPECT_TRUE(a.deprecated);
  EXPECT_EQ(a.replacements, std::vector<std::string>{"r"});
}

// An empty second text leaves the record without an array form, so an array fails as a wrong type
// rather than as a wrong length.
TEST(JsonTypedRecords, RecordWithoutPositionalFormRefusesArrays) {
  static constexpr JsonMemberSpec members[] = {{"type", JsonMemberRule::Optional}};
  constexpr JsonRecordSpec spec{"struct GeoJsonGeometry", "", members};
  auto failure = read_json_document(R"(["Polygon"])", [&](JsonReader& r) {
    read_json_record(r, spec, [](std::size_t, JsonReader& rr) { rr.skip_value(); });
  });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->text(), "invalid type: sequence, expected struct GeoJsonGeometry at line 1 column 1");
}

// The optional second callback receives members the spec does not list, here kept with read_value.
// Unknown keys may repeat without error, and insert_or_assign keeps the last bbox, 3.
TEST(JsonTypedRecords, UnknownMembersCanBeKept) {
  static constexpr JsonMemberSpec members[] = {{"type", JsonMemberRule::Optional}};
  constexpr JsonRecordSpec spec{"struct Feature", "", members};
  JsonObject unknown;
  std::optional<std::string> type;
  auto failure = read_json_document(R"({"bbox": [1, 2], "type": "Feature", "bbox": 3, "id": null})",
                                    [&](JsonReader& r) {
                                      read_json_record(
                                          r, spec,
                                          [&](std::size_t, JsonReader& rr) {
                                            type = rr.read_optional_string();
                                          },
                                          [&](std::string_view key, JsonReader& rr) {
                                            unknown.insert_or_assign(std::string(key),
                                                                     rr.read_value());
                                          });
                                    });
  // The streamed text is built only when the assertion fails, which is exactly when failure holds
  // a value.
  ASSERT_FALSE(failure.has_value()) << failure->text();
  EXPECT_EQ(type, "Feature");
  ASSERT_EQ(unknown.size(), 2u);
  EXPECT_EQ(unknown.at("bbox"), JsonValue(3));
  EXPECT_TRUE(unknown.at("id").is_null());
}

// The field named is the first absent one in member order, not text order. With commit and ref
// present, repository is named. notes is Defaulted, so its absence never fails, and the
// three-value array needs no fourth value.
TEST(JsonTypedRecords, RequiredMembersReportTheFirstMissingInDeclarationOrder) {
  static constexpr JsonMemberSpec members[] = {
      {"repository", JsonMemberRule::Required}, {"ref", JsonMemberRule::Required},
      {"commit", JsonMemberRule::Required},     {"notes", JsonMemberRule::Defaulted},
  };
  constexpr JsonRecordSpec spec{"struct SpecRevision", "struct SpecRevision with 3 elements",
                                members};
  auto read = [&](std::string_view text) {
    auto failure = read_json_document(text, [&](JsonReader& r) {
      read_json_record(r, spec, [](std::size_t, JsonReader& rr) { rr.skip_value(); });
    });
    return failure ? failure->text() : std::string();
  };
  EXPECT_EQ(read(R"({"commit": "c", "ref": "r"})"), "missing field `repository` at line 1 column 27");
  EXPECT_EQ(read(R"({"repository": "o/n", "notes": 1})"), "missing field `ref` at line 1 column 33");
  EXPECT_EQ(read(R"({"repository": "o/n", "ref": "r", "commit": "c"})"), "");
  EXPECT_EQ(read(R"(["o/n", "r", "c"])"), "");
  EXPECT_EQ(read(R"(["o/n", "r"])"),
            "invalid length 2, expected struct SpecRevision with 3 elements at line 1 column 12");
  EXPECT_EQ(read(R"(null)"), "invalid type: null, expected struct SpecRevision at line 1 column 1");
}

}  // namespace
}  // namespace orvel
