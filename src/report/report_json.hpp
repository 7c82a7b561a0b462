// The JSON report document and its writer.
//
// The document is written in one pass into a byte buffer, members in a fixed
// order (never sorted, except inside JsonValue objects), with the value rules
// and the two-space layout of the shared JSON writer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "notice/notice_container.hpp"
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

// The document of `summary` and the notices of `notices` (grouped as
// build_notices_section does), the same bytes as above, with each sample
// rendered only while it is written: the report holds the notices' values
// once, in its text. The document is written twice, first only to learn its
// size, so that the text is allocated once at its exact size instead of
// growing by doubling.
std::string report_json_text(const std::optional<ReportSummary>& summary,
                             const NoticeContainer& notices);

}  // namespace orvel
