"""Fare and transfer checks through gtfs_orvel.validate on small feeds."""
import json

import pytest

import gtfs_orvel

BASE = {
    "agency.txt": "agency_id,agency_name,agency_url,agency_timezone\n"
                  "A1,Agency,https://a.example,Europe/Berlin\n",
    "stops.txt": "stop_id,stop_name,stop_lat,stop_lon,location_type,parent_station\n"
                 "S1,Stop,52.5,13.4,,\n"
                 "ST,Station,52.5,13.4,1,\n"
                 "P1,Platform,52.5,13.4,0,ST\n"
                 "E1,Entrance,52.5,13.4,2,ST\n",
    "routes.txt": "route_id,agency_id,route_short_name,route_type\nR1,A1,1,3\nR2,A1,2,0\n",
    "trips.txt": "route_id,service_id,trip_id\nR1,WK,T1\nR2,WK,T2\n",
    "stop_times.txt": "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                      "T1,08:00:00,08:00:00,S1,1\n"
                      "T1,08:05:00,08:05:00,P1,2\n"
                      "T2,09:00:00,09:00:00,P1,1\n"
                      "T2,09:05:00,09:05:00,S1,2\n",
    "calendar_dates.txt": "service_id,date,exception_type\nWK,20240101,1\n",
}


def validate(tmp_path, files):
    members = dict(BASE)
    members.update(files)
    for name, content in members.items():
        if content is not None:
            (tmp_path / name).write_text(content, encoding="utf-8")
    return gtfs_orvel.validate(str(tmp_path), date="2024-01-01")


def shown(notice):
    return (notice.severity, notice.message, notice.file, notice.row, notice.field, notice.context())


def of(result, code, message=None):
    return [shown(n) for n in result.notices
            if n.code == code and (message is None or n.message == message)]


FARE_HEADER = "fare_id,price,currency_type,payment_method,transfers"


def test_fare_rule_references_reported_by_both_reference_rules(tmp_path):
    result = validate(tmp_path, {
        "fare_attributes.txt": FARE_HEADER + ",ic_price\nF1,2,EUR,0,,-2\n",
        "fare_rules.txt": "fare_id,route_id\nF1,R1\nF9,R9\n",
    })

    def fk(field, parent, value):
        return ("ERROR", f"missing referenced id {value}", None, 3, None,
                {"childFieldName": field, "childFilename": "fare_rules.txt", "fieldValue": value,
                 "parentFieldName": field, "parentFilename": parent})

    fare = fk("fare_id", "fare_attributes.txt", "F9")
    route = fk("route_id", "routes.txt", "R9")
    # The general reference check and the fare rules check each report both.
    assert of(result, "foreign_key_violation") == [fare, route, fare, route]
    located = [n for n in result.notices if n.code == "foreign_key_violation"][0]
    assert located.get("csvRowNumber") is None
    assert of(result, "missing_recommended_field") == [
        ("WARNING", "agency_id is recommended when only one agency exists", None, None, None,
         {"csvRowNumber": 2, "fieldName": "agency_id", "filename": "fare_attributes.txt"})]
    # ic_price is checked only under Google's rules, which validate() never turns on.
    assert of(result, "google_ic_price_check") == []


def test_fare_rules_without_fare_attributes(tmp_path):
    result = validate(tmp_path, {"fare_rules.txt": "fare_id,route_id\nF1,R1\n"})
    assert of(result, "missing_required_file") == [
        ("ERROR", "missing required GTFS file", "fare_attributes.txt", None, None,
         {"filename": "fare_attributes.txt"})]


def test_negative_price_from_loader_and_rule(tmp_path):
    result = validate(tmp_path, {"fare_attributes.txt": FARE_HEADER + "\nF1,-5,EUR,0,\n"})
    prices = [n for n in result.notices if n.code == "number_out_of_range"]
    assert len(prices) == 2
    loader, rule = prices
    assert (loader.file, loader.row, loader.field) == ("fare_attributes.txt", 2, "price")
    assert shown(rule) == ("ERROR", "value out of range", "fare_attributes.txt", 2, "price",
                           {"fieldType": "float", "fieldValue": -5.0})
    samples = result.to_dict()["notices"]
    group = next(g for g in samples if g["code"] == "number_out_of_range")
    assert group["sampleNotices"][-1] == {"csvRowNumber": 2, "fieldName": "price",
                                          "fieldType": "float", "fieldValue": -5.0,
                                          "filename": "fare_attributes.txt"}
    assert '"fieldValue": -5.0' in result.to_json()
    # The load error keeps the agency rule quiet.
    assert of(result, "missing_recommended_field") == []


def test_fare_media(tmp_path):
    result = validate(tmp_path, {
        "fare_media.txt": "fare_media_id,fare_media_name,fare_media_type\n"
                          "M1,,2\nM2,Card,4\nM3, Card ,4\nM4,,1\n",
    })
    assert of(result, "missing_recommended_field") == [
        ("WARNING", "fare_media_name is recommended for fare_media_type", "fare_media.txt", 2,
         "fare_media_name", {})]
    assert of(result, "duplicate_fare_media") == [
        ("WARNING", "duplicate fare_media_name and fare_media_type", None, None, None,
         {"csvRowNumber1": 3, "csvRowNumber2": 4, "fareMediaId1": "M2", "fareMediaId2": "M3"})]


def test_fare_transfer_rules_and_default_categories(tmp_path):
    result = validate(tmp_path, {
        "fare_transfer_rules.txt":
            "from_leg_group_id,to_leg_group_id,duration_limit,duration_limit_type,"
            "fare_transfer_type,transfer_count\n"
            "G1,G2,600,,0,\n"    # limit without type
            "G1,G2,,1,0,\n"      # type without limit: thorough mode only
            "G1,G1,,,0,-2\n"     # invalid count
            "G1,G1,,,0,\n"       # missing count
            "G1,G2,,,0,-1\n",    # forbidden count
        "rider_categories.txt": "rider_category_id,rider_category_name,is_default_fare_category\n"
                                "A,Adult,1\nB,Senior,1\n",
        "fare_products.txt": "fare_product_id,amount,currency,rider_category_id\n"
                             "P,2,EUR,A\nP,2,EUR,B\n",
    })
    assert of(result, "fare_transfer_rule_duration_limit_without_type") == [
        ("ERROR", "duration_limit_type is required when duration_limit is set", None, None, None,
         {"csvRowNumber": 2})]
    assert of(result, "fare_transfer_rule_duration_limit_type_without_duration_limit") == []
    assert of(result, "fare_transfer_rule_invalid_transfer_count") == [
        ("ERROR", "transfer_count has an invalid value", None, None, None,
         {"csvRowNumber": 4, "transferCount": -2})]
    assert of(result, "fare_transfer_rule_without_transfer_count") == [
        ("ERROR", "transfer_count is required when from_leg_group_id equals to_leg_group_id",
         None, None, None, {"csvRowNumber": 5})]
    assert of(result, "fare_transfer_rule_with_forbidden_transfer_count") == [
        ("ERROR", "transfer_count is forbidden when leg group ids differ", None, None, None,
         {"csvRowNumber": 6})]
    assert of(result, "fare_product_with_multiple_default_rider_categories") == []


def test_networks(tmp_path):
    result = validate(tmp_path, {
        "routes.txt": "route_id,agency_id,route_short_name,route_type,Network_ID\n"
                      "R1,A1,1,3,\nR2,A1,2,0,\n",
        "networks.txt": "network_id,network_name\nN1,One\n",
        "route_networks.txt": "network_id,route_id\nN1,R1\n",
        "fare_products.txt": "fare_product_id,amount,currency\nFP,2,EUR\n",
        "fare_leg_rules.txt": "leg_group_id,network_id,fare_product_id\nL1,N1,FP\nL2,N9,FP\n",
        "fare_leg_join_rules.txt": "from_network_id,to_network_id,from_stop_id,to_stop_id\n"
                                   "N1,N1,S1,P1\nN8,N7,S1,\n",
    })
    conflict = [c for _, _, _, _, _, c in of(result, "route_networks_specified_in_more_than_one_file")]
    assert conflict == [
        {"fieldName": "network_id", "fileNameA": "routes.txt", "fileNameB": "route_networks.txt"},
        {"fieldName": "network_id", "fileNameA": "routes.txt", "fileNameB": "networks.txt"}]

    def fk(message, child_field, child_file, value):
        return ("ERROR", message, None, None, None,
                {"childFieldName": child_field, "childFilename": child_file, "csvRowNumber": 3,
                 "fieldValue": value, "parentFieldName": "network_id",
                 "parentFilename": "routes.txt or networks.txt"})

    assert of(result, "foreign_key_violation") == [
        fk("missing referenced network_id", "network_id", "fare_leg_rules.txt", "N9"),
        fk("missing referenced id N8", "from_network_id", "fare_leg_join_rules.txt", "N8"),
        fk("missing referenced id N7", "to_network_id", "fare_leg_join_rules.txt", "N7")]
    assert of(result, "missing_required_field", "required field is missing") == [
        ("ERROR", "required field is missing", None, None, None,
         {"csvRowNumber": 3, "fieldName": "to_stop_id", "filename": "fare_leg_join_rules.txt"})]


TRANSFER_HEADER = ("from_stop_id,to_stop_id,from_route_id,to_route_id,from_trip_id,to_trip_id,"
                   "transfer_type,min_transfer_time\n")


def test_transfers(tmp_path):
    result = validate(tmp_path, {"transfers.txt": TRANSFER_HEADER +
                                 "E1,S1,,,,,0,\n"          # 2: entrance
                                 "S1,,R2,,T1,,1,\n"        # 3: route of another trip; no to stop
                                 "ST,S1,,,T2,T1,2,\n"      # 4: station served by P1; no time
                                 "P1,P1,R1,R2,T1,T2,4,\n"  # 5: in-seat at the trip edges, bus to tram
                                 "S1,ST,,,,T2,5,\n"})      # 6: in-seat without a from trip
    assert of(result, "transfer_with_invalid_stop_location_type") == [
        ("ERROR", "transfer references stop with invalid location_type", None, None, None,
         {"csvRowNumber": 2, "locationTypeName": "ENTRANCE", "locationTypeValue": 2,
          "stopId": "E1", "stopIdFieldName": "from_stop_id"}),
        ("ERROR", "in-seat transfers cannot reference stations", None, None, None,
         {"csvRowNumber": 6, "locationTypeName": "STATION", "locationTypeValue": 1,
          "stopId": "ST", "stopIdFieldName": "to_stop_id"})]
    assert of(result, "transfer_with_invalid_trip_and_route") == [
        ("ERROR", "transfer route_id does not match trip route_id", None, None, None,
         {"csvRowNumber": 3, "expectedRouteId": "R1", "routeFieldName": "from_route_id",
          "routeId": "R2", "tripFieldName": "from_trip_id", "tripId": "T1"})]
    assert of(result, "transfer_with_invalid_trip_and_stop") == []
    assert of(result, "missing_required_field", "required field is missing") == [
        ("ERROR", "required field is missing", None, None, None,
         {"csvRowNumber": 3, "fieldName": "to_stop_id", "filename": "transfers.txt"}),
        ("ERROR", "required field is missing", None, None, None,
         {"csvRowNumber": 6, "fieldName": "from_trip_id", "filename": "transfers.txt"})]
    # Row 6: T2 does not serve the station itself, so its edge is not compared.
    assert of(result, "transfer_with_suspicious_mid_trip_in_seat") == []
    mode = [n for n in result.notices if n.code == "inconsistent_route_type_for_in_seat_transfer"]
    assert [shown(n) for n in mode] == [
        ("WARNING", "an in-seat transfer connects routes with different modes", None, None, None,
         {"csvRowNumber": 5, "fromRouteId": "R1", "toRouteId": "R2", "fromRouteType": 3,
          "toRouteType": 0})]
    # The report keeps the notice's own key order.
    report = json.loads(result.to_json())
    sample = next(g for g in report["notices"]
                  if g["code"] == "inconsistent_route_type_for_in_seat_transfer")["sampleNotices"][0]
    assert list(sample) == ["csvRowNumber", "fromRouteId", "toRouteId", "fromRouteType",
                            "toRouteType"]
    # The minimum transfer time and Google's transfer types are checked only
    # under switches that validate() never turns on.
    assert of(result, "missing_required_field", "transfer_type=2 requires min_transfer_time") == []
    assert of(result, "google_transfer_type_check") == []


def test_in_seat_transfer_in_the_middle_of_a_trip(tmp_path):
    # T1 serves S1 then P1: a transfer from T1 at S1 is not at its end.
    result = validate(tmp_path, {"transfers.txt": TRANSFER_HEADER + "S1,P1,,,T1,T2,4,\n"})
    assert of(result, "transfer_with_suspicious_mid_trip_in_seat") == [
        ("WARNING", "in-seat transfer stop is not at expected trip edge", None, None, None,
         {"csvRowNumber": 2, "stopId": "S1", "stopIdFieldName": "from_stop_id", "tripId": "T1",
          "tripIdFieldName": "from_trip_id"})]


def test_transfer_stop_the_trip_does_not_serve(tmp_path):
    result = validate(tmp_path, {
        "stops.txt": BASE["stops.txt"] + "S2,Other,52.5,13.4,,\n",
        "transfers.txt": TRANSFER_HEADER + "S2,S1,,,T1,,1,\n",
    })
    assert of(result, "transfer_with_invalid_trip_and_stop") == [
        ("ERROR", "transfer stop_id is not included in trip stop_times", None, None, None,
         {"csvRowNumber": 2, "stopFieldName": "from_stop_id", "stopId": "S2",
          "tripFieldName": "from_trip_id", "tripId": "T1"})]
