/*
 * Builds JSON-schema-like notice descriptions by joining each notice descriptor with its metadata
 * entry, then writes them as JSON values. parse_field_type turns a descriptor's type text into a
 * FieldTypeSchema, recursing for the element type of array<...> texts and reading size bounds with
 * read_bound. build_notice_schema_map takes severity and fields from the descriptor, and texts,
 * deprecation data and references from the metadata when the code has an entry. The *_to_json
 * functions walk the resulting structs, sharing put_type_members for element and property types
 * and writing optional members only when set.
 */
#include "notice/notice_schema.hpp"

#include <utility>

#include "model/unicode_trim.hpp"
#include "notice/notice.hpp"

namespace orvel {

namespace {

// An optional "+" followed by one or more ASCII digits whose value fits 32
// bits. Nothing else (no sign "-", no "0x", no spaces) reads.
std::optional<std::uint32_t> read_bound(std::string_view text) {
  // Examples: "+42" gives 42, "" and "+" give nothing, and "-1" and "0x10" fail on a non-digit.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after every digit keeps value at most 0xFFFFFFFF*10+9, well inside 64 bits;
    // "4294967295" reads, "4294967296" fails on its last digit.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Copies each text into a JSON string element, keeping their order.
JsonArray string_array(const std::vector<std::string>& texts) {
  JsonArray out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t);
  return out;
}

// Url references become objects with label and url, and the other three lists become string
// arrays; all four keys are written even when a list is empty.
JsonValue references_to_json(const ReferencesSchema& refs) {
  JsonArray urls;
  urls.reserve(refs.url_references.size());
  for (const UrlReference& u : refs.url_references) {
    JsonObject o;
    o.emplace("label", u.label);
    o.emplace("url", u.url);
    urls.emplace_back(std::move(o));
  }
  JsonObject o;
  o.emplace("bestPracticesFileReferences", string_array(refs.best_practices_file_references));
  o.emplace("fileReferences", string_array(refs.file_references));
  o.emplace("sectionReferences", string_array(refs.section_references));
  o.emplace("urlReferences", std::move(urls));
  return o;
}

// Shared by field_type_to_json and notice_schema_to_json; contains recurses through
// field_type_to_json so nested element types are written at any depth, bounds and contains only
// when set, type always.
void put_type_members(JsonObject& o, const FieldTypeSchema& type) {
  if (type.contains) o.emplace("contains", field_type_to_json(*type.contains));
  if (type.max_items) o.emplace("max_items", *type.max_items);
  if (type.min_items) o.emplace("min_items", *type.min_items);
  o.emplace("type", type.type);
}

// build_notice_schema_map uses this to drop a references record whose four lists are all empty.
bool has_any_reference(const ReferencesSchema& refs) {
  return !refs.file_references.empty() || !refs.best_practices_file_references.empty() ||
         !refs.section_references.empty() || !refs.url_references.empty();
}

}  // namespace

FieldTypeSchema parse_field_type(std::string_view text) {
  const std::string_view t = unicode_trim(text);
  FieldTypeSchema out;
  // The size floor of 7 (six for "array<" plus one for ">") keeps t.size() - 7 from underflowing
  // in the substr below.
  if (t.size() >= 7 && t.starts_with("array<") && t.ends_with('>')) {
    std::string_view inner = t.substr(6, t.size() - 7);
    std::vector<std::string_view> parts;
    while (true) {
      // Splits at every comma and skips blank pieces, so "array<number,,3>" yields the two parts
      // number and 3.
      const std::size_t comma = inner.find(',');
      const std::string_view piece = unicode_trim(inner.substr(0, comma));
      if (!piece.empty()) parts.push_back(piece);
      if (comma == std::string_view::npos) break;
      inner.remove_prefix(comma + 1);
    }
    out.type = "array";
    // Trace "array<number,2>": inner is "number,2", the parts are number and 2, contains becomes a
    // plain number type and both bounds become 2; "array<>" gives type array with no contains and
    // no bounds.
    if (!parts.empty()) {
      out.contains = std::make_unique<FieldTypeSchema>(parse_field_type(parts[0]));
    }
    if (parts.size() == 2) {
      if (const auto n = read_bound(parts[1])) {
        out.min_items = n;
        out.max_items = n;
      }
    } else if (parts.size() >= 3) {
      out.min_items = read_bound(parts[1]);
      out.max_items = read_bound(parts[2]);
    }
    return out;
  }
  // Any non-array text is kept trimmed as the type name, with no contains or bounds.
  out.type = std::string(t);
  return out;
}

NoticeSchemaMap build_notice_schema_map(std::span<const NoticeDescriptor> descriptors,
                                        const NoticeMetadataMap& metadata) {
  NoticeSchemaMap map;
  for (const NoticeDescriptor& d : descriptors) {
    NoticeSchema schema;
    schema.code = std::string(d.code);
    schema.severity_level = d.severity_level;
    // The lookup by the descriptor's code uses the transparent comparator; a code with no metadata
    // entry gets only code, severity, fields and the struct defaults.
    const auto meta_it = metadata.find(d.code);
    const NoticeMetadata* meta = meta_it == metadata.end() ? nullptr : &meta_it->second;
    for (const NoticeFieldDescriptor& f : d.fields) {
      NoticePropertySchema property;
      property.type = parse_field_type(f.type);
      property.field_name = std::string(f.name);
      if (meta != nullptr) {
        // Metadata properties naming no descriptor field are ignored, and a field absent from the
        // metadata gets no description.
        const auto p = meta->properties.find(f.name);
        if (p != meta->properties.end()) property.description = p->second.description;
      }
      // A field name given twice in one descriptor keeps its later entry.
      schema.properties.insert_or_assign(std::string(f.name), std::move(property));
    }
    if (meta != nullptr) {
      schema.short_summary = meta->short_summary;
      schema.description = meta->description;
      schema.deprecated = meta->deprecated;
      schema.deprecation_reason = meta->deprecation_reason;
      schema.deprecation_version = meta->deprecation_version;
      schema.replacement_notice_codes = meta->replacement_notice_codes;
      if (meta->references && has_any_reference(*meta->references)) {
        schema.references = meta->references;
      }
    }
    // A code repeated in the descriptors likewise keeps its last schema.
    map.insert_or_assign(schema.code, std::move(schema));
  }
  return map;
}

NoticeSchemaMap build_notice_schema_map() {
  return build_notice_schema_map(notice_descriptors(), notice_metadata());
}

JsonValue field_type_to_json(const FieldTypeSchema& type) {
  JsonObject o;
  put_type_members(o, type);
  return o;
}

JsonValue notice_schema_to_json(const NoticeSchema& schema) {
  JsonObject properties;
  for (const auto& [name, property] : schema.properties) {
    JsonObject p;
    put_type_members(p, property.type);
    if (property.description) p.emplace("description", *property.description);
    p.emplace("fieldName", property.field_name);
    properties.emplace(name, std::move(p));
  }
  JsonObject o;
  o.emplace("code", schema.code);
  // code, deprecated, properties, severityLevel and type are always written; every other member
  // only when present.
  o.emplace("deprecated", schema.deprecated);
  if (schema.deprecation_reason) o.emplace("deprecationReason", *schema.deprecation_reason);
  if (schema.deprecation_version) o.emplace("deprecationVersion", *schema.deprecation_version);
  if (schema.description) o.emplace("description", *schema.description);
  o.emplace("properties", std::move(properties));
  if (schema.references) o.emplace("references", references_to_json(*schema.references));
  if (schema.replacement_notice_codes) {
    o.emplace("replacementNoticeCodes", string_array(*schema.replacement_notice_codes));
  }
  // The numeric level is written as its text form.
  o.emplace("severityLevel", severity_level_text(schema.severity_level));
  if (schema.short_summary) o.emplace("shortSummary", *schema.short_summary);
  o.emplace("type", schema.type);
  return o;
}

JsonValue notice_schema_map_to_json(const NoticeSchemaMap& map) {
  JsonObject o;
  // Each schema is keyed by its code.
  for (const auto& [code, schema] : map) o.emplace(code, notice_schema_to_json(schema));
  return o;
}

}  // namespace orvel
