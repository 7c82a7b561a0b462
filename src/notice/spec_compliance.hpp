#pragma once

// The specification-compliance document carried inside the library: which
// revision of the GTFS Schedule reference the validator implements, which
// release of an outside reference validator it was compared with, and the
// differences from both that are acknowledged. Two one-line labels derived
// from it go into every report.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

struct SpecRevision {
  std::string repository;
  std::string ref;
  std::string commit;
  std::string committed_at;
  std::vector<std::string> spec_paths;
};

struct CanonicalBaseline {
  std::string repository;
  std::string version;
  std::string published_at;
  std::string rules_asset;
};

// File (or enumeration) name -> list of column names (or values).
using SpecNameLists = std::map<std::string, std::vector<std::string>, std::less<>>;

struct Acknowledged {
  std::vector<std::string> spec_files_not_supported;
  SpecNameLists spec_fields_not_supported;
  SpecNameLists fields_not_in_spec;
  SpecNameLists required_mismatches;
  SpecNameLists enum_values_not_supported;
  SpecNameLists enum_values_not_in_spec;
  std::vector<std::string> canonical_notices_not_implemented;
  std::vector<std::string> notices_not_in_canonical;
};

struct SpecCompliance {
  SpecRevision spec_revision;
  CanonicalBaseline canonical_baseline;
  Acknowledged acknowledged;
  std::string updated_at;
};

// The embedded document, exactly as stored.
std::string_view spec_compliance_text() noexcept;

// Reads a document; any error gives none (the error itself is dropped).
std::optional<SpecCompliance> parse_spec_compliance(std::string_view text);

// The embedded document, read on the first call of the process; later calls
// return the same value.
const std::optional<SpecCompliance>& spec_compliance();

// "{repository}@{commit}" of the revision and "{repository}@{version}" of the
// baseline, or "unknown" when the document is absent.
struct SpecLabels {
  std::string spec_revision;
  std::string canonical_baseline;
};
SpecLabels spec_labels(const std::optional<SpecCompliance>& document);

// The two labels of the embedded document, each computed on its first
// request and the same text afterwards, from every thread.
const std::string& spec_revision_label();
const std::string& canonical_baseline_label();

}  // namespace orvel
