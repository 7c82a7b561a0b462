/*
 * Turns the JSON document embedded in the library into a SpecCompliance value and derives the two
 * report labels from it. Each nested record is read by a function that pairs a constant member
 * spec with a switch on the member's index, and parse_spec_compliance drives these from the top
 * record down. The parsed result and both labels live in function-local statics that are built on
 * first use and never destroyed. Because each label pulls in the document, the first label request
 * may also be the call that parses it.
 */
#include "notice/spec_compliance.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "notice/embedded_documents.hpp"
#include "util/json.hpp"
#include "util/no_destructor.hpp"

namespace orvel {

namespace {

// The index passed to each record callback is a member's position in its array, so this order must
// match the switch in parse_spec_compliance; the last entry is taken by the default case there.
constexpr std::array<JsonMemberSpec, 4> kTopMembers = {{
    {"specRevision", JsonMemberRule::Required},
    {"canonicalBaseline", JsonMemberRule::Required},
    {"acknowledged", JsonMemberRule::Defaulted},
    {"updatedAt", JsonMemberRule::Defaulted},
}};
// The top level is an object only; it has no positional form.
constexpr JsonRecordSpec kTopSpec{"struct SpecCompliance", "", kTopMembers};

// All five members are Required. spec_paths, the last, is read by the default case in
// read_revision.
constexpr std::array<JsonMemberSpec, 5> kRevisionMembers = {{
    {"repository", JsonMemberRule::Required},
    {"ref", JsonMemberRule::Required},
    {"commit", JsonMemberRule::Required},
    {"committedAt", JsonMemberRule::Required},
    {"specPaths", JsonMemberRule::Required},
}};
constexpr JsonRecordSpec kRevisionSpec{"struct SpecRevision", "struct SpecRevision with 5 elements",
                                       kRevisionMembers};

constexpr std::array<JsonMemberSpec, 4> kBaselineMembers = {{
    {"repository", JsonMemberRule::Required},
    {"version", JsonMemberRule::Required},
    {"publishedAt", JsonMemberRule::Required},
    {"rulesAsset", JsonMemberRule::Required},
}};
constexpr JsonRecordSpec kBaselineSpec{"struct CanonicalBaseline",
                                       "struct CanonicalBaseline with 4 elements", kBaselineMembers};

// Every member is Defaulted, so an acknowledged object may leave out any list. A list left out
// stays empty, because only the callback fills the fields.
constexpr std::array<JsonMemberSpec, 8> kAcknowledgedMembers = {{
    {"specFilesNotSupported", JsonMemberRule::Defaulted},
    {"specFieldsNotSupported", JsonMemberRule::Defaulted},
    {"fieldsNotInSpec", JsonMemberRule::Defaulted},
    {"requiredMismatches", JsonMemberRule::Defaulted},
    {"enumValuesNotSupported", JsonMemberRule::Defaulted},
    {"enumValuesNotInSpec", JsonMemberRule::Defaulted},
    {"canonicalNoticesNotImplemented", JsonMemberRule::Defaulted},
    {"noticesNotInCanonical", JsonMemberRule::Defaulted},
}};
constexpr JsonRecordSpec kAcknowledgedSpec{"struct Acknowledged",
                                           "struct Acknowledged with 8 elements",
                                           kAcknowledgedMembers};

// Reads an object whose values are string lists, keyed by member name. The map sorts the names, so
// the document's member order is not kept.
SpecNameLists read_name_lists(JsonReader& r) {
  SpecNameLists out;
  read_json_map(r, [&](std::string name, JsonReader& value) {
    // A name given twice keeps its later list.
    out.insert_or_assign(std::move(name), value.read_string_list());
  });
  return out;
}

SpecRevision read_revision(JsonReader& r) {
  SpecRevision rev;
  // To add a member, extend kRevisionMembers and this switch together. A new index without its own
  // case would fall into default and overwrite spec_paths.
  read_json_record(r, kRevisionSpec, [&](std::size_t index, JsonReader& reader) {
    switch (index) {
      case 0: rev.repository = reader.read_string(); break;
      case 1: rev.ref = reader.read_string(); break;
      case 2: rev.commit = reader.read_string(); break;
      case 3: rev.committed_at = reader.read_string(); break;
      default: rev.spec_paths = reader.read_string_list(); break;
    }
  });
  return rev;
}

CanonicalBaseline read_baseline(JsonReader& r) {
  CanonicalBaseline base;
  read_json_record(r, kBaselineSpec, [&](std::size_t index, JsonReader& reader) {
    switch (index) {
      case 0: base.repository = reader.read_string(); break;
      case 1: base.version = reader.read_string(); break;
      case 2: base.published_at = reader.read_string(); break;
      default: base.rules_asset = reader.read_string(); break;
    }
  });
  return base;
}

Acknowledged read_acknowledged(JsonReader& r) {
  Acknowledged ack;
  // Indices 1 to 5 are objects of named lists and go through read_name_lists; 0, 6 and 7 are plain
  // string lists.
  read_json_record(r, kAcknowledgedSpec, [&](std::size_t index, JsonReader& reader) {
    switch (index) {
      case 0: ack.spec_files_not_supported = reader.read_string_list(); break;
      case 1: ack.spec_fields_not_supported = read_name_lists(reader); break;
      case 2: ack.fields_not_in_spec = read_name_lists(reader); break;
      case 3: ack.required_mismatches = read_name_lists(reader); break;
      case 4: ack.enum_values_not_supported = read_name_lists(reader); break;
      case 5: ack.enum_values_not_in_spec = read_name_lists(reader); break;
      case 6: ack.canonical_notices_not_implemented = reader.read_string_list(); break;
      default: ack.notices_not_in_canonical = reader.read_string_list(); break;
    }
  });
  return ack;
}

}  // namespace

std::string_view spec_compliance_text() noexcept {
  return std::string_view(embedded::spec_compliance_json, embedded::spec_compliance_json_size);
}

std::optional<SpecCompliance> parse_spec_compliance(std::string_view text) {
  SpecCompliance doc;
  const auto error = read_json_document(text, [&](JsonReader& r) {
    read_json_record(r, kTopSpec, [&](std::size_t index, JsonReader& reader) {
      switch (index) {
        case 0: doc.spec_revision = read_revision(reader); break;
        case 1: doc.canonical_baseline = read_baseline(reader); break;
        case 2: doc.acknowledged = read_acknowledged(reader); break;
        default: doc.updated_at = reader.read_string(); break;
      }
    });
  });
  // Any error throws away the partly filled doc, so callers get either a whole document or none.
  if (error) return std::nullopt;
  return doc;
}

// The document and its labels are never destroyed: reports built while the
// process exits may still read them.
const std::optional<SpecCompliance>& spec_compliance() {
  // A function-local static is initialised once, even under concurrent first calls. A failed parse
  // is cached as well, as an empty optional, and is never retried.
  static const NoDestructor<std::optional<SpecCompliance>> document(
      parse_spec_compliance(spec_compliance_text()));
  return *document;
}

SpecLabels spec_labels(const std::optional<SpecCompliance>& document) {
  // An absent document gives "unknown" for both labels. Otherwise a revision with repository
  // "owner/spec" and commit "abc123" gives "owner/spec@abc123".
  if (!document) return SpecLabels{"unknown", "unknown"};
  return SpecLabels{
      fmt::format("{}@{}", document->spec_revision.repository, document->spec_revision.commit),
      fmt::format("{}@{}", document->canonical_baseline.repository,
                  document->canonical_baseline.version),
  };
}

// Each label's initialiser may start the document's, never the reverse.
const std::string& spec_revision_label() {
  // The label is copied out of a temporary SpecLabels; the baseline label that spec_labels also
  // builds is thrown away here.
  static const NoDestructor<std::string> label(spec_labels(spec_compliance()).spec_revision);
  return *label;
}

const std::string& canonical_baseline_label() {
  static const NoDestructor<std::string> label(spec_labels(spec_compliance()).canonical_baseline);
  return *label;
}

}  // namespace orvel
