// The JSON report document and its writer.
//
// The document is written in one pass into a byte buffer, members in a fixed
// order (never sorted, except inside JsonValue objects), with the value rules
// and the two-space layout of the shared JSON writer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/notices_section.hpp"
#include "report/summary.hpp"

namespace orvel {

struct ValidationReport {
  std::optional<ReportSummary> summary;
  std::vector<NoticeGroup> notices;
};

// Appends the document to `out`. No newline follows the final "}".
void write_report_json(const ValidationReport& report, std::string& out);

// The document as a new text.
std::string report_json_text(const ValidationReport& report);

}  // namespace orvel
