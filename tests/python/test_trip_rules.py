import shutil

import gtfs_orvel
from conftest import SAMPLE


def feed_with(tmp_path, **files):
    """The sample feed with some of its files replaced."""
    folder = tmp_path / "feed"
    shutil.copytree(SAMPLE, folder)
    for name, text in files.items():
        (folder / f"{name}.txt").write_text(text)
    return folder


def test_trip_and_stop_time_findings_as_python_shows_them(tmp_path):
    feed = feed_with(
        tmp_path,
        trips="route_id,service_id,trip_id,trip_headsign,direction_id\n"
              "R1,WK,T1,Market Square,0\n"
              "R1,WK,T2,,1\n"
              "R1,XX,T3,,0\n",
        stop_times="trip_id,arrival_time,departure_time,stop_id,stop_sequence,timepoint\n"
                   "T1,08:00:00,08:00:00,A,1,1\n"
                   "T1,08:06:00,08:07:00,B,2,0\n"
                   "T1,08:05:00,08:15:00,C,3,1\n"
                   "T2,,,C,1,1\n",
    )
    result = gtfs_orvel.validate(str(feed))

    [headsign] = result.by_code("trip_headsign_matches_intermediate_stop")
    assert headsign.severity == "INFO"
    assert headsign.context() == {"csvRowNumber": 2, "tripId": "T1", "tripHeadsign": "Market Square",
                                  "stopId1": "B", "stopSequence": 2, "stopId2": "C"}

    [backwards] = result.by_code("stop_time_with_arrival_before_previous_departure_time")
    assert backwards.context() == {"arrivalTime": "08:05:00", "csvRowNumber": 4,
                                   "departureTime": "08:07:00", "prevCsvRowNumber": 3, "tripId": "T1"}

    # A trip of one stop time without times: both edges, each missing both times.
    edges = result.by_code("missing_trip_edge")
    assert [n.context()["specifiedField"] for n in edges] == [
        "arrival_time", "departure_time", "arrival_time", "departure_time"]
    assert {n.context()["csvRowNumber"] for n in edges} == {5}

    assert [(n.context()["tripId"], n.context()["csvRowNumber"])
            for n in result.by_code("unusable_trip")] == [("T2", 3), ("T3", 4)]
    assert [n.context()["tripId"] for n in result.by_code("unused_trip")] == ["T3"]

    # The unknown service is reported without a location: the row is context.
    [service] = [n for n in result.by_code("foreign_key_violation")
                 if n.context().get("childFieldName") == "service_id"]
    assert (service.file, service.row, service.field) == (None, None, None)
    assert service.message == "missing referenced service_id in calendar.txt or calendar_dates.txt"
    assert service.context()["csvRowNumber"] == 4
    assert service.context()["parentFilename"] == "calendar.txt or calendar_dates.txt"


def test_rules_behind_the_switches_stay_silent_in_python(tmp_path):
    # Two identical trips and a headway above an hour: duplicate trips and
    # long headways are checked only with google rules, which Python never
    # switches on.
    feed = feed_with(
        tmp_path,
        trips="route_id,service_id,trip_id\nR1,WK,T1\nR1,WK,T2\n",
        stop_times="trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                   "T1,08:00:00,08:00:00,A,1\nT1,08:10:00,08:10:00,B,2\n"
                   "T2,08:00:00,08:00:00,A,1\nT2,08:10:00,08:10:00,B,2\n",
        frequencies="trip_id,start_time,end_time,headway_secs\nT1,06:00:00,09:00:00,7200\n",
    )
    codes = {n.code for n in gtfs_orvel.validate(str(feed)).notices}
    assert "duplicate_trip" not in codes
    assert "headway_too_large" not in codes
