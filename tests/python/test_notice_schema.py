import json
from pathlib import Path

import pytest

import gtfs_orvel

ROOT = Path(__file__).resolve().parents[2]


def embedded_metadata_text():
    return (ROOT / "src" / "notice" / "data" / "notice_metadata.json").read_text(encoding="utf-8")


def test_notice_codes_are_the_schema_keys_in_byte_order():
    codes = gtfs_orvel.notice_codes()
    assert isinstance(codes, list)
    assert len(codes) == 191 == len(set(codes))
    assert codes == sorted(codes, key=lambda c: c.encode())
    assert codes[0] == "agency_phone_invalid"
    assert codes[-1] == "wrong_parent_location_type"
    assert codes.index("stop_without_zone_id") < codes.index("stops_match_shape_out_of_order")
    assert codes == list(gtfs_orvel.notice_schema())


def test_each_call_returns_new_objects():
    a, b = gtfs_orvel.notice_codes(), gtfs_orvel.notice_codes()
    assert a == b and a is not b
    a.clear()
    assert len(gtfs_orvel.notice_codes()) == 191
    s, t = gtfs_orvel.notice_schema(), gtfs_orvel.notice_schema()
    assert s == t and s is not t
    s["unknown_file"]["properties"].clear()
    assert gtfs_orvel.notice_schema()["unknown_file"]["properties"]


def test_schema_spot_values():
    schema = gtfs_orvel.notice_schema()
    required = schema["missing_required_field"]
    assert required["severityLevel"] == "ERROR"
    assert required["type"] == "object"
    assert required["deprecated"] is False
    assert list(required["properties"]) == ["csvRowNumber", "fieldName", "filename"]
    assert required["properties"]["csvRowNumber"]["type"] == "integer"
    for name, prop in required["properties"].items():
        assert prop["fieldName"] == name
        assert prop["description"]

    match = schema["stop_has_too_many_matches_for_shape"]["properties"]["match"]
    assert schema["stop_has_too_many_matches_for_shape"]["severityLevel"] == "WARNING"
    assert list(match) == ["contains", "description", "fieldName", "max_items", "min_items", "type"]
    assert match["contains"] == {"type": "number"}
    assert match["min_items"] == 2 and match["max_items"] == 2 and match["type"] == "array"

    assert schema["decreasing_shape_distance"]["properties"] == {}
    assert all("description" not in p for p in schema["agency_phone_invalid"]["properties"].values())

    unused = schema["unused_parent_station"]
    assert unused["deprecated"] is True
    assert unused["deprecationVersion"] == "7.0.0"
    assert unused["deprecationReason"]
    assert unused["replacementNoticeCodes"] == ["unused_station"]
    assert "replacementNoticeCodes" not in schema["missing_recommended_column"]
    assert "fare_transfer_rule_missing_transfer_count" not in schema
    assert "references" not in schema["unknown_file"]


def test_schema_totals_and_key_layout():
    schema = gtfs_orvel.notice_schema()
    levels = {}
    types = {}
    fields = 0
    without_references = 0
    for code, entry in schema.items():
        assert entry["code"] == code
        assert list(entry) == sorted(entry)
        levels[entry["severityLevel"]] = levels.get(entry["severityLevel"], 0) + 1
        for prop in entry["properties"].values():
            fields += 1
            kind = prop["type"] if prop["type"] != "array" else "array<number,2>"
            types[kind] = types.get(kind, 0) + 1
        refs = entry.get("references")
        if refs is None:
            without_references += 1
        else:
            assert list(refs) == ["bestPracticesFileReferences", "fileReferences",
                                  "sectionReferences", "urlReferences"]
            assert any(refs.values())
    assert levels == {"INFO": 17, "WARNING": 63, "ERROR": 111}
    assert fields == 578
    assert types == {"string": 314, "integer": 175, "object": 70, "number": 16,
                     "array<number,2>": 3}
    assert without_references == 29


def test_embedded_metadata_is_canonical_sorted_json():
    text = embedded_metadata_text()
    doc = json.loads(text)
    assert len(doc) == 192
    again = json.dumps(doc, sort_keys=True, indent=2, ensure_ascii=False) + "\n"
    assert again == text
    for entry in doc.values():
        assert entry["shortSummary"] and entry["description"]
        for name, prop in entry["properties"].items():
            assert prop["fieldName"] == name
        for ref in entry.get("references", {}).get("urlReferences", []):
            assert ref["url"].startswith("https://gtfs.org/documentation/schedule/")


@pytest.mark.parametrize("function", [gtfs_orvel.notice_codes, gtfs_orvel.notice_schema])
def test_functions_take_no_arguments(function):
    with pytest.raises(TypeError):
        function(1)


def test_doc_texts():
    assert gtfs_orvel.notice_codes.__doc__ == "Get list of all available notice codes."
    assert gtfs_orvel.notice_codes.__text_signature__ == "()"
    assert gtfs_orvel.notice_schema.__doc__ == "Get schema for all notice types."
    assert gtfs_orvel.notice_schema.__text_signature__ == "()"
