/*
 * Checks how field type texts parse into schema JSON, and how notice descriptors join with
 * metadata JSON into the notice schema map. parse_field_type trims whitespace and recognizes the
 * lowercase form array<item,min,max>; field_type_to_json renders the result. Compact text lets
 * each result be compared as a single string. build_notice_schema_map keeps only the codes in the
 * descriptor table and adds metadata where a code has it. The second test spot-checks the map
 * built from the embedded schema.
 */
#include "notice/notice_schema.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json.hpp"

namespace {

using orvel::FieldTypeSchema;
using orvel::JsonLayout;
using orvel::JsonValue;
using orvel::parse_field_type;

// Compact layout gives one line with no spaces; the expected strings show object keys in sorted
// order.
std::string compact(const JsonValue& v) { return orvel::json_to_text(v, JsonLayout::Compact); }

// Whitespace is trimmed from both ends, including the no-break and ideographic spaces. The word
// array is matched case-sensitively and needs a closing '>'; otherwise the whole text becomes a
// plain type, and the empty text gives type "".
TEST(ParseFieldType, Forms) {
  struct Case {
    const char* text;
    const char* json;
  };
  // Blank parts are skipped, the first remaining part is the item type, and later parts are
  // counts. One count sets both min and max (2 gives 2/2), two counts set min then max, and a
  // third is ignored. Counts that are invalid are dropped but keep their position, so x,7 sets
  // only max 7. A leading + is accepted, as is 4294967295, while 4294967296, -2 and 0x2 are
  // rejected. Splitting at the first comma makes a nested array's item type "array<number".
  const Case cases[] = {
      {"array<number,2>", R"({"contains":{"type":"number"},"max_items":2,"min_items":2,"type":"array"})"},
      {" string ", R"({"type":"string"})"},
      {"\u00a0integer\u3000", R"({"type":"integer"})"},
      {"array<>", R"({"type":"array"})"},
      {"array<number>", R"({"contains":{"type":"number"},"type":"array"})"},
      {"array<number, 1, 5>",
       R"({"contains":{"type":"number"},"max_items":5,"min_items":1,"type":"array"})"},
      {"array<number,1,5,9>",
       R"({"contains":{"type":"number"},"max_items":5,"min_items":1,"type":"array"})"},
      {"array<number,x>", R"({"contains":{"type":"number"},"type":"array"})"},
      {"array<number,-2>", R"({"contains":{"type":"number"},"type":"array"})"},
      {"array<number,+3>", R"({"contains":{"type":"number"},"max_items":3,"min_items":3,"type":"array"})"},
      {"array<number,0x2>", R"({"contains":{"type":"number"},"type":"array"})"},
      {"array<number,4294967295>",
       R"({"contains":{"type":"number"},"max_items":4294967295,"min_items":4294967295,"type":"array"})"},
      {"array<number,4294967296>", R"({"contains":{"type":"number"},"type":"array"})"},
      {"array<number,x,7>", R"({"contains":{"type":"number"},"max_items":7,"type":"array"})"},
      {"array<, ,number,,2>",
       R"({"contains":{"type":"number"},"max_items":2,"min_items":2,"type":"array"})"},
      {"array<array<number,2>>", R"({"contains":{"type":"array<number"},"type":"array"})"},
      {"Array<number,2>", R"({"type":"Array<number,2>"})"},
      {"ARRAY<number>", R"({"type":"ARRAY<number>"})"},
      {"array<number", R"({"type":"array<number"})"},
      {"", R"({"type":""})"},
  };
  // Streaming the input text makes a failure name the case.
  for (const Case& c : cases) {
    EXPECT_EQ(compact(orvel::field_type_to_json(parse_field_type(c.text))), c.json) << c.text;
  }
}

// Returns null when v is not an object or lacks the key, so absent members can be checked against
// nullptr.
const JsonValue* member(const JsonValue& v, std::string_view key) {
  const auto* o = v.if_object();
  if (o == nullptr) return nullptr;
  const auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

// Lists an object's keys in its iteration order, which the expectations treat as sorted; a
// non-object gives an empty list.
std::vector<std::string> keys(const JsonValue& v) {
  std::vector<std::string> out;
  if (const auto* o = v.if_object()) {
    for (const auto& [k, _] : *o) out.push_back(k);
  }
  return out;
}

// The join keeps every descriptor code (three here) and drops metadata-only codes such as
// not_in_table. A descriptor field takes its description from metadata when one exists, and
// metadata property a, which has no descriptor, is left out.
TEST(NoticeSchemaMap, OneSidedJoinOnTestData) {
  const orvel::NoticeFieldDescriptor fields[] = {{"b", "integer"}, {"c", "array<number,2>"}};
  // Each row gives a code, its field descriptors and a severity level, which is printed as
  // severityLevel. second and third list no fields, so they render an empty properties object.
  const orvel::NoticeDescriptor table[] = {
      {"first", fields, 2},
      {"second", {}, 0},
      {"third", {}, 7},
  };
  auto meta = orvel::read_notice_metadata(R"({
    "first": {"shortSummary": "s", "properties": {"a": {"description": "only in metadata"},
                                                  "b": {"description": "bee"}}},
    "second": {"references": {"fileReferences": [], "bestPracticesFileReferences": [],
                              "sectionReferences": [], "urlReferences": []},
               "deprecated": true, "deprecationVersion": "1"},
    "third": {"references": {"fileReferences": ["x.txt"], "bestPracticesFileReferences": [],
                             "sectionReferences": [], "urlReferences": []}},
    "not_in_table": {}
  })");
  // The result converts to bool and is unwrapped with value(); ASSERT stops the test before
  // value() is called on a failed parse.
  ASSERT_TRUE(meta);
  const auto map = orvel::build_notice_schema_map(table, meta.value());
  ASSERT_EQ(map.size(), 3u);
  const JsonValue json = orvel::notice_schema_map_to_json(map);
  EXPECT_EQ(keys(json), (std::vector<std::string>{"first", "second", "third"}));

  // Each schema gets its code, type object, deprecated defaulting to false and the metadata's
  // shortSummary. Each property merges its type JSON with fieldName and any description.
  EXPECT_EQ(compact(*member(json, "first")),
            R"({"code":"first","deprecated":false,"properties":{)"
            R"("b":{"description":"bee","fieldName":"b","type":"integer"},)"
            R"("c":{"contains":{"type":"number"},"fieldName":"c","max_items":2,"min_items":2,"type":"array"}},)"
            R"("severityLevel":"ERROR","shortSummary":"s","type":"object"})");
  // References whose four lists are all empty count as none.
  EXPECT_EQ(compact(*member(json, "second")),
            R"({"code":"second","deprecated":true,"deprecationVersion":"1","properties":{},)"
            R"("severityLevel":"INFO","type":"object"})");
  // Any level other than 0 and 1 reads as ERROR; present references keep all four lists.
  EXPECT_EQ(compact(*member(json, "third")),
            R"({"code":"third","deprecated":false,"properties":{},"references":{)"
            R"("bestPracticesFileReferences":[],"fileReferences":["x.txt"],"sectionReferences":[],)"
            R"("urlReferences":[]},"severityLevel":"ERROR","type":"object"})");
}

// Spot values of the map built from the embedded table and metadata. The exact counts here pin the
// embedded data, so adding or changing a notice kind or property must update them.
TEST(NoticeSchemaMap, EmbeddedSchemaSpotValues) {
  const JsonValue json = orvel::notice_schema_map_to_json(orvel::build_notice_schema_map());
  const auto codes = keys(json);
  ASSERT_EQ(codes.size(), 191u);
  EXPECT_EQ(codes.front(), "agency_phone_invalid");
  EXPECT_EQ(codes.back(), "wrong_parent_location_type");

  const JsonValue& required = *member(json, "missing_required_field");
  EXPECT_EQ(*member(required, "severityLevel"), JsonValue("ERROR"));
  EXPECT_EQ(*member(required, "type"), JsonValue("object"));
  EXPECT_EQ(*member(required, "deprecated"), JsonValue(false));
  const JsonValue& props = *member(required, "properties");
  EXPECT_EQ(keys(props), (std::vector<std::string>{"csvRowNumber", "fieldName", "filename"}));
  for (const auto& name : keys(props)) {
    const JsonValue& p = *member(props, name);
    EXPECT_EQ(*member(p, "fieldName"), JsonValue(name));
    // Every property of missing_required_field has a description, whereas agency_phone_invalid's
    // properties have none; descriptions come only from metadata.
    EXPECT_NE(member(p, "description"), nullptr) << name;
  }
  EXPECT_EQ(*member(*member(props, "csvRowNumber"), "type"), JsonValue("integer"));

  const JsonValue& matches = *member(json, "stop_has_too_many_matches_for_shape");
  EXPECT_EQ(*member(matches, "severityLevel"), JsonValue("WARNING"));
  const JsonValue& match = *member(*member(matches, "properties"), "match");
  // An array-typed property places contains, max_items and min_items beside fieldName and
  // description in one flat object.
  EXPECT_EQ(keys(match), (std::vector<std::string>{"contains", "description", "fieldName",
                                                   "max_items", "min_items", "type"}));
  EXPECT_EQ(compact(*member(match, "contains")), R"({"type":"number"})");

  // A code whose descriptor lists no fields still renders an empty properties object rather than
  // omitting the key.
  EXPECT_EQ(compact(*member(*member(json, "decreasing_shape_distance"), "properties")), "{}");
  for (const auto& [name, p] : *member(*member(json, "agency_phone_invalid"), "properties")->if_object()) {
    EXPECT_EQ(member(p, "description"), nullptr) << name;
  }

  // unused_parent_station is deprecated, with a reason, a version and a one-code replacement list.
  // replacementNoticeCodes is absent for missing_recommended_column, and
  // fare_transfer_rule_missing_transfer_count has no entry in the map at all.
  const JsonValue& unused_parent = *member(json, "unused_parent_station");
  EXPECT_EQ(*member(unused_parent, "deprecated"), JsonValue(true));
  EXPECT_NE(member(unused_parent, "deprecationReason"), nullptr);
  EXPECT_EQ(*member(unused_parent, "deprecationVersion"), JsonValue("7.0.0"));
  EXPECT_EQ(compact(*member(unused_parent, "replacementNoticeCodes")), R"(["unused_station"])");
  EXPECT_EQ(member(*member(json, "missing_recommended_column"), "replacementNoticeCodes"), nullptr);
  EXPECT_EQ(member(json, "fare_transfer_rule_missing_transfer_count"), nullptr);

  // Counts the codes without references and the deprecated codes, and sums the properties. Every
  // code must have a shortSummary and a description, and any references present must list all four
  // reference arrays.
  int without_references = 0;
  int deprecated = 0;
  std::size_t properties = 0;
  for (const auto& code : codes) {
    const JsonValue& schema = *member(json, code);
    const JsonValue* refs = member(schema, "references");
    if (refs == nullptr) {
      ++without_references;
    } else {
      EXPECT_EQ(keys(*refs), (std::vector<std::string>{"bestPracticesFileReferences", "fileReferences",
                                                       "sectionReferences", "urlReferences"}));
    }
    if (*member(schema, "deprecated") == JsonValue(true)) ++deprecated;
    properties += member(schema, "properties")->if_object()->size();
    EXPECT_NE(member(schema, "shortSummary"), nullptr) << code;
    EXPECT_NE(member(schema, "description"), nullptr) << code;
  }
  // A change to any kind's references, deprecation or fields moves one of these totals.
  EXPECT_EQ(without_references, 29);
  EXPECT_EQ(member(*member(json, "unknown_file"), "references"), nullptr);
  EXPECT_EQ(deprecated, 3);
  EXPECT_EQ(properties, 578u);
}

}  // namespace
