"""Calendar and timeframe rules through gtfs_orvel.validate on small feeds."""

import gtfs_orvel

CALENDAR_HEADER = (
    "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
)

BASE = {
    "agency.txt": "agency_id,agency_name,agency_url,agency_timezone\nA,Agency,https://a.example,Europe/Berlin\n",
    "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\nS1,One,52.5,13.4\nS2,Two,52.6,13.5\n",
    "routes.txt": "route_id,agency_id,route_short_name,route_type\nR,A,1,3\n",
    "stop_times.txt": (
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
        "T1,08:00:00,08:00:00,S1,1\nT1,08:10:00,08:10:00,S2,2\n"
    ),
}

CALENDAR_CODES = {
    "start_and_end_range_out_of_order", "duplicate_key", "expired_calendar", "service_never_active",
    "trip_coverage_not_active_for_next7_days", "service_has_no_active_day_of_the_week",
    "big_gap_in_service", "service_extends_far_in_the_future", "future_calendar",
    "service_window_outside_feed_period", "feed_valid_beyond_total_service_window", "future_feed",
    "timeframe_only_start_or_end_time_specified",
    "timeframe_start_or_end_time_greater_than_twenty_four_hours", "foreign_key_violation",
    "timeframe_overlap", "runtime_exception_in_validator_error",
}


def validate(tmp_path, files, date="2024-06-01"):
    for name, content in {**BASE, **files}.items():
        (tmp_path / name).write_text(content)
    return gtfs_orvel.validate(str(tmp_path), date=date)


def calendar_notices(result):
    return [(n.code, n.context()) for n in result.notices if n.code in CALENDAR_CODES]


def test_calendar_rows_and_service_dates(tmp_path):
    result = validate(tmp_path, {
        "calendar.txt": CALENDAR_HEADER
        + "OLD,1,1,1,1,1,1,1,20240501,20240401\n"
        + "NONE,0,0,0,0,0,0,0,20240101,20241231\n"
        + "WK,1,1,1,1,1,1,1,20240520,20240630\n",
        "calendar_dates.txt": "service_id,date,exception_type\nWK,20240610,2\nWK,20240610,1\n",
        "trips.txt": "route_id,service_id,trip_id\nR,WK,T1\n",
    })
    assert calendar_notices(result) == [
        ("start_and_end_range_out_of_order", {
            "csvRowNumber": 2, "endFieldName": "end_date", "endValue": "20240401",
            "entityId": "OLD", "filename": "calendar.txt", "startFieldName": "start_date",
            "startValue": "20240501"}),
        ("duplicate_key", {
            "fieldName1": "service_id", "fieldName2": "date", "fieldValue1": "WK",
            "fieldValue2": "20240610", "filename": "calendar_dates.txt", "newCsvRowNumber": 3,
            "oldCsvRowNumber": 2}),
        ("expired_calendar", {"csvRowNumber": 2, "serviceId": "OLD"}),
        ("service_never_active", {"csvRowNumber": 3, "filename": "calendar.txt", "serviceId": "NONE"}),
        ("service_has_no_active_day_of_the_week", {"csvRowNumber": 3, "serviceId": "NONE"}),
    ]
    for n in result.notices:
        if n.code in CALENDAR_CODES:
            assert (n.file, n.row, n.field) == (None, None, None)


def test_timeframes(tmp_path):
    result = validate(tmp_path, {
        "calendar.txt": CALENDAR_HEADER + "WK,1,1,1,1,1,1,1,20240520,20240630\n",
        "trips.txt": "route_id,service_id,trip_id\nR,WK,T1\n",
        "timeframes.txt": "timeframe_group_id,start_time,end_time,service_id\n"
        "G,08:00:00,10:00:00,WK\nG,09:00:00,24:00:01,WK\nG,,,NONE\n",
    })
    assert calendar_notices(result) == [
        ("timeframe_start_or_end_time_greater_than_twenty_four_hours",
         {"csvRowNumber": 3, "fieldName": "end_time", "time": "24:00:01"}),
        ("foreign_key_violation", {
            "childFieldName": "service_id", "childFilename": "timeframes.txt", "csvRowNumber": 4,
            "fieldValue": "NONE", "parentFieldName": "service_id",
            "parentFilename": "calendar.txt or calendar_dates.txt"}),
        ("timeframe_overlap", {
            "currCsvRowNumber": 3, "currStartTime": "09:00:00", "prevCsvRowNumber": 2,
            "prevEndTime": "10:00:00", "serviceId": "WK", "timeframeGroupId": "G"}),
    ]
    assert [n.message for n in result.notices if n.code == "foreign_key_violation"] == [
        "missing referenced service_id"]


def test_service_windows_and_coverage(tmp_path):
    result = validate(tmp_path, {
        "calendar.txt": CALENDAR_HEADER + "WK,1,1,1,1,1,1,1,20240605,20240630\n",
        "trips.txt": "route_id,service_id,trip_id\nR,WK,T1\n",
        "feed_info.txt": "feed_publisher_name,feed_publisher_url,feed_lang,feed_start_date,feed_end_date\n"
        "P,https://p.example,en,20240605,20240720\n",
    })
    assert calendar_notices(result) == [
        ("trip_coverage_not_active_for_next7_days", {
            "currentDate": "20240601", "serviceWindowStartDate": "20240605",
            "serviceWindowEndDate": "20240630"}),
        ("future_calendar", {"minServiceStartDate": "2024-06-05", "currentDate": "2024-06-01"}),
        ("feed_valid_beyond_total_service_window", {
            "feedStartDate": "2024-06-05", "feedEndDate": "2024-07-20",
            "serviceWindowStartDate": "2024-06-05", "serviceWindowEndDate": "2024-06-30"}),
        ("future_feed", {"feedStartDate": "20240605", "currentDate": "20240601"}),
    ]


def test_quotient_without_a_32_bit_value_fails_only_date_trips(tmp_path):
    result = validate(tmp_path, {
        "calendar.txt": CALENDAR_HEADER + "WK,1,1,1,1,1,1,1,20240520,20240630\n",
        "trips.txt": "route_id,service_id,trip_id\nR,WK,T1\n",
        "frequencies.txt": "trip_id,start_time,end_time,headway_secs\n"
        "T1,596523:14:07,00:00:00,4294967295\n",
    })
    failures = [n for n in result.notices if n.code == "runtime_exception_in_validator_error"]
    assert len(failures) == 1
    assert failures[0].context()["validator"] == "date_trips"


def test_calendar_over_ten_thousand_years(tmp_path):
    result = validate(tmp_path, {
        "calendar.txt": CALENDAR_HEADER
        + "H1,1,0,0,0,0,0,0,00000101,99991231\n"
        + "H2,0,0,0,0,0,1,1,00000101,99991231\n"
        + "H3,1,1,1,1,1,1,1,00000101,00001231\n",
        "calendar_dates.txt": "service_id,date,exception_type\n"
        "H1,20240603,2\nH1,20240610,2\n"
        "H2,20240601,2\nH2,20240602,2\nH2,20240608,2\nH2,20240609,2\nH2,20240615,2\nH2,20240616,2\n",
        "trips.txt": "route_id,service_id,trip_id\nR,H1,T1\nR,H2,T2\nR,H3,T3\n",
        "frequencies.txt": "trip_id,start_time,end_time,headway_secs\nT3,06:00:00,06:50:00,600\n",
    })
    assert calendar_notices(result) == [
        ("expired_calendar", {"csvRowNumber": 4, "serviceId": "H3"}),
        ("trip_coverage_not_active_for_next7_days", {
            "currentDate": "20240601", "serviceWindowStartDate": "00000101",
            "serviceWindowEndDate": "00001231"}),
        ("big_gap_in_service", {"serviceId": "H1", "gapStartDate": "2024-05-27",
                                "gapEndDate": "2024-06-17", "gapDurationDays": 20}),
        ("service_extends_far_in_the_future", {"serviceId": "H1", "serviceWindowEndDate": "9999-12-27"}),
        ("big_gap_in_service", {"serviceId": "H2", "gapStartDate": "2024-05-26",
                                "gapEndDate": "2024-06-22", "gapDurationDays": 26}),
        ("service_extends_far_in_the_future", {"serviceId": "H2", "serviceWindowEndDate": "9999-12-26"}),
    ]
