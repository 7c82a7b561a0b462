"""Notice objects: what every read of a result's notices hands out.

Each read returns a new list of new Notice objects that read the result's
stored notices; these tests hold them to the values, the order and the
independence callers rely on, also once the result itself is gone.
"""
import gc
import shutil
import sys
import weakref

import pytest

import gtfs_orvel
from conftest import FLAWED, SAMPLE


def many_notices_feed(target):
    """The sample feed with notices of five codes and all three severities, the
    severities interleaved in stored order (the routes' rows alternate an ERROR and
    a WARNING)."""
    shutil.copytree(SAMPLE, target)
    with open(target / "stops.txt", "a") as stops:  # stop_without_stop_time, no location
        for i in range(30):
            stops.write(f"W{i},stop w{i},52.5{i},13.4{i},0,\n")
    with open(target / "levels.txt", "w") as levels:  # invalid_float
        levels.write("level_id,level_index,level_name\n")
        for i in range(30):
            levels.write(f"L{i},{'x' if i % 3 else ''}{i},Level {i}\n")
    with open(target / "routes.txt", "a") as routes:  # invalid_color, mixed_case_recommended_field
        for i in range(30):
            name = "BIG STREET" if i % 2 else "Road"
            color = "zz" if i % 3 == 0 else "0055AA"
            routes.write(f"Q{i},RIV,{i},{name},3,{color},FFFFFF\n")
    (target / "extra_file.txt").write_text("a\n1\n")  # unknown_file, no location
    return target


@pytest.fixture(scope="module")
def many_path(tmp_path_factory):
    return many_notices_feed(tmp_path_factory.mktemp("feeds") / "many")


@pytest.fixture(scope="module")
def many(many_path):
    return gtfs_orvel.validate(str(many_path))


def state(n):
    """Everything a Notice shows, read through every getter and method."""
    context = n.context()
    return (n.code, n.severity, n.message, n.file, n.row, n.field, repr(n),
            sorted(context.items()), [(key, n.get(key)) for key in context],
            n.get("noSuchKey"))


def states(notices):
    return [state(n) for n in notices]


# ---- lifetime ------------------------------------------------------------------------------------


def test_notices_stay_valid_after_their_result_is_gone(many_path):
    result = gtfs_orvel.validate(str(many_path))
    everything, errors = result.notices, result.errors()
    expected, expected_errors = states(everything), states(errors)
    by_code = result.by_code("unknown_file")[0]
    expected_by_code = state(by_code)

    del result
    gc.collect()
    # Other results take the memory the dropped one might have left behind.
    others = [gtfs_orvel.validate(str(FLAWED)) for _ in range(3)]

    assert states(everything) == expected
    assert states(errors) == expected_errors
    assert state(by_code) == expected_by_code
    del everything, errors
    gc.collect()
    assert state(by_code) == expected_by_code
    assert all(o.notices for o in others)


def test_reading_the_notices_leaves_no_reference_behind(many):
    reads = (lambda: many.notices, many.errors, many.warnings, many.infos,
             lambda: many.by_code("invalid_float"))
    before = sys.getrefcount(many)
    for read in reads:
        lists = [read(), read()]
        assert lists[0]
        values = [(n.code, n.context(), n.get("fieldValue")) for n in lists[0]]
        del lists, values
        assert sys.getrefcount(many) == before


# ---- independence -----------------------------------------------------------------------------


READS = {
    "notices": lambda r: r.notices,
    "errors": lambda r: r.errors(),
    "warnings": lambda r: r.warnings(),
    "infos": lambda r: r.infos(),
    "by_code": lambda r: r.by_code("mixed_case_recommended_field"),
}


@pytest.mark.parametrize("read", READS.values(), ids=READS.keys())
def test_two_reads_give_independent_lists_of_equal_notices(many, read):
    a, b = read(many), read(many)
    assert a and a is not b
    assert {id(n) for n in a}.isdisjoint(id(n) for n in b)
    expected = states(b)
    assert states(a) == expected

    a[0] = None
    a.reverse()
    a.append(None)
    assert states(b) == expected
    assert states(read(many)) == expected
    # What one object's methods return is the caller's to change.
    context = b[0].context()
    context.clear()
    assert sorted(b[0].context().items()) == expected[0][7]


# ---- selections on a result with many notices ----------------------------------------------------


def test_severity_selections_keep_stored_order_and_agree_with_the_counts(many):
    everything = many.notices
    severities = [n.severity for n in everything]
    # Interleaved severities: a selection that sorted or grouped would show.
    assert "ERROR" in severities and "WARNING" in severities and "INFO" in severities
    assert severities[severities.index("ERROR"):].count("WARNING") > 0
    for level, read, count in (("ERROR", many.errors, many.error_count),
                               ("WARNING", many.warnings, many.warning_count),
                               ("INFO", many.infos, many.info_count)):
        chosen = read()
        assert len(chosen) == count > 0
        assert states(chosen) == states(n for n in everything if n.severity == level)


def test_by_code_selects_every_code_in_stored_order(many):
    everything = many.notices
    codes = {n.code for n in everything}
    assert codes == {"invalid_float", "invalid_color", "mixed_case_recommended_field",
                     "stop_without_stop_time", "unknown_file"}
    total = 0
    for code in codes:
        chosen = many.by_code(code)
        assert states(chosen) == states(n for n in everything if n.code == code)
        total += len(chosen)
    assert total == len(everything) == many.error_count + many.warning_count + many.info_count
    assert many.by_code("invalid") == [] and many.by_code("") == []


# ---- getters ------------------------------------------------------------------------------------


@pytest.mark.parametrize("code, severity, located, context", [
    ("invalid_float", "ERROR", ("levels.txt", 3, "level_index"), {"fieldValue": "x1"}),
    ("invalid_color", "ERROR", ("routes.txt", 3, "route_color"), {"fieldValue": "zz"}),
    ("mixed_case_recommended_field", "WARNING", ("routes.txt", 4, "route_long_name"),
     {"fieldValue": "BIG STREET"}),
    # Without a location; a row number or file name in the context stays there.
    ("stop_without_stop_time", "WARNING", (None, None, None),
     {"csvRowNumber": 6, "stopId": "W0", "stopName": "stop w0"}),
    ("unknown_file", "INFO", (None, None, None), {"filename": "extra_file.txt"}),
])
def test_getters_with_and_without_a_location(many, code, severity, located, context):
    n = many.by_code(code)[0]
    assert (n.code, n.severity, (n.file, n.row, n.field)) == (code, severity, located)
    assert type(n.row) is (int if located[1] is not None else type(None))
    assert n.context() == context
    for key, value in context.items():
        assert n.get(key) == value and type(n.get(key)) is type(value)
        assert n.get(key=key) == value
    if located[0] is not None:
        # The location is no context entry.
        assert n.get("filename") is None and n.get("csvRowNumber") is None
        assert n.get("fieldName") is None
    assert isinstance(n.message, str) and n.message
    assert repr(n) == f'Notice(code="{code}", severity="{severity}", message="{n.message}")'
    with pytest.raises(TypeError, match="'key'"):
        n.get(b"fieldValue")


def test_the_notice_class_is_closed(many):
    n = many.notices[0]
    cls = type(n)
    assert cls.__name__ == "Notice" and cls is gtfs_orvel.Notice
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    with pytest.raises(TypeError):
        weakref.ref(n)
    # A Notice refers to nothing that could refer back to it.
    assert not gc.is_tracked(n)
