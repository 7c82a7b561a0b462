import datetime
import json
import os
import pathlib
import shutil
import sys
import threading
import time

import pytest

import gtfs_orvel
from conftest import FLAWED, SAMPLE, shared_feeds


def summary(result):
    return result.to_dict()["summary"]


# ---- arguments ----------------------------------------------------------------------------


class StrPath(str):
    pass


@pytest.mark.parametrize("kwargs, name", [
    ({"path": pathlib.Path("/nonexistent/feed.zip")}, "path"),
    ({"path": b"/nonexistent/feed.zip"}, "path"),
    ({"path": 17}, "path"),
    ({"path": "/nonexistent/feed.zip", "country_code": 1}, "country_code"),
    ({"path": "/nonexistent/feed.zip", "country_code": b"US"}, "country_code"),
    ({"path": "/nonexistent/feed.zip", "date": 20240101}, "date"),
    ({"path": "/nonexistent/feed.zip", "date": datetime.date(2024, 1, 1)}, "date"),
])
def test_type_errors_name_the_parameter_before_any_io(kwargs, name):
    # The path does not exist: a ValueError would mean the file system was reached first.
    with pytest.raises(TypeError, match=f"'{name}'"):
        gtfs_orvel.validate(**kwargs)


def test_a_bad_path_type_wins_over_later_parameters():
    with pytest.raises(TypeError, match="'path'"):
        gtfs_orvel.validate(pathlib.Path("x"), 1, 2)


@pytest.mark.parametrize("args, kwargs", [
    ((), {}),
    (("a", "b", "c", "d"), {}),
    (("a",), {"path": "a"}),
    (("a",), {"unknown": 1}),
])
def test_binding_type_errors(args, kwargs):
    with pytest.raises(TypeError):
        gtfs_orvel.validate(*args, **kwargs)


def test_positional_keyword_and_explicit_none_forms_agree():
    calls = [
        lambda: gtfs_orvel.validate(str(SAMPLE)),
        lambda: gtfs_orvel.validate(str(SAMPLE), None, None),
        lambda: gtfs_orvel.validate(path=str(SAMPLE), country_code=None, date=None),
        lambda: gtfs_orvel.validate(StrPath(str(SAMPLE))),
    ]
    results = [call() for call in calls]
    first = results[0]
    for result in results[1:]:
        assert repr(result) == repr(first)
        assert [(n.code, n.row) for n in result.notices] == [(n.code, n.row) for n in first.notices]
        assert summary(result)["countryCode"] == summary(first)["countryCode"] == "ZZ"


def test_lone_surrogate_path_raises_encode_error():
    with pytest.raises(UnicodeEncodeError):
        gtfs_orvel.validate("feed\udc80.zip")


# ---- path checks ------------------------------------------------------------------------------


def failed(path):
    with pytest.raises(ValueError) as info:
        gtfs_orvel.validate(path)
    return str(info.value)


def test_missing_and_nul_paths(tmp_path):
    missing = str(tmp_path / "missing.zip")
    assert failed(missing) == f"Failed to load GTFS: input path does not exist: {missing}"
    (tmp_path / "a").mkdir()
    nul = str(tmp_path) + "/a\0b.zip"
    assert failed(nul) == f"Failed to load GTFS: input path does not exist: {nul}"
    url = "https://example.org/feed.zip"
    assert failed(url) == f"Failed to load GTFS: input path does not exist: {url}"


@pytest.mark.parametrize("name, accepted", [
    ("feed.zip", True), ("FEED.ZIP", True), ("feed.Gtfs", True), ("..zip", True),
    (".zip", False), ("feed.", False), ("feed", False), ("feed.txt", False),
])
def test_zip_extension_rules(tmp_path, sample_zip, name, accepted):
    target = tmp_path / name
    target.write_bytes(sample_zip.read_bytes())
    if accepted:
        assert gtfs_orvel.validate(str(target)).is_valid in (True, False)
    else:
        assert failed(str(target)) == f"Failed to load GTFS: zip input is not a .zip file: {target}"


def test_symbolic_links_are_followed(tmp_path, sample_zip):
    (tmp_path / "dir_link").symlink_to(SAMPLE, target_is_directory=True)
    (tmp_path / "zip_link.zip").symlink_to(sample_zip)
    direct = gtfs_orvel.validate(str(SAMPLE))
    for link in ("dir_link", "zip_link.zip"):
        result = gtfs_orvel.validate(str(tmp_path / link))
        assert (result.error_count, result.warning_count) == (direct.error_count,
                                                              direct.warning_count)


def test_a_fifo_is_neither_file_nor_directory(tmp_path):
    fifo = tmp_path / "pipe.zip"
    os.mkfifo(fifo)
    assert failed(str(fifo)) == (
        f"Failed to load GTFS: input path is neither a file nor a directory: {fifo}")


# ---- country code and date ------------------------------------------------------------------------


@pytest.mark.parametrize("given, shown", [
    (None, "ZZ"), ("", "ZZ"), ("  ", "ZZ"), ("zz", "ZZ"), ("zZ", "ZZ"), (" ZZ\t", "ZZ"),
    ("us", "us"), (" DE ", "DE"), ("\u3000fr", "fr"),
])
def test_country_code_in_report(given, shown):
    assert summary(gtfs_orvel.validate(str(SAMPLE), country_code=given))["countryCode"] == shown


@pytest.mark.parametrize("given, shown", [
    ("2024-12-20", "2024-12-20"), ("20241220", "2024-12-20"), (" 2024-02-29\n", "2024-02-29"),
])
def test_given_date_in_report(given, shown):
    assert summary(gtfs_orvel.validate(str(SAMPLE), date=given))["dateForValidation"] == shown


@pytest.mark.parametrize("blank", [None, "", "   "])
def test_no_date_means_todays_utc_date(blank):
    before = datetime.datetime.now(datetime.timezone.utc).date().isoformat()
    shown = summary(gtfs_orvel.validate(str(SAMPLE), date=blank))["dateForValidation"]
    after = datetime.datetime.now(datetime.timezone.utc).date().isoformat()
    assert shown in (before, after)


@pytest.mark.parametrize("bad", ["12/20/2024", "2023-02-29", "2024-1-5", "+20240101",
                                 "2024-01-01T00:00", "yesterday"])
def test_bad_date_raises_before_the_file_system(bad):
    with pytest.raises(ValueError) as info:
        gtfs_orvel.validate("/nonexistent/feed.zip", date=bad)
    message = str(info.value)
    assert f'"{bad}"' in message and "'date'" in message
    assert "YYYY-MM-DD" in message and "YYYYMMDD" in message


def test_settings_do_not_leak_into_a_later_call():
    gtfs_orvel.validate(str(SAMPLE), country_code="US", date="2020-05-05")
    with pytest.raises(ValueError):
        gtfs_orvel.validate("/nonexistent", country_code="CA", date="2021-01-01")
    with pytest.raises(ValueError):
        gtfs_orvel.validate(str(SAMPLE), country_code="CA", date="31.12.2021")
    later = summary(gtfs_orvel.validate(str(SAMPLE)))
    assert later["countryCode"] == "ZZ"
    assert later["dateForValidation"] == datetime.datetime.now(
        datetime.timezone.utc).date().isoformat()


def test_threads_validating_at_once_keep_their_own_settings():
    results = {}

    def work(code, date):
        for _ in range(5):
            s = summary(gtfs_orvel.validate(str(SAMPLE), country_code=code, date=date))
            results.setdefault(code, set()).add((s["countryCode"], s["dateForValidation"]))

    threads = [threading.Thread(target=work, args=("AA", "2020-01-01")),
               threading.Thread(target=work, args=("BB", "20301231"))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {"AA": {("AA", "2020-01-01")}, "BB": {("BB", "2030-12-31")}}


# ---- the report's run fields ------------------------------------------------------------------------


def test_report_fields_of_the_run():
    s = summary(gtfs_orvel.validate(str(SAMPLE)))
    assert s["validatorVersion"] == gtfs_orvel.version()
    assert s["threads"] >= 1
    assert s["outputDirectory"] == os.path.dirname(str(SAMPLE))


def test_bare_file_name_has_an_empty_output_directory(tmp_path, sample_zip, monkeypatch):
    monkeypatch.chdir(sample_zip.parent)
    s = summary(gtfs_orvel.validate(sample_zip.name))
    assert s["outputDirectory"] == ""


def test_counts_agree_with_notices_and_groups():
    result = gtfs_orvel.validate(str(FLAWED))
    severities = [n.severity for n in result.notices]
    assert result.error_count == severities.count("ERROR")
    assert result.warning_count == severities.count("WARNING")
    assert result.info_count == severities.count("INFO")
    assert result.is_valid == (result.error_count == 0)
    groups = result.to_dict()["notices"]
    assert sum(g["totalNotices"] for g in groups) == len(result.notices)
    for level in ("ERROR", "WARNING", "INFO"):
        total = sum(g["totalNotices"] for g in groups if g["severity"] == level)
        assert total == severities.count(level)
    assert result.validation_time_seconds >= 0.0


def test_notices_kept_per_code_are_bounded_by_the_environment(tmp_path, monkeypatch):
    # Twelve empty column names: one "empty_column_name" notice each.
    feed = tmp_path / "feed"
    shutil.copytree(SAMPLE, feed)
    (feed / "levels.txt").write_text("," * 11 + "\n")
    full = gtfs_orvel.validate(str(feed))
    assert len(full.by_code("empty_column_name")) == 12

    monkeypatch.setenv("GTFS_VALIDATOR_MAX_NOTICES_PER_CODE", "5")
    bounded = gtfs_orvel.validate(str(feed))
    assert len(bounded.by_code("empty_column_name")) == 5
    assert (bounded.error_count, bounded.warning_count, bounded.info_count) == (
        full.error_count, full.warning_count, full.info_count)
    assert bounded.is_valid == full.is_valid
    group = next(g for g in bounded.to_dict()["notices"] if g["code"] == "empty_column_name")
    assert group["totalNotices"] == 12
    assert len(group["sampleNotices"]) == 5
    assert len(bounded.notices) < bounded.error_count + bounded.warning_count + bounded.info_count

    # Unparsable or zero means the default, which no small feed reaches.
    for value in ("0", "lots", ""):
        monkeypatch.setenv("GTFS_VALIDATOR_MAX_NOTICES_PER_CODE", value)
        assert len(gtfs_orvel.validate(str(feed)).by_code("empty_column_name")) == 12


# ---- the environment ----------------------------------------------------------------------------

# Validating threads (two on each road) while the main thread adds and
# removes environment variables: setenv moves and frees the environment
# array, so a run that read the environment anywhere but at its start, under
# the interpreter lock, would read freed memory and crash.
CHURN = """
import asyncio, os, sys, threading, time
import gtfs_orvel
path, seconds = sys.argv[1], float(sys.argv[2])

def notices(result):
    return result.to_dict()["notices"], result.error_count, result.warning_count

expected = notices(gtfs_orvel.validate(path))
stop = threading.Event()
runs, wrong = [0], []

def validate_sync():
    return gtfs_orvel.validate(path)

def validate_async():
    async def main():
        return await gtfs_orvel.validate_async(path)
    return asyncio.run(main())

def loop(validate):
    while not stop.is_set():
        if notices(validate()) != expected:
            wrong.append(1)
        runs[0] += 1

threads = [threading.Thread(target=loop, args=(v,))
           for v in (validate_sync, validate_sync, validate_async, validate_async)]
for t in threads:
    t.start()
end, round = time.monotonic() + seconds, 0
while time.monotonic() < end:
    for j in range(200):
        os.environ[f"ORVEL_CHURN_{j}"] = f"{round}.{j}"
    for j in range(200):
        del os.environ[f"ORVEL_CHURN_{j}"]
    round += 1
stop.set()
for t in threads:
    t.join()
print(runs[0], len(wrong))
"""


@pytest.mark.parametrize("kind", ["directory", "zip"])
def test_runs_survive_the_environment_changing_meanwhile(tmp_path, sample_zip, kind):
    from test_module import run_python
    path = str(SAMPLE if kind == "directory" else sample_zip)
    done = run_python(CHURN.replace("sys.argv[1], float(sys.argv[2])", f"{path!r}, 2.5"))
    assert (done.returncode, done.stderr) == (0, "")
    runs, wrong = map(int, done.stdout.split())
    assert runs > 0 and wrong == 0


@pytest.mark.parametrize("road", ["validate", "validate_async"])
@pytest.mark.parametrize("set_at_call", [True, False])
def test_timing_lines_follow_the_environment_at_the_call(road, set_at_call):
    # The variable flips right after the call: what counts is its value when
    # the call was made.
    from test_module import run_python
    start = (f"gtfs_orvel.validate({str(SAMPLE)!r})" if road == "validate" else
             f"gtfs_orvel.validate_async({str(SAMPLE)!r})")
    code = (
        "import asyncio, os, gtfs_orvel\n"
        "def flip():\n"
        "    if 'GTFS_PERF_DEBUG' in os.environ:\n"
        "        del os.environ['GTFS_PERF_DEBUG']\n"
        "    else:\n"
        "        os.environ['GTFS_PERF_DEBUG'] = '1'\n"
        + ("os.environ['GTFS_PERF_DEBUG'] = ''\n" if set_at_call else "")
        + "async def main():\n"
        f"    started = {start}\n"
        "    flip()\n"
        "    if asyncio.isfuture(started):\n"
        "        await started\n"
        "asyncio.run(main())\n")
    done = run_python(code)
    assert done.returncode == 0, done.stderr
    lines = done.stderr.splitlines()
    assert all(line.startswith("[PERF] ") and " loaded: " in line for line in lines)
    assert len(lines) == (31 if set_at_call else 0)


# ---- the interpreter lock ---------------------------------------------------------------------------


def test_other_threads_run_while_validating():
    feeds = shared_feeds()
    if not feeds:
        pytest.skip("shared feeds not available")
    feed = max(feeds, key=lambda p: p.stat().st_size)
    old = sys.getswitchinterval()
    sys.setswitchinterval(100.0)  # without a release the other thread could not run
    try:
        ticks = [0]
        stop = threading.Event()

        def spin():
            while not stop.is_set():
                ticks[0] += 1
                time.sleep(0.001)

        thread = threading.Thread(target=spin)
        thread.start()
        time.sleep(0.05)
        before = ticks[0]
        result = gtfs_orvel.validate(str(feed))
        during = ticks[0] - before
        stop.set()
        thread.join()
    finally:
        sys.setswitchinterval(old)
    assert result.validation_time_seconds > 0
    assert during > 0


def test_exit_while_a_daemon_thread_validates_is_quiet():
    from test_module import run_python
    feeds = shared_feeds()
    path = str(max(feeds, key=lambda p: p.stat().st_size)) if feeds else str(FLAWED)
    code = (
        "import threading, time, gtfs_orvel\n"
        f"t = threading.Thread(target=gtfs_orvel.validate, args=({path!r},), daemon=True)\n"
        "t.start()\n"
        "time.sleep(0.02)\n")
    for _ in range(3):
        done = run_python(code)
        assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
