#pragma once

// The notice schema: for every code of the notice descriptor table, a
// JSON-schema-like description built from the descriptor (severity, context
// fields and their types) joined with the embedded notice metadata (texts,
// references, deprecation data). Built afresh on every request.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notice/notice_descriptors.hpp"
#include "notice/notice_metadata.hpp"
#include "util/json_value.hpp"

namespace orvel {

// A type text read as a type: "array<number,2>" is an array of numbers with
// exactly two items; any other text is a plain type name.
struct FieldTypeSchema {
  std::string type;
  std::unique_ptr<FieldTypeSchema> contains;
  std::optional<std::uint32_t> min_items;
  std::optional<std::uint32_t> max_items;
};

struct NoticePropertySchema {
  FieldTypeSchema type;
  std::string field_name;
  std::optional<std::string> description;
};

struct NoticeSchema {
  std::string code;
  std::uint64_t severity_level = 0;  // 0 INFO, 1 WARNING, 2 ERROR
  std::string type = "object";
  std::optional<std::string> short_summary;
  std::optional<std::string> description;
  std::optional<ReferencesSchema> references;
  std::map<std::string, NoticePropertySchema, std::less<>> properties;
  bool deprecated = false;
  std::optional<std::string> deprecation_reason;
  std::optional<std::string> deprecation_version;
  std::optional<std::vector<std::string>> replacement_notice_codes;
};

// Code -> schema, in ascending byte order of the code.
using NoticeSchemaMap = std::map<std::string, NoticeSchema, std::less<>>;

// Reads a descriptor type text. Never fails: a text that is not an array type
// is kept (trimmed) as the type name, and a bound that does not read as an
// unsigned 32-bit decimal number is left out.
FieldTypeSchema parse_field_type(std::string_view text);

// Joins `descriptors` with `metadata`: one schema per descriptor, whose
// properties are exactly the descriptor's fields.
NoticeSchemaMap build_notice_schema_map(std::span<const NoticeDescriptor> descriptors,
                                        const NoticeMetadataMap& metadata);

// The schema map of the static descriptor table and the embedded metadata.
// The metadata is parsed on the first call of the process (and throws if it
// cannot be read); the map itself is new on every call.
NoticeSchemaMap build_notice_schema_map();

// The JSON forms: objects whose keys are written in ascending byte order,
// optional members left out.
JsonValue field_type_to_json(const FieldTypeSchema& type);
JsonValue notice_schema_to_json(const NoticeSchema& schema);
JsonValue notice_schema_map_to_json(const NoticeSchemaMap& map);

}  // namespace orvel
