/*
 * Parses the bundled JSON table of notice descriptions into a NoticeMetadataMap keyed by notice
 * code. Each record kind has a constant spec that lists its member names and rules. A small reader
 * passes that spec to read_json_record and fills its struct from a callback that switches on the
 * member's position in the spec. The readers nest: one per notice, then its references and each
 * link inside them, and its properties, one entry per field. read_notice_metadata reports failure
 * as a value, parse_notice_metadata turns that into an exception, and notice_metadata parses the
 * embedded text once and caches it in a function-local static. The JSON text sits at the end of
 * the file and is reached only through notice_metadata_text.
 */
#include "core/notice_metadata.hpp"

#include <array>
#include <stdexcept>
#include <utility>

namespace orvel {

namespace {

// Members of one link record under urlReferences. The position in this array is the index that
// read_url_reference receives: that callback treats index 0 as label and every other index as url.
// Both members must therefore keep their places. Both are marked Required, and every link object
// in the bundled text has exactly these two keys.
constexpr std::array<JsonMemberSpec, 2> kUrlReferenceMembers = {{
    {"label", JsonMemberRule::Required},
    {"url", JsonMemberRule::Required},
}};
// The first string names the record and the second states its member count. That count (2) matches
// the length of kUrlReferenceMembers, and the other specs below follow the same pattern. Adding a
// member means changing the array, the count in the string and the reader's dispatch together.
constexpr JsonRecordSpec kUrlReferenceSpec{"struct UrlReference",
                                           "struct UrlReference with 2 elements",
                                           kUrlReferenceMembers};

// All four lists are Required, so each references object in the bundled text spells out every one
// of them, writing [] for the unused ones; urlReferences is empty in most entries. Positions 0 to
// 2 are plain string lists and position 3 is the list of link records, matching the cases in
// read_references.
constexpr std::array<JsonMemberSpec, 4> kReferencesMembers = {{
    {"fileReferences", JsonMemberRule::Required},
    {"bestPracticesFileReferences", JsonMemberRule::Required},
    {"sectionReferences", JsonMemberRule::Required},
    {"urlReferences", JsonMemberRule::Required},
}};
// The count 4 in the second string matches kReferencesMembers.
constexpr JsonRecordSpec kReferencesSpec{"struct ReferencesSchema",
                                         "struct ReferencesSchema with 4 elements",
                                         kReferencesMembers};

// Only description is read from a property entry. The bundled entries also carry fieldName and
// type, and some carry contains, minItems and maxItems; FieldMetadata keeps none of these.
// description is Optional because many entries, such as those under agency_phone_invalid, have
// none.
constexpr std::array<JsonMemberSpec, 1> kFieldMembers = {{
    {"description", JsonMemberRule::Optional},
}};
// The singular "1 element" follows the same count-in-text pattern as the other specs.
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
// The count 8 matches kNoticeMembers. In read_notice, cases 0 to 6 each take one member and the
// default takes index 7, replacementNoticeCodes.
constexpr JsonRecordSpec kNoticeSpec{"struct NoticeMetadata",
                                     "struct NoticeMetadata with 8 elements", kNoticeMembers};

// Reads one link record into a default-constructed UrlReference. The callback assigns each field
// as read_json_record delivers its member by spec index, so the key order inside the JSON object
// does not change the result. Treating every nonzero index as url holds only while
// kUrlReferenceSpec has exactly two members. For the bundled "Feed dates" link, label gets that
// text and url gets the link string exactly as written.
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

// Fills the four reference lists of one notice. Cases 0 to 2 each assign a whole string list. The
// default case builds url_references one record at a time. For feed_expiration_date30_days, three
// of the lists each hold one entry, and url_references ends with a single UrlReference labelled
// "Feed dates".
ReferencesSchema read_references(JsonReader& r) {
  ReferencesSchema refs;
  read_json_record(r, kReferencesSpec, [&](std::size_t index, JsonReader& reader) {
    // The index is the member's position in kReferencesMembers: 0 is fileReferences, 1 is
    // bestPracticesFileReferences and 2 is sectionReferences. The default case takes urlReferences
    // at position 3.
    switch (index) {
      case 0: refs.file_references = reader.read_string_list(); break;
      case 1: refs.best_practices_file_references = reader.read_string_list(); break;
      case 2: refs.section_references = reader.read_string_list(); break;
      default:
        // Cleared first because the elements below are appended. If the callback ran more than
        // once for this member, the entries of both runs would otherwise add up. The other cases
        // assign whole lists and need no clearing.
        refs.url_references.clear();
        // Each array element gets its own reader and goes through read_url_reference. Elements are
        // appended in array order, so url_references keeps the document's order.
        read_json_sequence(reader, [&](JsonReader& element) {
          refs.url_references.push_back(read_url_reference(element));
        });
        break;
    }
  });
  return refs;
}

// The index is ignored because kFieldSpec has one member, so every callback call is for
// description. When an entry has no description member the callback does not run, and
// field.description keeps the value FieldMetadata starts with.
FieldMetadata read_field(JsonReader& r) {
  FieldMetadata field;
  read_json_record(r, kFieldSpec, [&](std::size_t, JsonReader& reader) {
    field.description = reader.read_optional_string();
  });
  return field;
}

// Reads one notice record. A member absent from the JSON object never reaches the callback, so
// meta keeps its starting value for it. That is how notices without references, such as
// csv_parsing_failed, or without replacementNoticeCodes (every entry whose deprecated is false)
// come out. The bundled objects list keys in byte order, not in kNoticeMembers order, and each
// value still lands by its spec index.
NoticeMetadata read_notice(JsonReader& r) {
  NoticeMetadata meta;
  read_json_record(r, kNoticeSpec, [&](std::size_t index, JsonReader& reader) {
    // Each case index is the member's position in kNoticeMembers. Reordering that array without
    // reordering these cases would store values in the wrong fields, and the positional form
    // relies on the same order.
    switch (index) {
      case 0: meta.short_summary = reader.read_optional_string(); break;
      case 1: meta.description = reader.read_optional_string(); break;
      case 2:
        // references may be JSON null. consume_null is tried first and, when it returns true, the
        // optional is emptied. read_references runs only when that test fails.
        if (reader.consume_null()) {
          meta.references.reset();
        } else {
          meta.references = read_references(reader);
        }
        break;
      case 3:
        // Cleared first because insert_or_assign only adds or overwrites. Without it, entries from
        // an earlier run of this member would survive. An empty object, as under
        // decreasing_shape_distance, leaves the map empty.
        meta.properties.clear();
        read_json_map(reader, [&](std::string name, JsonReader& value) {
          // The key is the JSON member name of the property, not the entry's fieldName value,
          // which is not read. A name repeated within one properties object keeps its later entry.
          // The name is moved into the map, so it is not used after this call.
          meta.properties.insert_or_assign(std::move(name), read_field(value));
        });
        break;
      // Read as a bare boolean, with no null branch as references has.
      // fare_transfer_rule_missing_transfer_count sets it to true, and most other entries to
      // false.
      case 4: meta.deprecated = reader.read_bool(); break;
      case 5: meta.deprecation_reason = reader.read_optional_string(); break;
      // Kept as the text written, so the bundled "8.0" and "7.0.0" keep their different forms and
      // are never compared as numbers here.
      case 6: meta.deprecation_version = reader.read_optional_string(); break;
      // Takes index 7, replacementNoticeCodes, and would also take any higher index. Null empties
      // the optional, as for references. For missing_prior_day_booking_field_value the list
      // becomes two codes in document order.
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

// The top level is a JSON object that maps each notice code to its record. read_json_document
// drives the callback and returns an optional error. map fills up as entries are read, so on
// failure the entries read before the error are dropped together with map, and only the error
// comes back.
JsonResult<NoticeMetadataMap> read_notice_metadata(std::string_view text) {
  NoticeMetadataMap map;
  auto error = read_json_document(text, [&](JsonReader& r) {
    read_json_map(r, [&](std::string code, JsonReader& value) {
      // A code given twice keeps its later entry.
      map.insert_or_assign(std::move(code), read_notice(value));
    });
  });
  // The error is moved out of the optional rather than copied, and the JsonResult is built from
  // it.
  if (error) return std::move(*error);
  return map;
}

// Turns the error value into an exception, for text the program ships itself rather than user
// input. The message is the fixed prefix followed by the reader's own error text, which therefore
// also covers schema failures, not only JSON syntax.
NoticeMetadataMap parse_notice_metadata(std::string_view text) {
  auto result = read_notice_metadata(text);
  if (!result) {
    throw std::runtime_error("bundled notice metadata must be valid JSON: " +
                             result.error().text());
  }
  // result is cast to an rvalue before value() is called, so a move-returning overload can be
  // chosen instead of copying the whole table.
  return std::move(result).value();
}

// The first call parses the whole embedded document and every later call returns the same map. The
// reference points into static storage and stays valid for the rest of the program, so callers can
// hold it instead of copying entries.
const NoticeMetadataMap& notice_metadata() {
  // A function-local static: one caller parses while concurrent first callers
  // wait; an exception leaves it unset so that the next call tries again.
  static const NoticeMetadataMap map = parse_notice_metadata(notice_metadata_text());
  return map;
}

namespace {

// The document itself: pretty-printed with two spaces per level, keys sorted
// by byte at every level, ending in "}\n".
constexpr char kNoticeMetadataText[] = R"orvel_json({
  "agency_phone_invalid": {
    "deprecated": false,
    "description": "The `agency_phone` of an agency in `agency.txt` holds fewer than five digits, so it is unlikely to be a number that riders can call.",
    "properties": {
      "csvRowNumber": {
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "agency.txt"
      ],
      "sectionReferences": [
        "agencytxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "An agency phone number looks too short to be valid."
  },
  "attribution_without_role": {
    "deprecated": false,
    "description": "A record of `attributions.txt` sets none of `is_producer`, `is_operator` and `is_authority`. Every attribution should state at least one role of the organization it names.",
    "properties": {
      "attributionId": {
        "description": "The `attribution_id` of the attribution (empty when the record has none).",
        "fieldName": "attributionId",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "attributions.txt"
      ],
      "sectionReferences": [
        "attributionstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "An attribution has no role."
  },
  "bidirectional_exit_gate": {
    "deprecated": false,
    "description": "A pathway of `pathways.txt` with `pathway_mode` 7 (exit gate) has `is_bidirectional` set to 1. Exit gates let riders leave a paid area only, so they must run in one direction.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "isBidirectional": {
        "description": "The `is_bidirectional` value of the pathway.",
        "fieldName": "isBidirectional",
        "type": "object"
      },
      "pathwayMode": {
        "description": "The `pathway_mode` of the pathway.",
        "fieldName": "pathwayMode",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "pathways.txt"
      ],
      "sectionReferences": [
        "pathwaystxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "An exit gate pathway is bidirectional."
  },
  "big_gap_in_service": {
    "deprecated": false,
    "description": "Two consecutive operating dates of a service of `calendar.txt` lie more than 14 days apart. Such a gap is often a sign of missing dates rather than of a real break in service.",
    "properties": {
      "gapDurationDays": {
        "description": "The number of days without service between the two dates.",
        "fieldName": "gapDurationDays",
        "type": "number"
      },
      "gapEndDate": {
        "description": "The first date with service after the gap.",
        "fieldName": "gapEndDate",
        "type": "string"
      },
      "gapStartDate": {
        "description": "The last date with service before the gap.",
        "fieldName": "gapStartDate",
        "type": "string"
      },
      "serviceId": {
        "description": "The `service_id` of the service.",
        "fieldName": "serviceId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "calendar.txt",
        "calendar_dates.txt"
      ],
      "sectionReferences": [
        "calendartxt",
        "calendar_datestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A service has a long gap between two days with service."
  },
  "block_trips_with_overlapping_stop_times": {
    "deprecated": false,
    "description": "Two trips that share a `block_id` run on a common date and their stop times overlap. A vehicle serving a block cannot run two trips at once.",
    "properties": {
      "blockId": {
        "description": "The `block_id` shared by the trips.",
        "fieldName": "blockId",
        "type": "string"
      },
      "csvRowNumberA": {
        "description": "The row number of the first trip in `trips.txt`.",
        "fieldName": "csvRowNumberA",
        "type": "integer"
      },
      "csvRowNumberB": {
        "description": "The row number of the second trip in `trips.txt`.",
        "fieldName": "csvRowNumberB",
        "type": "integer"
      },
      "intersection": {
        "description": "The first date on which both trips run.",
        "fieldName": "intersection",
        "type": "object"
      },
      "serviceIdA": {
        "description": "The `service_id` of the first trip.",
        "fieldName": "serviceIdA",
        "type": "string"
      },
      "serviceIdB": {
        "description": "The `service_id` of the second trip.",
        "fieldName": "serviceIdB",
        "type": "string"
      },
      "tripIdA": {
        "description": "The `trip_id` of the first trip.",
        "fieldName": "tripIdA",
        "type": "string"
      },
      "tripIdB": {
        "description": "The `trip_id` of the second trip.",
        "fieldName": "tripIdB",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "trips.txt",
        "stop_times.txt",
        "calendar.txt",
        "calendar_dates.txt"
      ],
      "sectionReferences": [
        "tripstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Trips of the same block overlap in time."
  },
  "csv_parsing_failed": {
    "deprecated": false,
    "description": "The CSV reader failed on a row of a file, for example because of an unbalanced quote or text that is not valid UTF-8. The row is left out of the table.",
    "properties": {
      "charIndex": {
        "description": "The byte offset in the file at which the faulty row starts (0 when unknown).",
        "fieldName": "charIndex",
        "type": "integer"
      },
      "columnIndex": {
        "description": "The index of the column in which reading failed (0 when unknown).",
        "fieldName": "columnIndex",
        "type": "integer"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "lineIndex": {
        "description": "The line of the file at which reading failed (0 when unknown).",
        "fieldName": "lineIndex",
        "type": "integer"
      },
      "message": {
        "description": "A description of the failure.",
        "fieldName": "message",
        "type": "object"
      },
      "parsedContent": {
        "description": "The part of the row that could be read.",
        "fieldName": "parsedContent",
        "type": "object"
      }
    },
    "shortSummary": "A row of a CSV file could not be read."
  },
  "decreasing_or_equal_stop_time_distance": {
    "deprecated": false,
    "description": "Along a trip in `stop_times.txt`, a stop time has a `shape_dist_traveled` that is equal to or smaller than that of the previous stop time. The distance travelled must grow from one stop to the next.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "prevCsvRowNumber": {
        "description": "The row number of the earlier record.",
        "fieldName": "prevCsvRowNumber",
        "type": "integer"
      },
      "prevShapeDistTraveled": {
        "description": "The `shape_dist_traveled` of the previous stop time.",
        "fieldName": "prevShapeDistTraveled",
        "type": "number"
      },
      "prevStopSequence": {
        "description": "The `stop_sequence` of the previous stop time.",
        "fieldName": "prevStopSequence",
        "type": "integer"
      },
      "shapeDistTraveled": {
        "description": "The `shape_dist_traveled` value found.",
        "fieldName": "shapeDistTraveled",
        "type": "number"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopSequence": {
        "description": "The `stop_sequence` of the stop time.",
        "fieldName": "stopSequence",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "The shape distance of a trip's stop times does not increase."
  },
  "decreasing_shape_distance": {
    "deprecated": false,
    "description": "A point of a shape in `shapes.txt` has a `shape_dist_traveled` smaller than that of the point before it. Distances along a shape must not decrease in `shape_pt_sequence` order.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "shapes.txt"
      ],
      "sectionReferences": [
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "The distance along a shape decreases."
  },
  "duplicate_fare_media": {
    "deprecated": false,
    "description": "Two records of `fare_media.txt` share both `fare_media_name` and `fare_media_type`, so riders cannot tell them apart.",
    "properties": {
      "csvRowNumber1": {
        "description": "The row number of the first record that has the repeated value.",
        "fieldName": "csvRowNumber1",
        "type": "integer"
      },
      "csvRowNumber2": {
        "description": "The row number of the later record that repeats the value.",
        "fieldName": "csvRowNumber2",
        "type": "integer"
      },
      "fareMediaId1": {
        "description": "The `fare_media_id` of the first fare media record.",
        "fieldName": "fareMediaId1",
        "type": "string"
      },
      "fareMediaId2": {
        "description": "The `fare_media_id` of the fare media record that repeats it.",
        "fieldName": "fareMediaId2",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "fare_media.txt"
      ],
      "sectionReferences": [
        "fare_mediatxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Two fare media have the same name and type."
  },
  "duplicate_geo_json_key": {
    "deprecated": false,
    "description": "Two features of `locations.geojson` have the same `id`. Every feature must have its own identifier, since stop times refer to zones by it.",
    "properties": {
      "featureId": {
        "description": "The `id` that is repeated.",
        "fieldName": "featureId",
        "type": "string"
      },
      "firstIndex": {
        "description": "The position of the first feature with the `id`.",
        "fieldName": "firstIndex",
        "type": "integer"
      },
      "secondIndex": {
        "description": "The position of the feature that repeats it.",
        "fieldName": "secondIndex",
        "type": "integer"
      }
    },
    "shortSummary": "Two GeoJSON features share an id."
  },
  "duplicate_geography_id": {
    "deprecated": false,
    "description": "The same identifier names a stop in `stops.txt`, a location group in `location_groups.txt` or a zone in `locations.geojson`, in more than one of these files. Such identifiers must be unique across all of them.",
    "properties": {
      "csvRowNumberA": {
        "description": "The row number of the first record of `stops.txt` that uses the identifier.",
        "fieldName": "csvRowNumberA",
        "type": "integer"
      },
      "csvRowNumberB": {
        "description": "The row number of the first record of `location_group_stops.txt` that uses the identifier.",
        "fieldName": "csvRowNumberB",
        "type": "integer"
      },
      "featureIndex": {
        "description": "The position of the GeoJSON feature that uses the identifier.",
        "fieldName": "featureIndex",
        "type": "integer"
      },
      "geographyId": {
        "description": "The identifier that is used more than once.",
        "fieldName": "geographyId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt",
        "location_groups.txt",
        "locations.geojson"
      ],
      "sectionReferences": [
        "stopstxt",
        "location_groupstxt",
        "locationsgeojson"
      ],
      "urlReferences": []
    },
    "shortSummary": "An identifier is used by more than one kind of location."
  },
  "duplicate_key": {
    "deprecated": false,
    "description": "A record repeats the primary key of an earlier record of the same file. Each record of a table must be identified by a key of its own.",
    "properties": {
      "fieldName1": {
        "description": "The name of the first column of the key.",
        "fieldName": "fieldName1",
        "type": "string"
      },
      "fieldName2": {
        "description": "The name of the second column of the key.",
        "fieldName": "fieldName2",
        "type": "string"
      },
      "fieldValue1": {
        "description": "The value of the first column of the key.",
        "fieldName": "fieldValue1",
        "type": "string"
      },
      "fieldValue2": {
        "description": "The value of the second column of the key.",
        "fieldName": "fieldValue2",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "newCsvRowNumber": {
        "description": "The row number of the record that repeats the key.",
        "fieldName": "newCsvRowNumber",
        "type": "integer"
      },
      "oldCsvRowNumber": {
        "description": "The row number of the first record with the key.",
        "fieldName": "oldCsvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "calendar_dates.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "dataset-files",
        "field-definitions"
      ],
      "urlReferences": []
    },
    "shortSummary": "A primary key is repeated."
  },
  "duplicate_route_name": {
    "deprecated": false,
    "description": "Two routes of `routes.txt` have the same `route_short_name` and `route_long_name`, belong to the same agency and have the same route type. Riders cannot distinguish such routes.",
    "properties": {
      "agencyId": {
        "description": "The `agency_id` of the agency concerned (empty when the record has none).",
        "fieldName": "agencyId",
        "type": "string"
      },
      "csvRowNumber1": {
        "description": "The row number of the first route with these names.",
        "fieldName": "csvRowNumber1",
        "type": "integer"
      },
      "csvRowNumber2": {
        "description": "The row number of the route that repeats them.",
        "fieldName": "csvRowNumber2",
        "type": "integer"
      },
      "routeId1": {
        "description": "The `route_id` of the first route.",
        "fieldName": "routeId1",
        "type": "string"
      },
      "routeId2": {
        "description": "The `route_id` of the route that repeats it.",
        "fieldName": "routeId2",
        "type": "string"
      },
      "routeLongName": {
        "description": "The `route_long_name` of the route.",
        "fieldName": "routeLongName",
        "type": "string"
      },
      "routeShortName": {
        "description": "The `route_short_name` of the route.",
        "fieldName": "routeShortName",
        "type": "string"
      },
      "routeTypeValue": {
        "description": "The `route_type` of the route.",
        "fieldName": "routeTypeValue",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "routes.txt"
      ],
      "fileReferences": [
        "routes.txt"
      ],
      "sectionReferences": [
        "routestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Two routes share their names, agency and type."
  },
  "duplicate_trip": {
    "deprecated": false,
    "description": "A group of trips shares the service, the route and the whole sequence of stop times. Such trips are usually copies of each other.",
    "properties": {
      "exampleTripIds": {
        "description": "Up to five identifiers of the trips in the group, separated by commas.",
        "fieldName": "exampleTripIds",
        "type": "string"
      },
      "tripCount": {
        "description": "The number of trips in the group.",
        "fieldName": "tripCount",
        "type": "integer"
      }
    },
    "shortSummary": "Several trips run the same service with the same stop times."
  },
  "duplicated_column": {
    "deprecated": false,
    "description": "The header of a CSV file names the same column more than once. Only one of the columns can be read.",
    "properties": {
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "firstIndex": {
        "description": "The position of the first column with the name, counting from 1.",
        "fieldName": "firstIndex",
        "type": "integer"
      },
      "secondIndex": {
        "description": "The position of the repeated column, counting from 1.",
        "fieldName": "secondIndex",
        "type": "integer"
      }
    },
    "shortSummary": "A column name appears twice in a header."
  },
  "empty_column_name": {
    "deprecated": false,
    "description": "A column of the header of a CSV file is empty once surrounding spaces are removed. Its values cannot be attributed to any field.",
    "properties": {
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "index": {
        "description": "The position of the column without a name, counting from 1.",
        "fieldName": "index",
        "type": "integer"
      }
    },
    "shortSummary": "A column of a header has no name."
  },
  "empty_file": {
    "deprecated": false,
    "description": "A GTFS table holds no data, not even a header. A file that is present must contain its header and, for required files, at least one record.",
    "properties": {
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "file-requirements"
      ],
      "urlReferences": []
    },
    "shortSummary": "A file has no rows."
  },
  "empty_row": {
    "deprecated": false,
    "description": "Every field of a row is empty or holds only white space. Empty rows should be removed from the file.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "shortSummary": "A row of a CSV file is empty."
  },
  "equal_shape_distance_diff_coordinates": {
    "deprecated": false,
    "description": "Two consecutive points of a shape have the same `shape_dist_traveled` but different coordinates, far enough apart to matter. The distance should grow between distinct points.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "shapes.txt"
      ],
      "sectionReferences": [
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Two shape points with the same distance lie at different places."
  },
  "equal_shape_distance_diff_coordinates_distance_below_threshold": {
    "deprecated": false,
    "description": "Two consecutive points of a shape have the same `shape_dist_traveled` and lie at slightly different places, closer than the threshold that makes it an error.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "shapes.txt"
      ],
      "sectionReferences": [
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Two close shape points share the same distance."
  },
  "equal_shape_distance_same_coordinates": {
    "deprecated": false,
    "description": "Two consecutive points of a shape have the same coordinates and the same `shape_dist_traveled`. One of them is redundant.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "shapes.txt"
      ],
      "sectionReferences": [
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Two consecutive shape points are identical."
  },
  "expired_calendar": {
    "deprecated": false,
    "description": "The last date on which a service of `calendar.txt` or `calendar_dates.txt` runs lies before the validation date. Expired services should be removed from the feed.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "serviceId": {
        "description": "The `service_id` of the service.",
        "fieldName": "serviceId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "calendar.txt"
      ],
      "fileReferences": [
        "calendar.txt",
        "calendar_dates.txt"
      ],
      "sectionReferences": [
        "calendartxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A service no longer runs."
  },
  "fare_product_with_multiple_default_rider_categories": {
    "deprecated": false,
    "description": "Several rider categories marked with `is_default_fare_category` are used by the same fare product in `fare_products.txt`. At most one default category may apply to a product.",
    "properties": {
      "csvRowNumber1": {
        "description": "The row number of the first record that has the repeated value.",
        "fieldName": "csvRowNumber1",
        "type": "integer"
      },
      "csvRowNumber2": {
        "description": "The row number of the later record that repeats the value.",
        "fieldName": "csvRowNumber2",
        "type": "integer"
      },
      "fareProductId": {
        "description": "The `fare_product_id` of the fare product.",
        "fieldName": "fareProductId",
        "type": "string"
      },
      "riderCategoryId1": {
        "description": "The first rider category marked as the default.",
        "fieldName": "riderCategoryId1",
        "type": "string"
      },
      "riderCategoryId2": {
        "description": "The other rider category marked as the default.",
        "fieldName": "riderCategoryId2",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "fare_products.txt",
        "rider_categories.txt"
      ],
      "sectionReferences": [
        "fare_productstxt",
        "rider_categoriestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A fare product has more than one default rider category."
  },
  "fare_transfer_rule_duration_limit_type_without_duration_limit": {
    "deprecated": false,
    "description": "A record of `fare_transfer_rules.txt` has `duration_limit_type` but no `duration_limit`. The type is only meaningful together with a limit.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "fare_transfer_rules.txt"
      ],
      "sectionReferences": [
        "fare_transfer_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A fare transfer rule sets a duration limit type without a limit."
  },
  "fare_transfer_rule_duration_limit_without_type": {
    "deprecated": false,
    "description": "A record of `fare_transfer_rules.txt` has `duration_limit` but no `duration_limit_type`, so it is not known when the limit starts and ends.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "fare_transfer_rules.txt"
      ],
      "sectionReferences": [
        "fare_transfer_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A fare transfer rule sets a duration limit without its type."
  },
  "fare_transfer_rule_invalid_transfer_count": {
    "deprecated": false,
    "description": "The `transfer_count` of a record of `fare_transfer_rules.txt` is 0 or below -1. It must be -1 (no limit) or a positive number of transfers.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "transferCount": {
        "description": "The `transfer_count` of the rule.",
        "fieldName": "transferCount",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "fare_transfer_rules.txt"
      ],
      "sectionReferences": [
        "fare_transfer_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A fare transfer rule has an invalid transfer count."
  },
  "fare_transfer_rule_missing_transfer_count": {
    "deprecated": true,
    "deprecationReason": "The notice was renamed so that its code names the condition it reports.",
    "deprecationVersion": "8.0",
    "description": "A record of `fare_transfer_rules.txt` whose two leg groups are equal has no `transfer_count`.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "fare_transfer_rules.txt"
      ],
      "sectionReferences": [
        "fare_transfer_rulestxt"
      ],
      "urlReferences": []
    },
    "replacementNoticeCodes": [
      "fare_transfer_rule_without_transfer_count"
    ],
    "shortSummary": "A fare transfer rule lacks its transfer count."
  },
  "fare_transfer_rule_with_forbidden_transfer_count": {
    "deprecated": false,
    "description": "A record of `fare_transfer_rules.txt` whose `from_leg_group_id` and `to_leg_group_id` differ sets `transfer_count`. The count is allowed only when both leg groups are the same.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "fare_transfer_rules.txt"
      ],
      "sectionReferences": [
        "fare_transfer_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A fare transfer rule sets a transfer count it may not have."
  },
  "fare_transfer_rule_without_transfer_count": {
    "deprecated": false,
    "description": "A record of `fare_transfer_rules.txt` whose `from_leg_group_id` equals its `to_leg_group_id` has no `transfer_count`. The count is required in that case.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "fare_transfer_rules.txt"
      ],
      "sectionReferences": [
        "fare_transfer_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A fare transfer rule lacks its transfer count."
  },
  "fast_travel_between_consecutive_stops": {
    "deprecated": false,
    "description": "The distance between two consecutive stops of a trip, divided by the scheduled time between them, gives a speed that is not plausible for the route type.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt",
        "stops.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A vehicle would travel too fast between two consecutive stops."
  },
  "fast_travel_between_far_stops": {
    "deprecated": false,
    "description": "Between two stops of a trip that lie far apart, the scheduled times give a speed that is not plausible for the route type.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt",
        "stops.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A vehicle would travel too fast between two distant stops."
  },
  "feed_expiration_date30_days": {
    "deprecated": false,
    "description": "The `feed_end_date` of `feed_info.txt` lies less than 30 days after the validation date. A feed should always cover at least the next 30 days.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [
        "feed_info.txt"
      ],
      "fileReferences": [
        "feed_info.txt"
      ],
      "sectionReferences": [
        "feed_infotxt"
      ],
      "urlReferences": [
        {
          "label": "Feed dates",
          "url": "https://gtfs.org/documentation/schedule/schedule-best-practices/#feed_infotxt"
        }
      ]
    },
    "shortSummary": "The feed expires within 30 days."
  },
  "feed_expiration_date7_days": {
    "deprecated": false,
    "description": "The `feed_end_date` of `feed_info.txt` lies less than 7 days after the validation date. The feed should be renewed before it expires.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [
        "feed_info.txt"
      ],
      "fileReferences": [
        "feed_info.txt"
      ],
      "sectionReferences": [
        "feed_infotxt"
      ],
      "urlReferences": [
        {
          "label": "Feed dates",
          "url": "https://gtfs.org/documentation/schedule/schedule-best-practices/#feed_infotxt"
        }
      ]
    },
    "shortSummary": "The feed expires within 7 days."
  },
  "feed_info_lang_and_agency_lang_mismatch": {
    "deprecated": false,
    "description": "The `agency_lang` of an agency differs from the `feed_lang` of `feed_info.txt`, ignoring letter case.",
    "properties": {
      "agencyId": {
        "description": "The `agency_id` of the agency concerned (empty when the record has none).",
        "fieldName": "agencyId",
        "type": "string"
      },
      "agencyLang": {
        "description": "The `agency_lang` of the agency, with its letter case kept.",
        "fieldName": "agencyLang",
        "type": "string"
      },
      "agencyName": {
        "description": "The `agency_name` of the agency concerned.",
        "fieldName": "agencyName",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the record in `feed_info.txt`.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "feedLang": {
        "description": "The `feed_lang` of `feed_info.txt`, with its letter case kept.",
        "fieldName": "feedLang",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "agency.txt",
        "feed_info.txt"
      ],
      "sectionReferences": [
        "agencytxt",
        "feed_infotxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "An agency language differs from the feed language."
  },
  "feed_valid_beyond_total_service_window": {
    "deprecated": false,
    "description": "`feed_start_date` or `feed_end_date` lies more than 14 days outside the period in which the services used by trips run.",
    "properties": {
      "feedEndDate": {
        "description": "The `feed_end_date` of `feed_info.txt`.",
        "fieldName": "feedEndDate",
        "type": "string"
      },
      "feedStartDate": {
        "description": "The `feed_start_date` of `feed_info.txt`.",
        "fieldName": "feedStartDate",
        "type": "string"
      },
      "serviceWindowEndDate": {
        "description": "The last date of the service window.",
        "fieldName": "serviceWindowEndDate",
        "type": "string"
      },
      "serviceWindowStartDate": {
        "description": "The first date of the service window.",
        "fieldName": "serviceWindowStartDate",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "feed_info.txt",
        "calendar.txt",
        "calendar_dates.txt"
      ],
      "sectionReferences": [
        "feed_infotxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "The feed validity period reaches far beyond its services."
  },
  "forbidden_arrival_or_departure_time": {
    "deprecated": false,
    "description": "A stop time of `stop_times.txt` sets `start_pickup_drop_off_window` or `end_pickup_drop_off_window` together with `arrival_time` or `departure_time`. Windows and times exclude each other.",
    "properties": {
      "arrivalTime": {
        "description": "The `arrival_time` of the stop time.",
        "fieldName": "arrivalTime",
        "type": "object"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "departureTime": {
        "description": "The `departure_time` of the stop time.",
        "fieldName": "departureTime",
        "type": "object"
      },
      "endPickupDropOffWindow": {
        "description": "The `end_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "endPickupDropOffWindow",
        "type": "object"
      },
      "startPickupDropOffWindow": {
        "description": "The `start_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "startPickupDropOffWindow",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop time with a pickup and drop-off window also has times."
  },
  "forbidden_continuous_pickup_drop_off": {
    "deprecated": false,
    "description": "A route with continuous pickup or drop-off serves a trip whose stop times use pickup and drop-off windows. The two may not be combined.",
    "properties": {
      "endPickupDropOffWindow": {
        "description": "The `end_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "endPickupDropOffWindow",
        "type": "object"
      },
      "routeCsvRowNumber": {
        "description": "The row number of the route in `routes.txt`.",
        "fieldName": "routeCsvRowNumber",
        "type": "integer"
      },
      "startPickupDropOffWindow": {
        "description": "The `start_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "startPickupDropOffWindow",
        "type": "object"
      },
      "stopTimeCsvRowNumber": {
        "description": "The row number of the stop time in `stop_times.txt`.",
        "fieldName": "stopTimeCsvRowNumber",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "routes.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "routestxt",
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Continuous pickup or drop-off is combined with a pickup and drop-off window."
  },
  "forbidden_drop_off_type": {
    "deprecated": false,
    "description": "A stop time that uses a pickup and drop-off window has `drop_off_type` 0 or no `drop_off_type` at all. Regular drop-off is not allowed within a window.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "endPickupDropOffWindow": {
        "description": "The `end_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "endPickupDropOffWindow",
        "type": "object"
      },
      "startPickupDropOffWindow": {
        "description": "The `start_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "startPickupDropOffWindow",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop time with a window has a forbidden drop-off type."
  },
  "forbidden_geography_id": {
    "deprecated": false,
    "description": "A stop time of `stop_times.txt` sets more than one of `stop_id`, `location_group_id` and `location_id`. Exactly one of them may be used.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "locationGroupId": {
        "description": "The `location_group_id` of the stop time (empty when not set).",
        "fieldName": "locationGroupId",
        "type": "string"
      },
      "locationId": {
        "description": "The `location_id` of the stop time (empty when not set).",
        "fieldName": "locationId",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop time names more than one kind of location."
  },
  "forbidden_pickup_type": {
    "deprecated": false,
    "description": "A stop time that uses a pickup and drop-off window has `pickup_type` 0 or 3, or no `pickup_type` at all.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "endPickupDropOffWindow": {
        "description": "The `end_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "endPickupDropOffWindow",
        "type": "object"
      },
      "startPickupDropOffWindow": {
        "description": "The `start_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "startPickupDropOffWindow",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop time with a window has a forbidden pickup type."
  },
  "forbidden_prior_day_booking_field_value": {
    "deprecated": false,
    "description": "A booking rule of `booking_rules.txt` with `booking_type` 2 sets `prior_notice_duration_min` or `prior_notice_duration_max`, which belong to same-day booking.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A prior-day booking rule sets a field it may not have."
  },
  "forbidden_prior_notice_start_day": {
    "deprecated": false,
    "description": "A booking rule of `booking_rules.txt` sets `prior_notice_start_day` although `prior_notice_duration_max` is set.",
    "properties": {
      "bookingRuleId": {
        "description": "The `booking_rule_id` of the booking rule.",
        "fieldName": "bookingRuleId",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "priorNoticeDurationMax": {
        "description": "The `prior_notice_duration_max` of the booking rule.",
        "fieldName": "priorNoticeDurationMax",
        "type": "object"
      },
      "priorNoticeStartDay": {
        "description": "The `prior_notice_start_day` of the booking rule.",
        "fieldName": "priorNoticeStartDay",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A booking rule sets both a maximum notice and a start day."
  },
  "forbidden_prior_notice_start_time": {
    "deprecated": false,
    "description": "A booking rule of `booking_rules.txt` sets `prior_notice_start_time` while `prior_notice_start_day` is empty.",
    "properties": {
      "bookingRuleId": {
        "description": "The `booking_rule_id` of the booking rule.",
        "fieldName": "bookingRuleId",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "priorNoticeStartTime": {
        "description": "The `prior_notice_start_time` of the booking rule.",
        "fieldName": "priorNoticeStartTime",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A booking rule sets a start time without a start day."
  },
  "forbidden_real_time_booking_field_value": {
    "deprecated": false,
    "description": "A booking rule of `booking_rules.txt` with `booking_type` 0 sets one of the prior-notice fields, which do not apply to real-time booking.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A real-time booking rule sets a field it may not have."
  },
  "forbidden_same_day_booking_field_value": {
    "deprecated": false,
    "description": "A booking rule of `booking_rules.txt` with `booking_type` 1 sets `prior_notice_last_day`, `prior_notice_last_time`, `prior_notice_start_day` or `prior_notice_start_time`.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A same-day booking rule sets a field it may not have."
  },
  "forbidden_shape_dist_traveled": {
    "deprecated": false,
    "description": "A stop time of `stop_times.txt` sets `shape_dist_traveled` although it uses a pickup and drop-off window or names no `stop_id`.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "locationGroupId": {
        "description": "The `location_group_id` of the stop time (empty when not set).",
        "fieldName": "locationGroupId",
        "type": "string"
      },
      "locationId": {
        "description": "The `location_id` of the stop time (empty when not set).",
        "fieldName": "locationId",
        "type": "string"
      },
      "shapeDistTraveled": {
        "description": "The `shape_dist_traveled` value found.",
        "fieldName": "shapeDistTraveled",
        "type": "number"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop time sets a shape distance it may not have."
  },
  "foreign_key_violation": {
    "deprecated": false,
    "description": "A column that refers to another file holds an identifier that no record of that file has.",
    "properties": {
      "childFieldName": {
        "description": "The name of the column that holds the reference.",
        "fieldName": "childFieldName",
        "type": "string"
      },
      "childFilename": {
        "description": "The name of the file that holds the reference.",
        "fieldName": "childFilename",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldValue": {
        "description": "The identifier that has no matching record.",
        "fieldName": "fieldValue",
        "type": "string"
      },
      "parentFieldName": {
        "description": "The name of the column referenced in the parent file.",
        "fieldName": "parentFieldName",
        "type": "string"
      },
      "parentFilename": {
        "description": "The name of the file in which the referenced record should be.",
        "fieldName": "parentFilename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types",
        "field-definitions"
      ],
      "urlReferences": []
    },
    "shortSummary": "A reference names a record that does not exist."
  },
  "future_calendar": {
    "deprecated": false,
    "description": "The earliest date on which any service used by a trip runs lies after the validation date.",
    "properties": {
      "currentDate": {
        "description": "The date against which the feed was validated.",
        "fieldName": "currentDate",
        "type": "string"
      },
      "minServiceStartDate": {
        "description": "The earliest date on which any service used by a trip runs.",
        "fieldName": "minServiceStartDate",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "calendar.txt",
        "calendar_dates.txt"
      ],
      "sectionReferences": [
        "calendartxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "All services start in the future."
  },
  "future_feed": {
    "deprecated": false,
    "description": "The earliest `feed_start_date` of `feed_info.txt` lies after the validation date.",
    "properties": {
      "currentDate": {
        "description": "The date against which the feed was validated.",
        "fieldName": "currentDate",
        "type": "string"
      },
      "feedStartDate": {
        "description": "The `feed_start_date` of `feed_info.txt`.",
        "fieldName": "feedStartDate",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "feed_info.txt"
      ],
      "sectionReferences": [
        "feed_infotxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "The feed is valid only in the future."
  },
  "geo_json_duplicated_element": {
    "deprecated": false,
    "description": "A feature of `locations.geojson` repeats the coordinates of an earlier feature exactly.",
    "properties": {
      "duplicatedElement": {
        "description": "The coordinates that occur more than once, written as compact JSON.",
        "fieldName": "duplicatedElement",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "shortSummary": "Two GeoJSON features have the same coordinates."
  },
  "geo_json_unknown_element": {
    "deprecated": false,
    "description": "An object of `locations.geojson` holds a member that the GeoJSON format for GTFS does not define. It is ignored.",
    "properties": {
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "unknownElement": {
        "description": "The name of the member that is not recognised.",
        "fieldName": "unknownElement",
        "type": "string"
      }
    },
    "shortSummary": "A GeoJSON member is not recognised."
  },
  "google_ic_price_check": {
    "deprecated": false,
    "description": "The `ic_price` of a record of `fare_attributes.txt` must be -1 or a positive discounted price.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "shortSummary": "An IC price is not valid."
  },
  "google_transfer_type_check": {
    "deprecated": false,
    "description": "A transfer of `transfers.txt` uses `transfer_type` 4 or 5 (in-seat transfers), which some trip planners do not support.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "shortSummary": "A transfer type is ignored by some consumers."
  },
  "headway_too_large": {
    "deprecated": false,
    "description": "The `headway_secs` of a record of `frequencies.txt` exceeds one hour. Services this infrequent are better described by individual trips.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "frequencies.txt"
      ],
      "fileReferences": [
        "frequencies.txt"
      ],
      "sectionReferences": [
        "frequenciestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A frequency has a very long headway."
  },
  "i_o_error": {
    "deprecated": false,
    "description": "Reading the feed failed: the path does not exist, is not a file or a directory, or the archive or one of its files could not be read.",
    "properties": {
      "exception": {
        "description": "The kind of failure that occurred.",
        "fieldName": "exception",
        "type": "object"
      },
      "message": {
        "description": "The text of the input or output error.",
        "fieldName": "message",
        "type": "object"
      }
    },
    "shortSummary": "The input could not be read."
  },
  "inconsistent_agency_lang": {
    "deprecated": false,
    "description": "The `agency_lang` values of `agency.txt` differ between agencies. All agencies of a feed should share one language.",
    "properties": {
      "actual": {
        "description": "The language of this agency, lower-cased.",
        "fieldName": "actual",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "expected": {
        "description": "The language of the first agency that has one, lower-cased.",
        "fieldName": "expected",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "agency.txt"
      ],
      "sectionReferences": [
        "agencytxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Agencies use different languages."
  },
  "inconsistent_agency_timezone": {
    "deprecated": false,
    "description": "The `agency_timezone` of an agency differs from that of the first agency in `agency.txt`. All agencies of a feed must use the same time zone.",
    "properties": {
      "actual": {
        "description": "The time zone of this agency.",
        "fieldName": "actual",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "expected": {
        "description": "The time zone of the first agency.",
        "fieldName": "expected",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "agency.txt"
      ],
      "sectionReferences": [
        "agencytxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Agencies use different time zones."
  },
  "inconsistent_route_type_for_block_id": {
    "deprecated": false,
    "description": "Trips that share a `block_id` belong to routes of different route types. A vehicle cannot change its mode within a block.",
    "properties": {
      "blockId": {
        "description": "The `block_id` shared by the trips.",
        "fieldName": "blockId",
        "type": "string"
      },
      "routeIds": {
        "description": "The routes of the block, separated by commas.",
        "fieldName": "routeIds",
        "type": "string"
      },
      "routeTypes": {
        "description": "The route types found in the block, separated by commas.",
        "fieldName": "routeTypes",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "trips.txt",
        "routes.txt"
      ],
      "sectionReferences": [
        "tripstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "The trips of a block use different route types."
  },
  "inconsistent_route_type_for_in_seat_transfer": {
    "deprecated": false,
    "description": "A transfer of `transfers.txt` with `transfer_type` 4 connects two routes whose route types differ. A rider cannot stay seated across a change of mode.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fromRouteId": {
        "description": "The `route_id` on the side the transfer starts from.",
        "fieldName": "fromRouteId",
        "type": "string"
      },
      "fromRouteType": {
        "description": "The `route_type` of the route the transfer starts from.",
        "fieldName": "fromRouteType",
        "type": "string"
      },
      "toRouteId": {
        "description": "The `route_id` on the side the transfer leads to.",
        "fieldName": "toRouteId",
        "type": "string"
      },
      "toRouteType": {
        "description": "The `route_type` of the route the transfer leads to.",
        "fieldName": "toRouteType",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "transfers.txt",
        "routes.txt"
      ],
      "sectionReferences": [
        "transferstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "An in-seat transfer joins routes of different types."
  },
  "invalid_character": {
    "deprecated": false,
    "description": "A field holds the Unicode replacement character, which usually means the file was not written in UTF-8.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "fieldValue": {
        "description": "The value found in the column.",
        "fieldName": "fieldValue",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "shortSummary": "A value holds invalid characters."
  },
  "invalid_color": {
    "deprecated": false,
    "description": "A color field does not hold six hexadecimal digits.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "A color is not valid."
  },
  "invalid_currency": {
    "deprecated": false,
    "description": "A currency field does not hold a known ISO 4217 currency code.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "A currency code is not valid."
  },
  "invalid_currency_amount": {
    "deprecated": false,
    "description": "The `amount` of a fare product does not use the number of decimal places that its currency prescribes.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "currencyCode": {
        "description": "The currency code that sets the expected number of decimals.",
        "fieldName": "currencyCode",
        "type": "string"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "fieldValue": {
        "description": "The value found in the column.",
        "fieldName": "fieldValue",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "fare_products.txt"
      ],
      "sectionReferences": [
        "field-types",
        "fare_productstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A currency amount has the wrong number of decimals."
  },
  "invalid_date": {
    "deprecated": false,
    "description": "A date field does not hold a date written as YYYYMMDD.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "A date is not valid."
  },
  "invalid_email": {
    "deprecated": false,
    "description": "An email field does not hold a valid email address.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "An email address is not valid."
  },
  "invalid_float": {
    "deprecated": false,
    "description": "A field that expects a decimal number holds something else.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "A number is not valid."
  },
  "invalid_geometry": {
    "deprecated": false,
    "description": "The geometry of a feature of `locations.geojson` cannot be read as a polygon or multipolygon, or one of its rings crosses itself.",
    "properties": {
      "featureId": {
        "description": "The `id` of the GeoJSON feature, or null when it has none.",
        "fieldName": "featureId",
        "type": "string"
      },
      "featureIndex": {
        "description": "The position of the feature in the `features` array, counting from 0.",
        "fieldName": "featureIndex",
        "type": "integer"
      },
      "geometryType": {
        "description": "The `type` of the geometry of the feature.",
        "fieldName": "geometryType",
        "type": "string"
      },
      "message": {
        "description": "Why the geometry is invalid.",
        "fieldName": "message",
        "type": "object"
      }
    },
    "shortSummary": "A GeoJSON geometry is not valid."
  },
  "invalid_input_files_in_subfolder": {
    "deprecated": false,
    "description": "The archive holds GTFS files inside a folder. All files of a feed must sit at the top level of the archive.",
    "properties": {},
    "shortSummary": "GTFS files were found in a subfolder."
  },
  "invalid_integer": {
    "deprecated": false,
    "description": "A field that expects an integer holds something else.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "An integer is not valid."
  },
  "invalid_language_code": {
    "deprecated": false,
    "description": "A language field does not hold a valid IETF BCP 47 language code.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "A language code is not valid."
  },
  "invalid_phone_number": {
    "deprecated": false,
    "description": "A phone number field does not hold a number that is valid for the country of the validation.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "A phone number is not valid."
  },
  "invalid_pickup_drop_off_window": {
    "deprecated": false,
    "description": "The `end_pickup_drop_off_window` of a stop time is not later than its `start_pickup_drop_off_window`.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "endPickupDropOffWindow": {
        "description": "The `end_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "endPickupDropOffWindow",
        "type": "object"
      },
      "startPickupDropOffWindow": {
        "description": "The `start_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "startPickupDropOffWindow",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A pickup and drop-off window ends before it starts."
  },
  "invalid_prior_notice_duration_min": {
    "deprecated": false,
    "description": "The `prior_notice_duration_max` of a booking rule is less than its `prior_notice_duration_min`.",
    "properties": {
      "bookingRuleId": {
        "description": "The `booking_rule_id` of the booking rule.",
        "fieldName": "bookingRuleId",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "priorNoticeDurationMax": {
        "description": "The `prior_notice_duration_max` of the booking rule.",
        "fieldName": "priorNoticeDurationMax",
        "type": "object"
      },
      "priorNoticeDurationMin": {
        "description": "The `prior_notice_duration_min` of the booking rule.",
        "fieldName": "priorNoticeDurationMin",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A booking rule's maximum notice is below its minimum."
  },
  "invalid_row_length": {
    "deprecated": false,
    "description": "A row of a CSV file has more or fewer fields than the header has columns.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "headerCount": {
        "description": "The number of columns in the header.",
        "fieldName": "headerCount",
        "type": "integer"
      },
      "rowLength": {
        "description": "The number of fields in the row.",
        "fieldName": "rowLength",
        "type": "integer"
      }
    },
    "shortSummary": "A row has the wrong number of fields."
  },
  "invalid_time": {
    "deprecated": false,
    "description": "A time field does not hold a time written as HH:MM:SS.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "A time is not valid."
  },
  "invalid_timezone": {
    "deprecated": false,
    "description": "A time-zone field does not hold a known TZ database time zone.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "A time zone is not valid."
  },
  "invalid_url": {
    "deprecated": false,
    "description": "A URL field does not hold a valid absolute URL.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "A URL is not valid."
  },
  "leading_or_trailing_whitespaces": {
    "deprecated": false,
    "description": "A field holds spaces or other white space before or after its value. The white space should be removed.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "fieldValue": {
        "description": "The value found in the column.",
        "fieldName": "fieldValue",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "shortSummary": "A value starts or ends with white space."
  },
  "location_with_unexpected_stop_time": {
    "deprecated": false,
    "description": "A stop time of `stop_times.txt` refers to a record of `stops.txt` whose `location_type` is not 0, such as a station or an entrance. Only stops and platforms can be served.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      },
      "stopTimeCsvRowNumber": {
        "description": "The row number of the first stop time that names the location.",
        "fieldName": "stopTimeCsvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt",
        "stops.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop time names a location that is not a stop."
  },
  "location_without_parent_station": {
    "deprecated": false,
    "description": "An entrance, a generic node or a boarding area in `stops.txt` has no `parent_station`. These kinds of location require one.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "locationType": {
        "description": "The `location_type` of the location.",
        "fieldName": "locationType",
        "type": "object"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A location lacks its parent station."
  },
  "malformed_json": {
    "deprecated": false,
    "description": "`locations.geojson` is not valid JSON, or its members have the wrong JSON types.",
    "properties": {
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "message": {
        "description": "The text of the JSON reading error, with its position.",
        "fieldName": "message",
        "type": "object"
      }
    },
    "shortSummary": "A JSON file cannot be read."
  },
  "missing_bike_allowance": {
    "deprecated": false,
    "description": "A trip of a ferry route has no `bikes_allowed` value of 1 or 2. Ferry services should tell riders whether bicycles may be taken.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "routeId": {
        "description": "The `route_id` of the route.",
        "fieldName": "routeId",
        "type": "string"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "trips.txt"
      ],
      "fileReferences": [
        "trips.txt",
        "routes.txt"
      ],
      "sectionReferences": [
        "tripstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A ferry trip does not say whether bicycles are allowed."
  },
  "missing_calendar_and_calendar_date_files": {
    "deprecated": false,
    "description": "The feed has neither `calendar.txt` nor `calendar_dates.txt`, so no service dates are defined.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "calendar.txt",
        "calendar_dates.txt"
      ],
      "sectionReferences": [
        "dataset-files"
      ],
      "urlReferences": []
    },
    "shortSummary": "Both calendar files are missing."
  },
  "missing_feed_contact_email_and_url": {
    "deprecated": false,
    "description": "A record of `feed_info.txt` gives neither `feed_contact_email` nor `feed_contact_url`.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "feed_info.txt"
      ],
      "fileReferences": [
        "feed_info.txt"
      ],
      "sectionReferences": [
        "feed_infotxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "The feed has no contact."
  },
  "missing_feed_info_date": {
    "deprecated": false,
    "description": "A record of `feed_info.txt` sets one of `feed_start_date` and `feed_end_date` without the other.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The date column that is missing.",
        "fieldName": "fieldName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "feed_info.txt"
      ],
      "fileReferences": [
        "feed_info.txt"
      ],
      "sectionReferences": [
        "feed_infotxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Only one of the feed dates is given."
  },
  "missing_level_id": {
    "deprecated": false,
    "description": "`levels.txt` is present and a stop that a pathway connects has no `level_id`.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt",
        "levels.txt",
        "pathways.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop on a pathway lacks its level."
  },
  "missing_pickup_drop_off_booking_rule_id": {
    "deprecated": false,
    "description": "A stop time uses a pickup and drop-off window but gives no `pickup_booking_rule_id` or `drop_off_booking_rule_id`.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "dropOffType": {
        "description": "The `drop_off_type` of the stop time, or null when it is not set.",
        "fieldName": "dropOffType",
        "type": "number"
      },
      "pickupType": {
        "description": "The `pickup_type` of the stop time, or null when it is not set.",
        "fieldName": "pickupType",
        "type": "number"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt",
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop time with a window lacks its booking rule."
  },
  "missing_pickup_or_drop_off_window": {
    "deprecated": false,
    "description": "A stop time sets one of `start_pickup_drop_off_window` and `end_pickup_drop_off_window` without the other.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "endPickupDropOffWindow": {
        "description": "The `end_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "endPickupDropOffWindow",
        "type": "object"
      },
      "startPickupDropOffWindow": {
        "description": "The `start_pickup_drop_off_window` of the stop time (empty when not set).",
        "fieldName": "startPickupDropOffWindow",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A pickup and drop-off window has only one end."
  },
  "missing_prior_day_booking_field_value": {
    "deprecated": true,
    "deprecationReason": "The check was split into one notice for each field that a prior-day booking rule requires.",
    "deprecationVersion": "7.0.0",
    "description": "A booking rule of `booking_rules.txt` with `booking_type` 2 does not set a field that prior-day booking requires.",
    "properties": {
      "bookingRuleId": {
        "description": "The `booking_rule_id` of the booking rule.",
        "fieldName": "bookingRuleId",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The column that should have a value.",
        "fieldName": "fieldName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "replacementNoticeCodes": [
      "missing_prior_notice_last_day",
      "missing_prior_notice_last_time"
    ],
    "shortSummary": "A prior-day booking rule lacks a required field."
  },
  "missing_prior_notice_duration_min": {
    "deprecated": false,
    "description": "A booking rule of `booking_rules.txt` with `booking_type` 1 has no `prior_notice_duration_min`.",
    "properties": {
      "bookingRuleId": {
        "description": "The `booking_rule_id` of the booking rule.",
        "fieldName": "bookingRuleId",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A same-day booking rule lacks its minimum notice."
  },
  "missing_prior_notice_last_day": {
    "deprecated": false,
    "description": "A booking rule of `booking_rules.txt` with `booking_type` 2 has no `prior_notice_last_day`.",
    "properties": {
      "bookingRuleId": {
        "description": "The `booking_rule_id` of the booking rule.",
        "fieldName": "bookingRuleId",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A prior-day booking rule lacks its last day."
  },
  "missing_prior_notice_last_time": {
    "deprecated": false,
    "description": "A booking rule of `booking_rules.txt` with `booking_type` 2 has no `prior_notice_last_time`.",
    "properties": {
      "bookingRuleId": {
        "description": "The `booking_rule_id` of the booking rule.",
        "fieldName": "bookingRuleId",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A prior-day booking rule lacks its last time."
  },
  "missing_prior_notice_start_time": {
    "deprecated": false,
    "description": "A booking rule of `booking_rules.txt` sets `prior_notice_start_day` but not `prior_notice_start_time`.",
    "properties": {
      "bookingRuleId": {
        "description": "The `booking_rule_id` of the booking rule.",
        "fieldName": "bookingRuleId",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "priorNoticeStartDay": {
        "description": "The `prior_notice_start_day` of the booking rule.",
        "fieldName": "priorNoticeStartDay",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A booking rule sets a start day without a start time."
  },
  "missing_recommended_column": {
    "deprecated": true,
    "deprecationReason": "A recommended column that is absent is no longer reported by default, and no single notice takes its place.",
    "deprecationVersion": "7.0.0",
    "description": "The header of a file lacks a column that is recommended for it.",
    "properties": {
      "fieldName": {
        "description": "The name of the recommended column that the header lacks.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-definitions"
      ],
      "urlReferences": []
    },
    "shortSummary": "A recommended column is missing."
  },
  "missing_recommended_field": {
    "deprecated": false,
    "description": "A record leaves empty a field that is recommended in its situation.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the recommended column that has no value.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "agency.txt",
        "feed_info.txt"
      ],
      "fileReferences": [],
      "sectionReferences": [
        "field-definitions"
      ],
      "urlReferences": []
    },
    "shortSummary": "A recommended field has no value."
  },
  "missing_recommended_file": {
    "deprecated": false,
    "description": "The feed lacks a file that is recommended, such as `feed_info.txt`.",
    "properties": {
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "feed_info.txt"
      ],
      "fileReferences": [
        "feed_info.txt"
      ],
      "sectionReferences": [
        "dataset-files"
      ],
      "urlReferences": []
    },
    "shortSummary": "A recommended file is missing."
  },
  "missing_required_agency_id": {
    "deprecated": false,
    "description": "A record lacks `agency_id` although the feed defines more than one agency, so it cannot be told which agency it belongs to.",
    "properties": {
      "agencyName": {
        "description": "The `agency_name` of the agency concerned.",
        "fieldName": "agencyName",
        "type": "object"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "agency.txt",
        "routes.txt",
        "fare_attributes.txt"
      ],
      "sectionReferences": [
        "agencytxt",
        "routestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "An agency reference is missing while there are several agencies."
  },
  "missing_required_column": {
    "deprecated": false,
    "description": "The header of a file lacks a column that the file requires.",
    "properties": {
      "fieldName": {
        "description": "The name of the required column that the header lacks.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-definitions"
      ],
      "urlReferences": []
    },
    "shortSummary": "A required column is missing."
  },
  "missing_required_element": {
    "deprecated": false,
    "description": "An object of `locations.geojson` lacks a member that the format requires, such as `type`, `features` or the `geometry` of a feature.",
    "properties": {
      "featureId": {
        "description": "The `id` of the GeoJSON feature, or null when it has none.",
        "fieldName": "featureId",
        "type": "object"
      },
      "featureIndex": {
        "description": "The position of the feature in the `features` array, counting from 0.",
        "fieldName": "featureIndex",
        "type": "integer"
      },
      "missingElement": {
        "description": "The path of the member that is missing.",
        "fieldName": "missingElement",
        "type": "string"
      }
    },
    "shortSummary": "A required GeoJSON member is missing."
  },
  "missing_required_field": {
    "deprecated": false,
    "description": "A record leaves empty a field that is required.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the required column that has no value.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-definitions"
      ],
      "urlReferences": []
    },
    "shortSummary": "A required field has no value."
  },
  "missing_required_file": {
    "deprecated": false,
    "description": "The feed lacks a file that is required, either always or because of the files present.",
    "properties": {
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "dataset-files"
      ],
      "urlReferences": []
    },
    "shortSummary": "A required file is missing."
  },
  "missing_stop_name": {
    "deprecated": false,
    "description": "A stop, station or entrance in `stops.txt` has no `stop_name`. These locations require a name.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "locationType": {
        "description": "The kind of location, by name.",
        "fieldName": "locationType",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop has no name."
  },
  "missing_stop_times_record": {
    "deprecated": false,
    "description": "A trip has only one stop time, which uses a pickup and drop-off window with booked pickup and drop-off. Such trips need at least two stop times.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "locationGroupId": {
        "description": "The `location_group_id` of the stop time (empty when not set).",
        "fieldName": "locationGroupId",
        "type": "string"
      },
      "locationId": {
        "description": "The `location_id` of the stop time (empty when not set).",
        "fieldName": "locationId",
        "type": "string"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A trip with a window has a single stop time."
  },
  "missing_timepoint_value": {
    "deprecated": false,
    "description": "A stop time sets `arrival_time` or `departure_time` but has no `timepoint` value.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopSequence": {
        "description": "The `stop_sequence` of the stop time.",
        "fieldName": "stopSequence",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "stop_times.txt"
      ],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop time with times lacks its timepoint."
  },
  "missing_trip_edge": {
    "deprecated": false,
    "description": "The first or last stop time of a trip has no `arrival_time` or no `departure_time`. Both are required at the ends of a trip.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "specifiedField": {
        "description": "The time column that is missing at the edge of the trip.",
        "fieldName": "specifiedField",
        "type": "string"
      },
      "stopSequence": {
        "description": "The `stop_sequence` of the stop time.",
        "fieldName": "stopSequence",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "The first or last stop time of a trip lacks its times."
  },
  "mixed_case_recommended_field": {
    "deprecated": false,
    "description": "A name or description is written entirely in upper or lower case. Mixed case is easier to read.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "fieldValue": {
        "description": "The value found in the column.",
        "fieldName": "fieldValue",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "stops.txt",
        "routes.txt",
        "trips.txt"
      ],
      "fileReferences": [],
      "sectionReferences": [
        "field-definitions"
      ],
      "urlReferences": [
        {
          "label": "Text formatting",
          "url": "https://gtfs.org/documentation/schedule/schedule-best-practices/#practice-recommendations-organized-by-file"
        }
      ]
    },
    "shortSummary": "A value should use mixed case."
  },
  "more_than_one_entity": {
    "deprecated": false,
    "description": "A file that should have a single record, such as `feed_info.txt`, has several.",
    "properties": {
      "entityCount": {
        "description": "The number of records found in the file.",
        "fieldName": "entityCount",
        "type": "integer"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "feed_info.txt"
      ],
      "sectionReferences": [
        "feed_infotxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A file holds more than one record."
  },
  "new_line_in_value": {
    "deprecated": false,
    "description": "A field holds a line feed or a carriage return. Values must fit on one line.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "fieldValue": {
        "description": "The value found in the column.",
        "fieldName": "fieldValue",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "shortSummary": "A value contains a line break."
  },
  "non_ascii_or_non_printable_char": {
    "deprecated": false,
    "description": "An identifier holds a character outside printable ASCII, such as the ü in Zürich. Such identifiers are hard to type and to match.",
    "properties": {
      "columnName": {
        "description": "The name of the column that holds the value.",
        "fieldName": "columnName",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldValue": {
        "description": "The value found in the column.",
        "fieldName": "fieldValue",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "shortSummary": "An identifier holds unusual characters."
  },
  "number_out_of_range": {
    "deprecated": false,
    "description": "A numeric field holds a value outside the range its column allows, such as a negative `stop_sequence` or a latitude beyond 90 degrees.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "entityId": {
        "description": "The identifier of the entity concerned.",
        "fieldName": "entityId",
        "type": "string"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "fieldType": {
        "description": "The kind of value or range the column expects.",
        "fieldName": "fieldType",
        "type": "string"
      },
      "fieldValue": {
        "description": "The number found, or null when it is not finite.",
        "fieldName": "fieldValue",
        "type": "number"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types",
        "field-definitions"
      ],
      "urlReferences": []
    },
    "shortSummary": "A number lies outside its allowed range."
  },
  "overlapping_frequency": {
    "deprecated": false,
    "description": "Two records of `frequencies.txt` for the same trip cover overlapping time periods: the later one starts before the earlier one ends.",
    "properties": {
      "currCsvRowNumber": {
        "description": "The row number of the later of the two overlapping records.",
        "fieldName": "currCsvRowNumber",
        "type": "integer"
      },
      "currStartTime": {
        "description": "The start time of the later of the two overlapping records.",
        "fieldName": "currStartTime",
        "type": "object"
      },
      "prevCsvRowNumber": {
        "description": "The row number of the earlier record.",
        "fieldName": "prevCsvRowNumber",
        "type": "integer"
      },
      "prevEndTime": {
        "description": "The end time of the earlier record.",
        "fieldName": "prevEndTime",
        "type": "object"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "frequencies.txt"
      ],
      "sectionReferences": [
        "frequenciestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Frequencies of one trip overlap."
  },
  "overlapping_zone_and_pickup_drop_off_window": {
    "deprecated": false,
    "description": "Two stop times of a trip use the same zone and their pickup and drop-off windows overlap, so it is unclear which one applies.",
    "properties": {
      "endPickupDropOffWindow1": {
        "description": "The `end_pickup_drop_off_window` of the first stop time.",
        "fieldName": "endPickupDropOffWindow1",
        "type": "object"
      },
      "endPickupDropOffWindow2": {
        "description": "The `end_pickup_drop_off_window` of the second stop time.",
        "fieldName": "endPickupDropOffWindow2",
        "type": "object"
      },
      "locationId1": {
        "description": "The `location_id` of the first stop time.",
        "fieldName": "locationId1",
        "type": "string"
      },
      "locationId2": {
        "description": "The `location_id` of the second stop time.",
        "fieldName": "locationId2",
        "type": "string"
      },
      "startPickupDropOffWindow1": {
        "description": "The `start_pickup_drop_off_window` of the first stop time.",
        "fieldName": "startPickupDropOffWindow1",
        "type": "object"
      },
      "startPickupDropOffWindow2": {
        "description": "The `start_pickup_drop_off_window` of the second stop time.",
        "fieldName": "startPickupDropOffWindow2",
        "type": "object"
      },
      "stopSequence1": {
        "description": "The `stop_sequence` of the first stop time.",
        "fieldName": "stopSequence1",
        "type": "integer"
      },
      "stopSequence2": {
        "description": "The `stop_sequence` of the second stop time.",
        "fieldName": "stopSequence2",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt",
        "locations.geojson"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Two stop times of a trip overlap in zone and window."
  },
  "pathway_dangling_generic_node": {
    "deprecated": false,
    "description": "A generic node of `stops.txt` is the end of only one pathway, so it connects nothing.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "parentStation": {
        "description": "The `parent_station` of the location (empty when not set).",
        "fieldName": "parentStation",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "pathways.txt",
        "stops.txt"
      ],
      "sectionReferences": [
        "pathwaystxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A generic node leads nowhere."
  },
  "pathway_loop": {
    "deprecated": false,
    "description": "A pathway of `pathways.txt` has the same `from_stop_id` and `to_stop_id`.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "pathwayId": {
        "description": "The `pathway_id` of the pathway.",
        "fieldName": "pathwayId",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "pathways.txt"
      ],
      "sectionReferences": [
        "pathwaystxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A pathway starts and ends at the same place."
  },
  "pathway_to_platform_with_boarding_areas": {
    "deprecated": false,
    "description": "A pathway connects a platform whose boarding areas are defined. It should connect one of the boarding areas instead.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "pathwayId": {
        "description": "The `pathway_id` of the pathway.",
        "fieldName": "pathwayId",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "pathways.txt",
        "stops.txt"
      ],
      "sectionReferences": [
        "pathwaystxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A pathway ends at a platform that has boarding areas."
  },
  "pathway_to_stop_with_access_outside_of_station_pathways": {
    "deprecated": false,
    "description": "A pathway connects a stop whose `stop_access` says it is reached directly from the street rather than through the station's pathways.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "pathwayId": {
        "description": "The `pathway_id` of the pathway.",
        "fieldName": "pathwayId",
        "type": "string"
      },
      "platformCode": {
        "description": "The `platform_code` of the stop.",
        "fieldName": "platformCode",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "pathways.txt",
        "stops.txt"
      ],
      "sectionReferences": [
        "pathwaystxt",
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A pathway reaches a stop that is entered from the street."
  },
  "pathway_to_wrong_location_type": {
    "deprecated": false,
    "description": "A pathway of `pathways.txt` has a station as `from_stop_id` or `to_stop_id`. Pathways connect locations inside a station, never the station itself.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "pathwayId": {
        "description": "The `pathway_id` of the pathway.",
        "fieldName": "pathwayId",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "pathways.txt",
        "stops.txt"
      ],
      "sectionReferences": [
        "pathwaystxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A pathway ends at a station."
  },
  "pathway_unreachable_location": {
    "deprecated": false,
    "description": "A location of a station with pathways cannot be reached from any entrance, or no exit can be reached from it.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "hasEntrance": {
        "description": "Whether the location can be reached from an entrance.",
        "fieldName": "hasEntrance",
        "type": "object"
      },
      "hasExit": {
        "description": "Whether an exit can be reached from the location.",
        "fieldName": "hasExit",
        "type": "object"
      },
      "locationType": {
        "description": "The `location_type` of the location.",
        "fieldName": "locationType",
        "type": "object"
      },
      "parentStation": {
        "description": "The `parent_station` of the location (empty when not set).",
        "fieldName": "parentStation",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "pathways.txt",
        "stops.txt"
      ],
      "sectionReferences": [
        "pathwaystxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A location cannot be reached through pathways."
  },
  "platform_without_parent_station": {
    "deprecated": false,
    "description": "A stop with a `platform_code` has no `parent_station`. Platforms are normally part of a station.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "stops.txt"
      ],
      "fileReferences": [
        "stops.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A platform has no parent station."
  },
  "point_near_origin": {
    "deprecated": false,
    "description": "A point has both coordinates within one degree of zero, which usually means the coordinates were left unset.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "entityId": {
        "description": "The identifier of the entity concerned.",
        "fieldName": "entityId",
        "type": "string"
      },
      "featureIndex": {
        "description": "The position of the feature in the `features` array, counting from 0.",
        "fieldName": "featureIndex",
        "type": "integer"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "latFieldName": {
        "description": "The name of the latitude column (null for GeoJSON points).",
        "fieldName": "latFieldName",
        "type": "number"
      },
      "latFieldValue": {
        "description": "The latitude of the point.",
        "fieldName": "latFieldValue",
        "type": "number"
      },
      "lonFieldName": {
        "description": "The name of the longitude column (null for GeoJSON points).",
        "fieldName": "lonFieldName",
        "type": "number"
      },
      "lonFieldValue": {
        "description": "The longitude of the point.",
        "fieldName": "lonFieldValue",
        "type": "number"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt",
        "shapes.txt"
      ],
      "sectionReferences": [
        "stopstxt",
        "shapestxt"
      ],
      "urlReferences": [
        {
          "label": "Stop coordinates",
          "url": "https://gtfs.org/documentation/schedule/reference/#stopstxt"
        }
      ]
    },
    "shortSummary": "A point lies near latitude 0 and longitude 0."
  },
  "point_near_pole": {
    "deprecated": false,
    "description": "A point has a latitude of 89 degrees or more north or south, which usually means latitude and longitude were swapped.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "entityId": {
        "description": "The identifier of the entity concerned.",
        "fieldName": "entityId",
        "type": "string"
      },
      "featureIndex": {
        "description": "The position of the feature in the `features` array, counting from 0.",
        "fieldName": "featureIndex",
        "type": "integer"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "latFieldName": {
        "description": "The name of the latitude column (null for GeoJSON points).",
        "fieldName": "latFieldName",
        "type": "number"
      },
      "latFieldValue": {
        "description": "The latitude of the point.",
        "fieldName": "latFieldValue",
        "type": "number"
      },
      "lonFieldName": {
        "description": "The name of the longitude column (null for GeoJSON points).",
        "fieldName": "lonFieldName",
        "type": "number"
      },
      "lonFieldValue": {
        "description": "The longitude of the point.",
        "fieldName": "lonFieldValue",
        "type": "number"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt",
        "shapes.txt"
      ],
      "sectionReferences": [
        "stopstxt",
        "shapestxt"
      ],
      "urlReferences": [
        {
          "label": "Stop coordinates",
          "url": "https://gtfs.org/documentation/schedule/reference/#stopstxt"
        }
      ]
    },
    "shortSummary": "A point lies near a pole."
  },
  "prior_notice_last_day_after_start_day": {
    "deprecated": false,
    "description": "The `prior_notice_last_day` of a booking rule is greater than its `prior_notice_start_day`, so the booking period ends before it starts.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "priorNoticeLastDay": {
        "description": "The `prior_notice_last_day` of the booking rule.",
        "fieldName": "priorNoticeLastDay",
        "type": "object"
      },
      "priorNoticeStartDay": {
        "description": "The `prior_notice_start_day` of the booking rule.",
        "fieldName": "priorNoticeStartDay",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "booking_rules.txt"
      ],
      "sectionReferences": [
        "booking_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A booking rule's last day comes after its start day."
  },
  "route_both_short_and_long_name_missing": {
    "deprecated": false,
    "description": "A route of `routes.txt` has neither `route_short_name` nor `route_long_name`. At least one is required.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "routeId": {
        "description": "The `route_id` of the route.",
        "fieldName": "routeId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "routes.txt"
      ],
      "sectionReferences": [
        "routestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A route has no name."
  },
  "route_color_contrast": {
    "deprecated": false,
    "description": "The `route_color` and `route_text_color` of a route are too close in brightness for the text to be read easily.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "routeColor": {
        "description": "The `route_color` of the route.",
        "fieldName": "routeColor",
        "type": "object"
      },
      "routeId": {
        "description": "The `route_id` of the route.",
        "fieldName": "routeId",
        "type": "string"
      },
      "routeTextColor": {
        "description": "The `route_text_color` of the route.",
        "fieldName": "routeTextColor",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "routes.txt"
      ],
      "fileReferences": [
        "routes.txt"
      ],
      "sectionReferences": [
        "routestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A route's colors contrast too little."
  },
  "route_long_name_contains_short_name": {
    "deprecated": false,
    "description": "The `route_long_name` of a route begins with its `route_short_name`. The long name should not repeat the short one.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "routeId": {
        "description": "The `route_id` of the route.",
        "fieldName": "routeId",
        "type": "string"
      },
      "routeLongName": {
        "description": "The `route_long_name` of the route.",
        "fieldName": "routeLongName",
        "type": "string"
      },
      "routeShortName": {
        "description": "The `route_short_name` of the route.",
        "fieldName": "routeShortName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "routes.txt"
      ],
      "fileReferences": [
        "routes.txt"
      ],
      "sectionReferences": [
        "routestxt"
      ],
      "urlReferences": [
        {
          "label": "Route names",
          "url": "https://gtfs.org/documentation/schedule/schedule-best-practices/#routestxt"
        }
      ]
    },
    "shortSummary": "A route's long name starts with its short name."
  },
  "route_networks_specified_in_more_than_one_file": {
    "deprecated": false,
    "description": "Routes are assigned to networks both by `network_id` in `routes.txt` and by `route_networks.txt` or `networks.txt`. Only one way may be used.",
    "properties": {
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "fileNameA": {
        "description": "The first file that defines the networks.",
        "fieldName": "fileNameA",
        "type": "string"
      },
      "fileNameB": {
        "description": "The second file that defines the networks.",
        "fieldName": "fileNameB",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "routes.txt",
        "route_networks.txt",
        "networks.txt"
      ],
      "sectionReferences": [
        "routestxt",
        "route_networkstxt",
        "networkstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Route networks are defined in two places."
  },
  "route_short_name_too_long": {
    "deprecated": false,
    "description": "The `route_short_name` of a route is longer than is usual for a short name, which is meant to be a brief label such as a number.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "routeId": {
        "description": "The `route_id` of the route.",
        "fieldName": "routeId",
        "type": "string"
      },
      "routeShortName": {
        "description": "The `route_short_name` of the route.",
        "fieldName": "routeShortName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "routes.txt"
      ],
      "fileReferences": [
        "routes.txt"
      ],
      "sectionReferences": [
        "routestxt"
      ],
      "urlReferences": [
        {
          "label": "Route names",
          "url": "https://gtfs.org/documentation/schedule/schedule-best-practices/#routestxt"
        }
      ]
    },
    "shortSummary": "A route's short name is long."
  },
  "runtime_exception_in_loader_error": {
    "deprecated": false,
    "description": "The validator failed unexpectedly while loading the feed. The load was abandoned and no rule ran.",
    "properties": {
      "exception": {
        "description": "The kind of failure that occurred.",
        "fieldName": "exception",
        "type": "object"
      },
      "filename": {
        "description": "The path of the input being loaded.",
        "fieldName": "filename",
        "type": "string"
      },
      "message": {
        "description": "A description of the failure.",
        "fieldName": "message",
        "type": "object"
      }
    },
    "shortSummary": "An internal failure occurred while loading the feed."
  },
  "runtime_exception_in_validator_error": {
    "deprecated": false,
    "description": "A validation rule failed unexpectedly. Its findings are incomplete; the other rules ran as usual.",
    "properties": {
      "exception": {
        "description": "The kind of failure that occurred.",
        "fieldName": "exception",
        "type": "object"
      },
      "message": {
        "description": "A description of the failure.",
        "fieldName": "message",
        "type": "object"
      },
      "validator": {
        "description": "The name of the rule that failed.",
        "fieldName": "validator",
        "type": "string"
      }
    },
    "shortSummary": "An internal failure occurred in a rule."
  },
  "same_name_and_description_for_route": {
    "deprecated": false,
    "description": "The `route_desc` of a route equals its `route_short_name` or `route_long_name`, ignoring letter case. A description should add information.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "routeDesc": {
        "description": "The `route_desc` of the route.",
        "fieldName": "routeDesc",
        "type": "string"
      },
      "routeId": {
        "description": "The `route_id` of the route.",
        "fieldName": "routeId",
        "type": "string"
      },
      "specifiedField": {
        "description": "The name column that the description repeats.",
        "fieldName": "specifiedField",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "routes.txt"
      ],
      "fileReferences": [
        "routes.txt"
      ],
      "sectionReferences": [
        "routestxt"
      ],
      "urlReferences": [
        {
          "label": "Route descriptions",
          "url": "https://gtfs.org/documentation/schedule/schedule-best-practices/#routestxt"
        }
      ]
    },
    "shortSummary": "A route's description repeats its name."
  },
  "same_name_and_description_for_stop": {
    "deprecated": false,
    "description": "The `stop_desc` of a stop equals its `stop_name`, ignoring letter case. A description should add information.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopDesc": {
        "description": "The `stop_desc` of the stop.",
        "fieldName": "stopDesc",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "stops.txt"
      ],
      "fileReferences": [
        "stops.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": [
        {
          "label": "Stop descriptions",
          "url": "https://gtfs.org/documentation/schedule/schedule-best-practices/#stopstxt"
        }
      ]
    },
    "shortSummary": "A stop's description repeats its name."
  },
  "same_route_and_agency_url": {
    "deprecated": false,
    "description": "The `route_url` of a route is the same as the `agency_url` of an agency. A route page should describe the route itself.",
    "properties": {
      "agencyCsvRowNumber": {
        "description": "The row number of the agency record in `agency.txt`.",
        "fieldName": "agencyCsvRowNumber",
        "type": "integer"
      },
      "agencyName": {
        "description": "The `agency_name` of the agency concerned.",
        "fieldName": "agencyName",
        "type": "string"
      },
      "routeCsvRowNumber": {
        "description": "The row number of the route in `routes.txt`.",
        "fieldName": "routeCsvRowNumber",
        "type": "integer"
      },
      "routeId": {
        "description": "The `route_id` of the route.",
        "fieldName": "routeId",
        "type": "string"
      },
      "routeUrl": {
        "description": "The `route_url` of the route.",
        "fieldName": "routeUrl",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "routes.txt"
      ],
      "fileReferences": [
        "routes.txt",
        "agency.txt"
      ],
      "sectionReferences": [
        "routestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A route URL equals an agency URL."
  },
  "same_stop_and_agency_url": {
    "deprecated": false,
    "description": "The `stop_url` of a stop is the same as the `agency_url` of an agency. A stop page should describe the stop itself.",
    "properties": {
      "agencyCsvRowNumber": {
        "description": "The row number of the agency record in `agency.txt`.",
        "fieldName": "agencyCsvRowNumber",
        "type": "integer"
      },
      "agencyName": {
        "description": "The `agency_name` of the agency concerned.",
        "fieldName": "agencyName",
        "type": "string"
      },
      "stopCsvRowNumber": {
        "description": "The row number of the stop in `stops.txt`.",
        "fieldName": "stopCsvRowNumber",
        "type": "integer"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopUrl": {
        "description": "The `stop_url` of the stop.",
        "fieldName": "stopUrl",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "stops.txt"
      ],
      "fileReferences": [
        "stops.txt",
        "agency.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop URL equals an agency URL."
  },
  "same_stop_and_route_url": {
    "deprecated": false,
    "description": "The `stop_url` of a stop is the same as the `route_url` of a route.",
    "properties": {
      "routeCsvRowNumber": {
        "description": "The row number of the route in `routes.txt`.",
        "fieldName": "routeCsvRowNumber",
        "type": "integer"
      },
      "routeId": {
        "description": "The `route_id` of the route.",
        "fieldName": "routeId",
        "type": "string"
      },
      "stopCsvRowNumber": {
        "description": "The row number of the stop in `stops.txt`.",
        "fieldName": "stopCsvRowNumber",
        "type": "integer"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopUrl": {
        "description": "The `stop_url` of the stop.",
        "fieldName": "stopUrl",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "stops.txt"
      ],
      "fileReferences": [
        "stops.txt",
        "routes.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop URL equals a route URL."
  },
  "service_extends_far_in_the_future": {
    "deprecated": false,
    "description": "The last date of a service of `calendar.txt` lies more than two years after the validation date.",
    "properties": {
      "serviceId": {
        "description": "The `service_id` of the service.",
        "fieldName": "serviceId",
        "type": "string"
      },
      "serviceWindowEndDate": {
        "description": "The last date of the service window.",
        "fieldName": "serviceWindowEndDate",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "calendar.txt"
      ],
      "sectionReferences": [
        "calendartxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A service runs far into the future."
  },
  "service_has_no_active_day_of_the_week": {
    "deprecated": false,
    "description": "A record of `calendar.txt` has all seven weekday fields set to 0.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "serviceId": {
        "description": "The `service_id` of the service.",
        "fieldName": "serviceId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "calendar.txt"
      ],
      "sectionReferences": [
        "calendartxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A calendar record runs on no day of the week."
  },
  "service_never_active": {
    "deprecated": false,
    "description": "A record of `calendar.txt` runs on no weekday and `calendar_dates.txt` adds no date for its service.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "serviceId": {
        "description": "The `service_id` of the service.",
        "fieldName": "serviceId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "calendar.txt",
        "calendar_dates.txt"
      ],
      "sectionReferences": [
        "calendartxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A service never runs."
  },
  "service_window_outside_feed_period": {
    "deprecated": false,
    "description": "The dates of a service used by trips begin before `feed_start_date` or end after `feed_end_date` of `feed_info.txt`.",
    "properties": {
      "daysAfterFeedEnd": {
        "description": "The number of days by which the service window ends after `feed_end_date`.",
        "fieldName": "daysAfterFeedEnd",
        "type": "object"
      },
      "daysBeforeFeedStart": {
        "description": "The number of days by which the service window starts before `feed_start_date`.",
        "fieldName": "daysBeforeFeedStart",
        "type": "object"
      },
      "serviceId": {
        "description": "The `service_id` of the service.",
        "fieldName": "serviceId",
        "type": "string"
      },
      "serviceWindowEndDate": {
        "description": "The last date of the service window.",
        "fieldName": "serviceWindowEndDate",
        "type": "string"
      },
      "serviceWindowStartDate": {
        "description": "The first date of the service window.",
        "fieldName": "serviceWindowStartDate",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "feed_info.txt",
        "calendar.txt",
        "calendar_dates.txt"
      ],
      "sectionReferences": [
        "feed_infotxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A service runs outside the feed validity period."
  },
  "single_shape_point": {
    "deprecated": false,
    "description": "A shape of `shapes.txt` has only one point and so cannot describe a path.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the only point of the shape.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "shapeId": {
        "description": "The `shape_id` of the shape.",
        "fieldName": "shapeId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "shapes.txt"
      ],
      "sectionReferences": [
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A shape has a single point."
  },
  "start_and_end_range_equal": {
    "deprecated": false,
    "description": "The `start_time` and `end_time` of a record of `frequencies.txt` are equal, so the period is empty.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "endFieldName": {
        "description": "The name of the column that holds the end of the range.",
        "fieldName": "endFieldName",
        "type": "string"
      },
      "entityId": {
        "description": "The `trip_id` of the frequency.",
        "fieldName": "entityId",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "startFieldName": {
        "description": "The name of the column that holds the start of the range.",
        "fieldName": "startFieldName",
        "type": "string"
      },
      "value": {
        "description": "The value that starts and ends the range.",
        "fieldName": "value",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "frequencies.txt"
      ],
      "sectionReferences": [
        "frequenciestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A range starts where it ends."
  },
  "start_and_end_range_out_of_order": {
    "deprecated": false,
    "description": "The end of a range of dates or times comes before its start, for example a `calendar.txt` record whose `end_date` precedes its `start_date`.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "endFieldName": {
        "description": "The name of the column that holds the end of the range.",
        "fieldName": "endFieldName",
        "type": "string"
      },
      "endValue": {
        "description": "The value at the end of the range.",
        "fieldName": "endValue",
        "type": "object"
      },
      "entityId": {
        "description": "The identifier of the record that holds the range.",
        "fieldName": "entityId",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "startFieldName": {
        "description": "The name of the column that holds the start of the range.",
        "fieldName": "startFieldName",
        "type": "string"
      },
      "startValue": {
        "description": "The value at the start of the range.",
        "fieldName": "startValue",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "calendar.txt",
        "feed_info.txt",
        "frequencies.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "A range ends before it starts."
  },
  "station_with_parent_station": {
    "deprecated": false,
    "description": "A station of `stops.txt` sets `parent_station`. Stations are the top level and cannot belong to another station.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "parentStation": {
        "description": "The `parent_station` of the location (empty when not set).",
        "fieldName": "parentStation",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A station has a parent station."
  },
  "stop_access_specified_for_incorrect_location": {
    "deprecated": false,
    "description": "A record of `stops.txt` sets `stop_access` although its `location_type` is not 0.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "`stop_access` is set on a location that is not a stop."
  },
  "stop_access_specified_for_stop_with_no_parent_station": {
    "deprecated": false,
    "description": "A stop of `stops.txt` sets `stop_access` but has no `parent_station`.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "`stop_access` is set on a stop without a station."
  },
  "stop_has_too_many_matches_for_shape": {
    "deprecated": false,
    "description": "A stop lies close to the shape of its trip at several places, so its position along the shape is ambiguous.",
    "properties": {
      "match": {
        "contains": {
          "type": "number"
        },
        "description": "The latitude and longitude of the nearest matching point on the shape.",
        "fieldName": "match",
        "maxItems": 2,
        "minItems": 2,
        "type": "array"
      },
      "matchCount": {
        "description": "The number of places on the shape that match the stop.",
        "fieldName": "matchCount",
        "type": "integer"
      },
      "shapeId": {
        "description": "The `shape_id` of the shape.",
        "fieldName": "shapeId",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      },
      "stopTimeCsvRowNumber": {
        "description": "The row number of the stop time in `stop_times.txt`.",
        "fieldName": "stopTimeCsvRowNumber",
        "type": "integer"
      },
      "tripCsvRowNumber": {
        "description": "The row number of the trip in `trips.txt`.",
        "fieldName": "tripCsvRowNumber",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt",
        "shapes.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop matches its trip's shape in too many places."
  },
  "stop_headsign_invalid_char": {
    "deprecated": false,
    "description": "The `stop_headsign` of a stop time holds one of the characters !, $, %, *, =, backslash or underscore, which do not belong in text shown to riders.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop headsign holds unusual characters."
  },
  "stop_time_timepoint_without_times": {
    "deprecated": false,
    "description": "A stop time with `timepoint` 1 lacks `arrival_time` or `departure_time`. Exact timepoints need both.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "specifiedField": {
        "description": "The time column that is missing.",
        "fieldName": "specifiedField",
        "type": "string"
      },
      "stopSequence": {
        "description": "The `stop_sequence` of the stop time.",
        "fieldName": "stopSequence",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A timepoint has no times."
  },
  "stop_time_with_arrival_before_previous_departure_time": {
    "deprecated": false,
    "description": "The `arrival_time` of a stop time is earlier than the `departure_time` of the previous stop time of the same trip.",
    "properties": {
      "arrivalTime": {
        "description": "The `arrival_time` of this stop time.",
        "fieldName": "arrivalTime",
        "type": "object"
      },
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "departureTime": {
        "description": "The `departure_time` of the previous stop time with a departure.",
        "fieldName": "departureTime",
        "type": "object"
      },
      "prevCsvRowNumber": {
        "description": "The row number of the stop time that set the previous departure.",
        "fieldName": "prevCsvRowNumber",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop is reached before the previous stop is left."
  },
  "stop_time_with_only_arrival_or_departure_time": {
    "deprecated": false,
    "description": "A stop time sets `arrival_time` without `departure_time`, or the other way round.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "specifiedField": {
        "description": "The time column that is set.",
        "fieldName": "specifiedField",
        "type": "string"
      },
      "stopSequence": {
        "description": "The `stop_sequence` of the stop time.",
        "fieldName": "stopSequence",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop time has only one of its times."
  },
  "stop_too_far_from_shape": {
    "deprecated": false,
    "description": "A stop served by a trip lies farther from the trip's shape than is plausible.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt",
        "shapes.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop lies far from its trip's shape."
  },
  "stop_too_far_from_shape_using_user_distance": {
    "deprecated": false,
    "description": "At the `shape_dist_traveled` given for a stop time, the shape passes farther from the stop than is plausible.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt",
        "shapes.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop lies far from the shape at its stated distance."
  },
  "stop_without_location": {
    "deprecated": false,
    "description": "A stop, station or entrance of `stops.txt` lacks `stop_lat` or `stop_lon`.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "locationType": {
        "description": "The kind of location, by name.",
        "fieldName": "locationType",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop has no coordinates."
  },
  "stop_without_stop_time": {
    "deprecated": false,
    "description": "A stop of `stops.txt` is named by no stop time, directly or through a location group.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop is never served."
  },
  "stop_without_zone_id": {
    "deprecated": false,
    "description": "A stop served by a route with zone-based fare rules has no `zone_id`.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt",
        "fare_rules.txt"
      ],
      "sectionReferences": [
        "stopstxt",
        "fare_rulestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop lacks the zone its fares need."
  },
  "stops_match_shape_out_of_order": {
    "deprecated": false,
    "description": "Following the trip's stop times, a stop matches the shape before the stop that precedes it.",
    "properties": {
      "match1": {
        "contains": {
          "type": "number"
        },
        "description": "The latitude and longitude of the point on the shape matched to the later stop.",
        "fieldName": "match1",
        "maxItems": 2,
        "minItems": 2,
        "type": "array"
      },
      "match2": {
        "contains": {
          "type": "number"
        },
        "description": "The latitude and longitude of the point on the shape matched to the earlier stop.",
        "fieldName": "match2",
        "maxItems": 2,
        "minItems": 2,
        "type": "array"
      },
      "shapeId": {
        "description": "The `shape_id` of the shape.",
        "fieldName": "shapeId",
        "type": "string"
      },
      "stopId1": {
        "description": "The `stop_id` of the later stop.",
        "fieldName": "stopId1",
        "type": "string"
      },
      "stopId2": {
        "description": "The `stop_id` of the earlier stop.",
        "fieldName": "stopId2",
        "type": "string"
      },
      "stopName1": {
        "description": "The `stop_name` of the later stop.",
        "fieldName": "stopName1",
        "type": "string"
      },
      "stopName2": {
        "description": "The `stop_name` of the earlier stop.",
        "fieldName": "stopName2",
        "type": "string"
      },
      "stopTimeCsvRowNumber1": {
        "description": "The row number of the stop time of the later stop.",
        "fieldName": "stopTimeCsvRowNumber1",
        "type": "integer"
      },
      "stopTimeCsvRowNumber2": {
        "description": "The row number of the stop time of the earlier stop.",
        "fieldName": "stopTimeCsvRowNumber2",
        "type": "integer"
      },
      "tripCsvRowNumber": {
        "description": "The row number of the trip in `trips.txt`.",
        "fieldName": "tripCsvRowNumber",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt",
        "shapes.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Two stops match their trip's shape in the wrong order."
  },
  "thread_execution_error": {
    "deprecated": false,
    "description": "A parallel task of the validator failed unexpectedly and its results are missing.",
    "properties": {
      "exception": {
        "description": "The kind of failure that occurred.",
        "fieldName": "exception",
        "type": "object"
      },
      "filename": {
        "description": "The path of the input being validated.",
        "fieldName": "filename",
        "type": "string"
      },
      "message": {
        "description": "A description of the failure.",
        "fieldName": "message",
        "type": "object"
      }
    },
    "shortSummary": "An internal failure stopped the work of a thread."
  },
  "timeframe_only_start_or_end_time_specified": {
    "deprecated": false,
    "description": "A record of `timeframes.txt` sets one of `start_time` and `end_time` without the other.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "timeframes.txt"
      ],
      "sectionReferences": [
        "timeframestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A timeframe has only one end."
  },
  "timeframe_overlap": {
    "deprecated": false,
    "description": "Two records of `timeframes.txt` with the same `timeframe_group_id` and `service_id` cover overlapping times.",
    "properties": {
      "currCsvRowNumber": {
        "description": "The row number of the later of the two overlapping records.",
        "fieldName": "currCsvRowNumber",
        "type": "integer"
      },
      "currStartTime": {
        "description": "The start time of the later of the two overlapping records.",
        "fieldName": "currStartTime",
        "type": "object"
      },
      "prevCsvRowNumber": {
        "description": "The row number of the earlier record.",
        "fieldName": "prevCsvRowNumber",
        "type": "integer"
      },
      "prevEndTime": {
        "description": "The end time of the earlier record.",
        "fieldName": "prevEndTime",
        "type": "object"
      },
      "serviceId": {
        "description": "The `service_id` of the service.",
        "fieldName": "serviceId",
        "type": "string"
      },
      "timeframeGroupId": {
        "description": "The `timeframe_group_id` of the timeframes (empty when not set).",
        "fieldName": "timeframeGroupId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "timeframes.txt"
      ],
      "sectionReferences": [
        "timeframestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Timeframes of one group overlap."
  },
  "timeframe_start_or_end_time_greater_than_twenty_four_hours": {
    "deprecated": false,
    "description": "The `start_time` or `end_time` of a record of `timeframes.txt` is later than 24:00:00.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The time column concerned, `start_time` or `end_time`.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "time": {
        "description": "The time that lies beyond 24:00:00.",
        "fieldName": "time",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "timeframes.txt"
      ],
      "sectionReferences": [
        "timeframestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A timeframe time lies beyond 24:00:00."
  },
  "too_many_days_without_service": {
    "deprecated": false,
    "description": "Between two dates with service there are 13 or more days on which nothing runs.",
    "properties": {
      "firstDate": {
        "description": "The last date with service before the gap.",
        "fieldName": "firstDate",
        "type": "string"
      },
      "nextDate": {
        "description": "The first date with service after the gap.",
        "fieldName": "nextDate",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "calendar.txt",
        "calendar_dates.txt"
      ],
      "sectionReferences": [
        "calendartxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "The feed has a long stretch without service."
  },
  "too_many_rows": {
    "deprecated": false,
    "description": "A CSV file has more than one billion rows; the rows beyond are not checked.",
    "properties": {
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "rowNumber": {
        "description": "The row number that exceeds the limit.",
        "fieldName": "rowNumber",
        "type": "integer"
      }
    },
    "shortSummary": "A file has too many rows."
  },
  "transfer_distance_above_2_km": {
    "deprecated": false,
    "description": "The stops joined by a transfer of `transfers.txt` lie more than two kilometres apart.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "transfers.txt",
        "stops.txt"
      ],
      "sectionReferences": [
        "transferstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Two stops of a transfer are more than 2 km apart."
  },
  "transfer_distance_too_large": {
    "deprecated": false,
    "description": "The stops joined by a transfer of `transfers.txt` lie more than ten kilometres apart.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "transfers.txt",
        "stops.txt"
      ],
      "sectionReferences": [
        "transferstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Two stops of a transfer are too far apart."
  },
  "transfer_with_invalid_stop_location_type": {
    "deprecated": false,
    "description": "A stop named by a transfer of `transfers.txt` has a `location_type` that transfers may not use.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "locationTypeName": {
        "description": "The name of the location type of the stop.",
        "fieldName": "locationTypeName",
        "type": "string"
      },
      "locationTypeValue": {
        "description": "The `location_type` number of the stop.",
        "fieldName": "locationTypeValue",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopIdFieldName": {
        "description": "The name of the stop column of the transfer.",
        "fieldName": "stopIdFieldName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "transfers.txt",
        "stops.txt"
      ],
      "sectionReferences": [
        "transferstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A transfer names a location that is not a stop or station."
  },
  "transfer_with_invalid_trip_and_route": {
    "deprecated": false,
    "description": "A transfer of `transfers.txt` names both a trip and a route on one side, and the trip belongs to another route.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "expectedRouteId": {
        "description": "The `route_id` of the trip, which the transfer should use.",
        "fieldName": "expectedRouteId",
        "type": "string"
      },
      "routeFieldName": {
        "description": "The name of the route column of the transfer.",
        "fieldName": "routeFieldName",
        "type": "string"
      },
      "routeId": {
        "description": "The `route_id` of the route.",
        "fieldName": "routeId",
        "type": "string"
      },
      "tripFieldName": {
        "description": "The name of the trip column of the transfer.",
        "fieldName": "tripFieldName",
        "type": "string"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "transfers.txt",
        "trips.txt"
      ],
      "sectionReferences": [
        "transferstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A transfer's trip does not belong to its route."
  },
  "transfer_with_invalid_trip_and_stop": {
    "deprecated": false,
    "description": "A transfer of `transfers.txt` names both a trip and a stop on one side, and the trip does not stop there.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopFieldName": {
        "description": "The name of the stop column of the transfer.",
        "fieldName": "stopFieldName",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "tripFieldName": {
        "description": "The name of the trip column of the transfer.",
        "fieldName": "tripFieldName",
        "type": "string"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "transfers.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "transferstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A transfer's trip does not serve its stop."
  },
  "transfer_with_suspicious_mid_trip_in_seat": {
    "deprecated": false,
    "description": "An in-seat transfer of `transfers.txt` takes place at a stop that is not the last stop of the first trip or the first stop of the second.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopIdFieldName": {
        "description": "The name of the stop column of the transfer.",
        "fieldName": "stopIdFieldName",
        "type": "string"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      },
      "tripIdFieldName": {
        "description": "The name of the trip column of the transfer.",
        "fieldName": "tripIdFieldName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "transfers.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "transferstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "An in-seat transfer is not at the end of a trip."
  },
  "translation_foreign_key_violation": {
    "deprecated": false,
    "description": "A record of `translations.txt` refers by `record_id` and `record_sub_id` to a record that the named table lacks.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "recordId": {
        "description": "The `record_id` of the translation.",
        "fieldName": "recordId",
        "type": "string"
      },
      "recordSubId": {
        "description": "The `record_sub_id` of the translation (empty when the table has a one-part key).",
        "fieldName": "recordSubId",
        "type": "string"
      },
      "tableName": {
        "description": "The `table_name` of the translation.",
        "fieldName": "tableName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "translations.txt"
      ],
      "sectionReferences": [
        "translationstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A translation names a record that does not exist."
  },
  "translation_unexpected_value": {
    "deprecated": false,
    "description": "A record of `translations.txt` sets `record_id` or `record_sub_id` where that key must stay empty.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The key column that should be empty.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "fieldValue": {
        "description": "The value found in the column that should be empty.",
        "fieldName": "fieldValue",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "translations.txt"
      ],
      "sectionReferences": [
        "translationstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A translation sets a key it may not have."
  },
  "translation_unknown_table_name": {
    "deprecated": false,
    "description": "The `table_name` of a record of `translations.txt` is not a table that can be translated in this feed.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "tableName": {
        "description": "The `table_name` of the translation.",
        "fieldName": "tableName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "translations.txt"
      ],
      "sectionReferences": [
        "translationstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A translation names an unknown table."
  },
  "trip_coverage_not_active_for_next7_days": {
    "deprecated": false,
    "description": "The period in which the feed's trips run does not cover the seven days after the validation date.",
    "properties": {
      "currentDate": {
        "description": "The date against which the feed was validated.",
        "fieldName": "currentDate",
        "type": "object"
      },
      "serviceWindowEndDate": {
        "description": "The last date of the service window.",
        "fieldName": "serviceWindowEndDate",
        "type": "object"
      },
      "serviceWindowStartDate": {
        "description": "The first date of the service window.",
        "fieldName": "serviceWindowStartDate",
        "type": "object"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "calendar.txt"
      ],
      "fileReferences": [
        "calendar.txt",
        "calendar_dates.txt",
        "trips.txt"
      ],
      "sectionReferences": [
        "calendartxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Trips do not cover the next seven days."
  },
  "trip_distance_exceeds_shape_distance": {
    "deprecated": false,
    "description": "The largest `shape_dist_traveled` of a trip's stop times exceeds the length of its shape by more than a small margin.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt",
        "shapes.txt"
      ],
      "sectionReferences": [
        "stop_timestxt",
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A trip travels farther than its shape."
  },
  "trip_distance_exceeds_shape_distance_below_threshold": {
    "deprecated": false,
    "description": "The largest `shape_dist_traveled` of a trip's stop times exceeds the length of its shape by a small amount.",
    "properties": {},
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt",
        "shapes.txt"
      ],
      "sectionReferences": [
        "stop_timestxt",
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A trip travels slightly farther than its shape."
  },
  "trip_headsign_matches_intermediate_stop": {
    "deprecated": false,
    "description": "The `trip_headsign` of a trip equals the name of an intermediate stop rather than that of its final stop.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopId1": {
        "description": "The `stop_id` of the intermediate stop whose name matches the headsign.",
        "fieldName": "stopId1",
        "type": "string"
      },
      "stopId2": {
        "description": "The `stop_id` of the last stop of the trip.",
        "fieldName": "stopId2",
        "type": "string"
      },
      "stopSequence": {
        "description": "The `stop_sequence` of the matching stop time.",
        "fieldName": "stopSequence",
        "type": "integer"
      },
      "tripHeadsign": {
        "description": "The `trip_headsign` of the trip.",
        "fieldName": "tripHeadsign",
        "type": "string"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "trips.txt"
      ],
      "fileReferences": [
        "trips.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "tripstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A trip headsign names a stop before the last one."
  },
  "trip_with_shape_dist_traveled_but_no_shape_distances": {
    "deprecated": false,
    "description": "Stop times of a trip set `shape_dist_traveled` while the points of the trip's shape carry no distances.",
    "properties": {
      "shapeId": {
        "description": "The `shape_id` of the shape.",
        "fieldName": "shapeId",
        "type": "string"
      },
      "stopTimeCsvRowNumber": {
        "description": "The row number of the first stop time of the trip that has a distance.",
        "fieldName": "stopTimeCsvRowNumber",
        "type": "integer"
      },
      "tripCsvRowNumber": {
        "description": "The row number of the trip in `trips.txt`.",
        "fieldName": "tripCsvRowNumber",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stop_times.txt",
        "shapes.txt"
      ],
      "sectionReferences": [
        "stop_timestxt",
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "Stop times give distances but the shape does not."
  },
  "u_r_i_syntax_error": {
    "deprecated": false,
    "description": "A URL field holds a text that is not a valid URL.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "fieldValue": {
        "description": "The value found in the column.",
        "fieldName": "fieldValue",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types"
      ],
      "urlReferences": []
    },
    "shortSummary": "A URL cannot be parsed."
  },
  "unexpected_enum_value": {
    "deprecated": false,
    "description": "A field with a fixed set of values holds a number outside that set.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "fieldValue": {
        "description": "The number found in the column.",
        "fieldName": "fieldValue",
        "type": "number"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [],
      "sectionReferences": [
        "field-types",
        "field-definitions"
      ],
      "urlReferences": []
    },
    "shortSummary": "A coded field holds an unknown value."
  },
  "unknown_column": {
    "deprecated": false,
    "description": "The header of a file names a column that the file does not define. The column is ignored.",
    "properties": {
      "fieldName": {
        "description": "The name of the column concerned.",
        "fieldName": "fieldName",
        "type": "string"
      },
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      },
      "index": {
        "description": "The position of the column in the header, counting from 1.",
        "fieldName": "index",
        "type": "integer"
      }
    },
    "shortSummary": "A column is not part of the specification."
  },
  "unknown_file": {
    "deprecated": false,
    "description": "The feed holds a file that GTFS does not define; it is ignored.",
    "properties": {
      "filename": {
        "description": "The name of the file concerned.",
        "fieldName": "filename",
        "type": "string"
      }
    },
    "shortSummary": "A file is not part of the specification."
  },
  "unsorted_stop_times": {
    "deprecated": false,
    "description": "The stop times of a trip are not sorted by `stop_sequence` or are spread over the file instead of standing together.",
    "properties": {
      "endCsvRowNumber": {
        "description": "The largest row number among the records concerned.",
        "fieldName": "endCsvRowNumber",
        "type": "integer"
      },
      "startCsvRowNumber": {
        "description": "The smallest row number among the records concerned.",
        "fieldName": "startCsvRowNumber",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [
        "stop_times.txt"
      ],
      "fileReferences": [
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stop_timestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "The stop times of a trip are out of order."
  },
  "unsupported_feature_type": {
    "deprecated": false,
    "description": "The `type` of a feature of `locations.geojson` is not `Feature`.",
    "properties": {
      "featureId": {
        "description": "The `id` of the GeoJSON feature, or null when it has none.",
        "fieldName": "featureId",
        "type": "object"
      },
      "featureIndex": {
        "description": "The position of the feature in the `features` array, counting from 0.",
        "fieldName": "featureIndex",
        "type": "integer"
      },
      "featureType": {
        "description": "The `type` given for the feature.",
        "fieldName": "featureType",
        "type": "string"
      }
    },
    "shortSummary": "A GeoJSON feature has an unsupported type."
  },
  "unsupported_geo_json_type": {
    "deprecated": false,
    "description": "The top-level `type` of `locations.geojson` is not `FeatureCollection`.",
    "properties": {
      "geoJsonType": {
        "description": "The `type` given at the top level of the GeoJSON document.",
        "fieldName": "geoJsonType",
        "type": "string"
      },
      "message": {
        "description": "A hint on the type to use.",
        "fieldName": "message",
        "type": "object"
      }
    },
    "shortSummary": "The GeoJSON document has an unsupported type."
  },
  "unsupported_geometry_type": {
    "deprecated": false,
    "description": "The geometry of a feature of `locations.geojson` is neither a `Polygon` nor a `MultiPolygon`.",
    "properties": {
      "featureId": {
        "description": "The `id` of the GeoJSON feature, or null when it has none.",
        "fieldName": "featureId",
        "type": "string"
      },
      "featureIndex": {
        "description": "The position of the feature in the `features` array, counting from 0.",
        "fieldName": "featureIndex",
        "type": "integer"
      },
      "geometryType": {
        "description": "The `type` of the geometry of the feature.",
        "fieldName": "geometryType",
        "type": "string"
      }
    },
    "shortSummary": "A GeoJSON geometry has an unsupported type."
  },
  "unusable_trip": {
    "deprecated": false,
    "description": "A trip has only one stop time, so riders cannot travel on it.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "trips.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "tripstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A trip has fewer than two stop times."
  },
  "unused_agency": {
    "deprecated": false,
    "description": "An agency of `agency.txt` is named by no route.",
    "properties": {
      "agencyId": {
        "description": "The `agency_id` of the agency concerned (empty when the record has none).",
        "fieldName": "agencyId",
        "type": "string"
      },
      "agencyName": {
        "description": "The `agency_name` of the agency concerned.",
        "fieldName": "agencyName",
        "type": "string"
      },
      "csvRowNumber": {
        "description": "The row number of the agency in `agency.txt`.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "agency.txt",
        "routes.txt"
      ],
      "sectionReferences": [
        "agencytxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "An agency has no routes."
  },
  "unused_parent_station": {
    "deprecated": true,
    "deprecationReason": "The check now covers every station that no stop uses and is reported under a new code.",
    "deprecationVersion": "7.0.0",
    "description": "A station of `stops.txt` is the parent of no stop.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the station in `stops.txt`.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "replacementNoticeCodes": [
      "unused_station"
    ],
    "shortSummary": "A station is not used by any stop."
  },
  "unused_route": {
    "deprecated": false,
    "description": "A route of `routes.txt` is named by no trip.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the route in `routes.txt`.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "routeId": {
        "description": "The `route_id` of the route.",
        "fieldName": "routeId",
        "type": "string"
      },
      "routeLongName": {
        "description": "The `route_long_name` of the route.",
        "fieldName": "routeLongName",
        "type": "string"
      },
      "routeShortName": {
        "description": "The `route_short_name` of the route.",
        "fieldName": "routeShortName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "routes.txt",
        "trips.txt"
      ],
      "sectionReferences": [
        "routestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A route has no trips."
  },
  "unused_shape": {
    "deprecated": false,
    "description": "A shape of `shapes.txt` is named by no trip.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the first point of the shape.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "shapeId": {
        "description": "The `shape_id` of the shape.",
        "fieldName": "shapeId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "shapes.txt",
        "trips.txt"
      ],
      "sectionReferences": [
        "shapestxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A shape is not used by any trip."
  },
  "unused_station": {
    "deprecated": false,
    "description": "A station of `stops.txt` is the parent station of no stop or platform.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the station in `stops.txt`.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A station is not used by any stop."
  },
  "unused_stop": {
    "deprecated": false,
    "description": "A location of `stops.txt` is named by no stop time.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A stop is not used by any trip."
  },
  "unused_trip": {
    "deprecated": false,
    "description": "A trip of `trips.txt` is named by no stop time.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "tripId": {
        "description": "The `trip_id` of the trip.",
        "fieldName": "tripId",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "trips.txt",
        "stop_times.txt"
      ],
      "sectionReferences": [
        "tripstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A trip has no stop times."
  },
  "wrong_parent_location_type": {
    "deprecated": false,
    "description": "The `parent_station` of a location names a record whose `location_type` does not fit: stops, entrances and nodes need a station, boarding areas need a platform.",
    "properties": {
      "csvRowNumber": {
        "description": "The row number of the faulty record in its CSV file, counting the header as row 1.",
        "fieldName": "csvRowNumber",
        "type": "integer"
      },
      "expectedLocationType": {
        "description": "The `location_type` that the parent station should have.",
        "fieldName": "expectedLocationType",
        "type": "object"
      },
      "locationType": {
        "description": "The `location_type` of the location.",
        "fieldName": "locationType",
        "type": "object"
      },
      "parentCsvRowNumber": {
        "description": "The row number of the parent station.",
        "fieldName": "parentCsvRowNumber",
        "type": "integer"
      },
      "parentLocationType": {
        "description": "The `location_type` of the parent station.",
        "fieldName": "parentLocationType",
        "type": "object"
      },
      "parentStation": {
        "description": "The `parent_station` of the location (empty when not set).",
        "fieldName": "parentStation",
        "type": "string"
      },
      "parentStopName": {
        "description": "The `stop_name` of the parent station.",
        "fieldName": "parentStopName",
        "type": "string"
      },
      "stopId": {
        "description": "The `stop_id` of the stop.",
        "fieldName": "stopId",
        "type": "string"
      },
      "stopName": {
        "description": "The `stop_name` of the stop.",
        "fieldName": "stopName",
        "type": "string"
      }
    },
    "references": {
      "bestPracticesFileReferences": [],
      "fileReferences": [
        "stops.txt"
      ],
      "sectionReferences": [
        "stopstxt"
      ],
      "urlReferences": []
    },
    "shortSummary": "A location's parent has the wrong type."
  }
}
)orvel_json";

}  // namespace

// Exposes the embedded document as a view over static storage, so the view never dangles and the
// text is not copied.
std::string_view notice_metadata_text() noexcept {
  // sizeof counts the literal's terminating NUL, and subtracting 1 drops it, so the view ends at
  // the closing "}\n". For a literal "{}\n", sizeof is 4 and the view holds 3 characters.
  return std::string_view(kNoticeMetadataText, sizeof(kNoticeMetadataText) - 1);
}

}  // namespace orvel
