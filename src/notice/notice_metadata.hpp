#pragma once

// The notice metadata: a JSON document carried inside the library that
// describes every notice code for people (summaries, descriptions of the
// context fields, references to the GTFS documentation, deprecation data).
// It is parsed once per process, on first use, into an ordered map from code
// to NoticeMetadata; only the notice schema reads it.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace orvel {

struct UrlReference {
  std::string label;
  std::string url;
};

struct ReferencesSchema {
  std::vector<std::string> file_references;
  std::vector<std::string> best_practices_file_references;
  std::vector<std::string> section_references;
  std::vector<UrlReference> url_references;
};

struct FieldMetadata {
  std::optional<std::string> description;
};

struct NoticeMetadata {
  std::optional<std::string> short_summary;
  std::optional<std::string> description;
  std::optional<ReferencesSchema> references;
  std::map<std::string, FieldMetadata, std::less<>> properties;
  bool deprecated = false;
  std::optional<std::string> deprecation_reason;
  std::optional<std::string> deprecation_version;
  std::optional<std::vector<std::string>> replacement_notice_codes;
};

// Notice code -> metadata, in ascending byte order of the code.
using NoticeMetadataMap = std::map<std::string, NoticeMetadata, std::less<>>;

// The embedded document, exactly as stored (no terminating NUL counted).
std::string_view notice_metadata_text() noexcept;

// Reads a metadata document with the typed rules of the embedded one.
JsonResult<NoticeMetadataMap> read_notice_metadata(std::string_view text);

// As read_notice_metadata, but a reading error is an internal failure:
// throws std::runtime_error("bundled notice metadata must be valid JSON: "
// followed by the error text with its position).
NoticeMetadataMap parse_notice_metadata(std::string_view text);

// The parsed embedded document. The first call parses it; concurrent first
// callers wait for that parse, and later calls return the same map. When the
// parse throws, nothing is kept and the next call parses again.
const NoticeMetadataMap& notice_metadata();

}  // namespace orvel
