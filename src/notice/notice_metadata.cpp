/*
 * Turns the embedded notice metadata JSON into a NoticeMetadataMap through a set of spec-driven
 * readers. Each record type has a constant member table (name plus rule) paired with a
 * JsonRecordSpec. Its read_ function hands read_json_record a callback that switches on the
 * member's index in that table to fill one struct field. read_notice_metadata walks the top-level
 * map and calls read_notice for each code, which descends into read_references, read_url_reference
 * and read_field. parse_notice_metadata turns a reading error into an exception, and
 * notice_metadata keeps the parsed embedded text for the whole process.
 */
#include "notice/notice_metadata.hpp"

#include <array>
#include <stdexcept>
#include <utility>

#include "notice/embedded_documents.hpp"
#include "util/no_destructor.hpp"

namespace orvel {

namespace {

// Index 0 is label and index 1 is url; read_url_reference depends on that order.
constexpr std::array<JsonMemberSpec, 2> kUrlReferenceMembers = {{
    {"label", JsonMemberRule::Required},
    {"url", JsonMemberRule::Required},
}};
// The two texts are the record names handed to read_json_record, the longer one also giving the
// member count, which must match the array above.
constexpr JsonRecordSpec kUrlReferenceSpec{"struct UrlReference",
                                           "struct UrlReference with 2 elements",
                                           kUrlReferenceMembers};

// Indexes 0 to 3 line up with the cases of read_references; urlReferences, the last, falls to its
// default branch.
constexpr std::array<JsonMemberSpec, 4> kReferencesMembers = {{
    {"fileReferences", JsonMemberRule::Required},
    {"bestPracticesFileReferences", JsonMemberRule::Required},
    {"sectionReferences", JsonMemberRule::Required},
    {"urlReferences", JsonMemberRule::Required},
}};
constexpr JsonRecordSpec kReferencesSpec{"struct ReferencesSchema",
                                         "struct ReferencesSchema with 4 elements",
                                         kReferencesMembers};

constexpr std::array<JsonMemberSpec, 1> kFieldMembers = {{
    {"description", JsonMemberRule::Optional},
}};
constexpr JsonRecordSpec kFieldSpec{"struct FieldMetadata", "struct FieldMetadata with 1 element",
                                    kFieldMembers};

// Declaration order, which is also the order of the positional form.
constexpr std::array<JsonMemberSpec, 8> kNoticeMembers = {{
    {"shortSummary", JsonMemberRule::Optional},
    {"description", JsonMemberRule::Optional},
    {"references", JsonMemberRule::Optional},
    {"properties", JsonMemberRule::Defaulted},
    {"deprecated", JsonMemberRule::Defaulted},
    {"deprecationReason", JsonMemberRule::Optional},
    {"deprecationVersion", JsonMemberRule::Optional},
    {"replacementNoticeCodes", JsonMemberRule::Optional},
}};
constexpr JsonRecordSpec kNoticeSpec{"struct NoticeMetadata",
                                     "struct NoticeMetadata with 8 elements", kNoticeMembers};

// Every index other than 0 is taken as url, which holds only while the spec has exactly two
// members.
UrlReference read_url_reference(JsonReader& r) {
  UrlReference ref;
  read_json_record(r, kUrlReferenceSpec, [&](std::size_t index, JsonReader& reader) {
    if (index == 0) {
      ref.label = reader.read_string();
    } else {
      ref.url = reader.read_string();
    }
  });
  return ref;
}

ReferencesSchema read_references(JsonReader& r) {
  ReferencesSchema refs;
  read_json_record(r, kReferencesSpec, [&](std::size_t index, JsonReader& reader) {
    switch (index) {
      case 0: refs.file_references = reader.read_string_list(); break;
      case 1: refs.best_practices_file_references = reader.read_string_list(); break;
      case 2: refs.section_references = reader.read_string_list(); break;
      default:
        // Clearing first leaves the list holding only the elements of the value read here, never a
        // mix with an earlier fill.
        refs.url_references.clear();
        // Each array element must read as a full UrlReference record.
        read_json_sequence(reader, [&](JsonReader& element) {
          refs.url_references.push_back(read_url_reference(element));
        });
        break;
    }
  });
  return refs;
}

FieldMetadata read_field(JsonReader& r) {
  FieldMetadata field;
  // The index is ignored because the spec has a single member.
  read_json_record(r, kFieldSpec, [&](std::size_t, JsonReader& reader) {
    field.description = reader.read_optional_string();
  });
  return field;
}

NoticeMetadata read_notice(JsonReader& r) {
  // Fields start at their struct defaults, so a member the callback never reaches keeps an empty
  // optional, an empty properties map or deprecated false.
  NoticeMetadata meta;
  read_json_record(r, kNoticeSpec, [&](std::size_t index, JsonReader& reader) {
    switch (index) {
      case 0: meta.short_summary = reader.read_optional_string(); break;
      case 1: meta.description = reader.read_optional_string(); break;
      case 2:
        // A JSON null resets the optional, while any other value must read as a ReferencesSchema
        // record.
        if (reader.consume_null()) {
          meta.references.reset();
        } else {
          meta.references = read_references(reader);
        }
        break;
      case 3:
        // Clearing, then inserting per key, leaves only this value's entries; insert_or_assign
        // makes a key repeated inside the object keep its last FieldMetadata.
        meta.properties.clear();
        read_json_map(reader, [&](std::string name, JsonReader& value) {
          meta.properties.insert_or_assign(std::move(name), read_field(value));
        });
        break;
      case 4: meta.deprecated = reader.read_bool(); break;
      case 5: meta.deprecation_reason = reader.read_optional_string(); break;
      case 6: meta.deprecation_version = reader.read_optional_string(); break;
      // Index 7, replacementNoticeCodes: null resets the optional, otherwise a string list is
      // stored, so an empty JSON array stays distinct from null.
      default:
        if (reader.consume_null()) {
          meta.replacement_notice_codes.reset();
        } else {
          meta.replacement_notice_codes = reader.read_string_list();
        }
        break;
    }
  });
  return meta;
}

}  // namespace

JsonResult<NoticeMetadataMap> read_notice_metadata(std::string_view text) {
  NoticeMetadataMap map;
  auto error = read_json_document(text, [&](JsonReader& r) {
    read_json_map(r, [&](std::string code, JsonReader& value) {
      // A code given twice keeps its later entry.
      map.insert_or_assign(std::move(code), read_notice(value));
    });
  });
  // On error the partly filled map is dropped and only the error is returned.
  if (error) return std::move(*error);
  return map;
}

NoticeMetadataMap parse_notice_metadata(std::string_view text) {
  auto result = read_notice_metadata(text);
  if (!result) {
    // The message is a fixed prefix followed by the reader's error text.
    throw std::runtime_error("bundled notice metadata must be valid JSON: " +
                             result.error().text());
  }
  return std::move(result).value();
}

const NoticeMetadataMap& notice_metadata() {
  // A function-local static: one caller parses while concurrent first callers
  // wait; an exception leaves it unset so that the next call tries again.
  // Never destroyed: validations still running at exit may read it.
  static const NoDestructor<NoticeMetadataMap> map(parse_notice_metadata(notice_metadata_text()));
  // Callers get a reference into the never-destroyed object, valid for the rest of the process.
  return *map;
}

std::string_view notice_metadata_text() noexcept {
  // The view spans the stored byte count rather than scanning for a terminator.
  return std::string_view(embedded::notice_metadata_json, embedded::notice_metadata_json_size);
}

}  // namespace orvel
