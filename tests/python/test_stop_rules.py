"""What the stop, station, pathway and flexible-service rules show through the module."""
import json

import pytest

import gtfs_orvel

ZONES = """{"type": "FeatureCollection", "name": "zones", "features": [
  {"type": "Feature", "id": "Z1", "properties": {}, "geometry": {"type": "Polygon",
   "coordinates": [[[10, 50], [11, 50], [11, 51], [10, 51], [10, 50]]]}}]}"""

FILES = {
    "agency.txt": "agency_id,agency_name,agency_url,agency_timezone\n"
                  "A1,Agency,https://a.example,Europe/Berlin\n",
    "routes.txt": "route_id,agency_id,route_short_name,route_type\nR1,A1,1,3\n",
    "trips.txt": "route_id,service_id,trip_id\nR1,WK,T1\n",
    "calendar.txt": "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,"
                    "start_date,end_date\nWK,1,1,1,1,1,0,0,20260101,20271231\n",
    "stops.txt": "stop_id,stop_name,stop_lat,stop_lon,location_type,parent_station,stop_access\n"
                 "ST,Station,50.5,10.5,1,,\n"
                 "P1,Platform,50.5,10.5,0,ST,\n"
                 "E1,Entrance,50.5,10.5,2,ST,\n"
                 "S0,Null Island,0.5,0.5,0,,1\n"
                 "LONE,Unused,50.6,10.6,0,ST,\n",
    "stop_times.txt": "trip_id,stop_sequence,stop_id,location_id,stop_headsign,pickup_type,"
                      "drop_off_type,start_pickup_drop_off_window,end_pickup_drop_off_window\n"
                      "T1,1,P1,,Down_town,,,,\n"
                      "T1,2,,Z9,,2,2,08:00:00,10:00:00\n"
                      "T1,3,,Z1,,2,2,08:00:00,10:00:00\n"
                      "T1,4,,Z1,,2,2,09:00:00,11:00:00\n"
                      "T1,5,S0,,,,,,\n",
    "levels.txt": "level_id,level_index\nL1,0\n",
    "pathways.txt": "pathway_id,from_stop_id,to_stop_id,pathway_mode,is_bidirectional,"
                    "traversal_time\nW1,E1,P1,1,1,0\n",
    "locations.geojson": ZONES,
}


@pytest.fixture(scope="module")
def result(tmp_path_factory):
    feed = tmp_path_factory.mktemp("stop_rules_feed")
    for name, text in FILES.items():
        (feed / name).write_text(text)
    return gtfs_orvel.validate(str(feed))


def test_located_and_unlocated_notices(result):
    origin = result.by_code("point_near_origin")
    assert len(origin) == 1
    assert (origin[0].file, origin[0].row, origin[0].field) == (None, None, None)
    assert origin[0].context() == {
        "csvRowNumber": 5, "entityId": "S0", "filename": "stops.txt", "latFieldName": "stop_lat",
        "latFieldValue": 0.5, "lonFieldName": "stop_lon", "lonFieldValue": 0.5}

    # A zero traversal time: the loader's notice and the rule's, located at the field.
    ranges = [(n.message, n.file, n.row, n.field) for n in result.by_code("number_out_of_range")]
    assert ranges == [("field value is out of range", "pathways.txt", 2, "traversal_time"),
                      ("value out of range", "pathways.txt", 2, "traversal_time")]

    # A location_id naming no zone: the row is the notice's own, with no file or field.
    missing = result.by_code("foreign_key_violation")
    assert [(n.message, n.file, n.row, n.field) for n in missing] == [
        ("missing referenced id Z9", None, 3, None)]


def test_locations_geojson_notices_reach_the_result(result):
    unknown = result.by_code("geo_json_unknown_element")
    assert [n.context() for n in unknown] == [
        {"filename": "locations.geojson", "unknownElement": "name"}]


def test_thorough_and_google_rules_stay_silent(result):
    codes = {n.code for n in result.notices}
    assert not codes & {"unused_stop", "missing_level_id", "stop_headsign_invalid_char",
                        "overlapping_zone_and_pickup_drop_off_window"}
    messages = {n.message for n in result.by_code("missing_recommended_field")}
    assert "pathway length is missing" not in messages
    # The rules without a switch do report on the same feed.
    assert {"stop_access_specified_for_stop_with_no_parent_station",
            "stop_without_stop_time"} <= codes


def test_report_samples_keep_the_rules_key_order(result):
    groups = json.loads(result.to_json())["notices"]
    sample = next(g for g in groups
                  if g["code"] == "stop_access_specified_for_stop_with_no_parent_station")
    assert list(sample["sampleNotices"][0]) == [
        "csvRowNumber", "stopId", "stopName", "stopAccess", "locationType"]
    # The listed "featureIndex" has no value and is left out; the point comes last.
    origin = next(g for g in groups if g["code"] == "point_near_origin")["sampleNotices"][0]
    assert list(origin) == [
        "csvRowNumber", "entityId", "filename", "latFieldName", "latFieldValue", "lonFieldName",
        "lonFieldValue", "geometry"]
