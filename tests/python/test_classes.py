import asyncio
import copy
import json
import os
import pickle
import re
import shutil
import signal
import subprocess
import sys

import pytest

import gtfs_orvel
from conftest import FLAWED, SAMPLE


@pytest.fixture(scope="module")
def flawed():
    return gtfs_orvel.validate(str(FLAWED))


def notice_state(n):
    return (n.code, n.severity, n.message, n.file, n.row, n.field, n.context())


# ---- ValidationResult ----------------------------------------------------------------------------


def test_getters_and_repr(flawed):
    assert flawed.error_count == 1 and flawed.warning_count == 0 and flawed.info_count == 1
    assert flawed.is_valid is False
    assert isinstance(flawed.validation_time_seconds, float)
    assert repr(flawed) == "ValidationResult(is_valid=false, errors=1, warnings=0, infos=1)"


def test_selections_follow_severity_and_code(flawed):
    everything = flawed.notices
    assert [n.code for n in everything] == ["unknown_file", "invalid_float"]
    assert [n.code for n in flawed.errors()] == ["invalid_float"]
    assert flawed.warnings() == []
    assert [n.code for n in flawed.infos()] == ["unknown_file"]
    assert [n.code for n in flawed.by_code("invalid_float")] == ["invalid_float"]
    assert [n.code for n in flawed.by_code(code="unknown_file")] == ["unknown_file"]
    assert flawed.by_code("invalid_floa") == [] and flawed.by_code("INVALID_FLOAT") == []
    assert flawed.by_code("invalid_float\0") == []


@pytest.mark.parametrize("bad", [None, 1, b"invalid_float"])
def test_by_code_needs_a_str(flawed, bad):
    with pytest.raises(TypeError, match="'code'"):
        flawed.by_code(bad)


def test_every_access_returns_new_objects(flawed):
    a, b = flawed.errors(), flawed.errors()
    assert a is not b and a[0] is not b[0]
    assert notice_state(a[0]) == notice_state(b[0])
    a.clear()
    assert len(flawed.errors()) == 1
    assert flawed.notices[0] is not flawed.notices[0]
    d = flawed.to_dict()
    d["summary"].clear()
    assert flawed.to_dict()["summary"]
    n = flawed.errors()[0]
    ctx = n.context()
    ctx["fieldValue"] = "changed"
    assert n.get("fieldValue") == "north"


def test_result_without_notices():
    result = gtfs_orvel.validate(str(SAMPLE))
    assert result.is_valid is True
    assert (result.error_count, result.warning_count, result.info_count) == (0, 0, 0)
    assert result.notices == [] and result.errors() == [] and result.infos() == []
    assert result.by_code("unknown_file") == []
    assert repr(result) == "ValidationResult(is_valid=true, errors=0, warnings=0, infos=0)"


def test_objects_have_no_instance_dict_and_are_read_only(flawed):
    n = flawed.notices[0]
    for obj, attr in ((flawed, "is_valid"), (n, "code")):
        assert not hasattr(obj, "__dict__")
        with pytest.raises(AttributeError):
            setattr(obj, attr, 1)
        with pytest.raises(AttributeError):
            obj.new_attribute = 1


# ---- Notice ------------------------------------------------------------------------------------------


def test_location_comes_only_from_the_location(flawed):
    located = flawed.errors()[0]
    assert (located.file, located.row, located.field) == ("stops.txt", 4, "stop_lat")
    assert located.severity == "ERROR"
    assert located.message == "field cannot be parsed as float"
    # The report writes the location under these keys, but they are no context entries.
    assert located.get("csvRowNumber") is None
    assert located.get("filename") is None and located.get("fieldName") is None
    assert located.context() == {"fieldValue": "north"}

    unlocated = flawed.infos()[0]
    assert (unlocated.file, unlocated.row, unlocated.field) == (None, None, None)
    assert unlocated.get("filename") == "extra_file.txt"
    assert unlocated.context() == {"filename": "extra_file.txt"}
    assert unlocated.severity == "INFO"


def test_get_arguments(flawed):
    n = flawed.errors()[0]
    assert n.get("missing") is None
    assert n.get(key="fieldValue") == "north"
    with pytest.raises(TypeError, match="'key'"):
        n.get(1)
    with pytest.raises(TypeError):
        n.get()


def test_notice_repr(flawed):
    assert repr(flawed.errors()[0]) == (
        'Notice(code="invalid_float", severity="ERROR", '
        'message="field cannot be parsed as float")')


# ---- to_json / to_dict ---------------------------------------------------------------------------------


def kinds(value):
    """The value with every number replaced by its Python type name."""
    if isinstance(value, dict):
        return {k: kinds(v) for k, v in value.items()}
    if isinstance(value, list):
        return [kinds(v) for v in value]
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return type(value).__name__
    return value


def assert_sorted_keys(value):
    if isinstance(value, dict):
        keys = list(value)
        assert keys == sorted(keys, key=lambda k: k.encode())
        for v in value.values():
            assert_sorted_keys(v)
    elif isinstance(value, list):
        for v in value:
            assert_sorted_keys(v)


def test_to_dict_equals_json_loads_with_sorted_keys_and_number_kinds(flawed):
    text = flawed.to_json()
    expected = json.loads(text)
    got = flawed.to_dict()
    assert got == expected
    assert kinds(got) == kinds(expected)
    assert_sorted_keys(got)
    # The text keeps the writer's order, which is not alphabetical.
    assert list(expected["summary"]) != sorted(expected["summary"])
    assert isinstance(got["summary"]["validationTimeSeconds"], float)


# ---- save_json / save_html -----------------------------------------------------------------------------


def test_save_json_writes_the_exact_text(flawed, tmp_path):
    target = tmp_path / "report.json"
    target.write_text("old content that is longer than nothing" * 1000)
    assert flawed.save_json(str(target)) is None
    assert target.read_bytes() == flawed.to_json().encode()
    flawed.save_json(path=str(target))
    assert target.read_bytes() == flawed.to_json().encode()


def test_save_html_page(flawed, tmp_path):
    target = tmp_path / "report.html"
    flawed.save_html(path=str(target))
    page = target.read_text(encoding="utf-8")
    assert page.startswith("<!DOCTYPE html>") and page.endswith("</html>")
    assert "<p>Errors: 1</p>\n<p>Warnings: 0</p>\n<p>Infos: 1</p>" in page
    flawed.save_html(str(target))
    assert target.read_text(encoding="utf-8") == page


@pytest.mark.parametrize("method", ["save_json", "save_html"])
@pytest.mark.parametrize("bad", [7, None, b"report.json"])
def test_save_needs_a_str_path_and_writes_nothing(flawed, tmp_path, monkeypatch, method, bad):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(TypeError, match="'path'"):
        getattr(flawed, method)(bad)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("method", ["save_json", "save_html"])
def test_save_errors_are_value_errors(flawed, tmp_path, method):
    with pytest.raises(ValueError, match=r"\(os error 2\)$"):
        getattr(flawed, method)(str(tmp_path / "missing_dir" / "r.json"))
    with pytest.raises(ValueError) as info:
        getattr(flawed, method)(str(tmp_path / "r\0.json"))
    assert str(info.value) == "file name contained an unexpected NUL byte"
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("method", ["save_json", "save_html"])
def test_a_save_through_a_link_writes_the_file_it_links_to(flawed, tmp_path, method):
    (tmp_path / "reports").mkdir()
    real = tmp_path / "reports" / "real"
    real.write_text("old")
    link = tmp_path / "link"
    link.symlink_to("reports/real")
    getattr(flawed, method)(str(link))
    getattr(flawed, method)(str(tmp_path / "expected"))
    assert real.read_bytes() == (tmp_path / "expected").read_bytes()
    assert os.readlink(link) == "reports/real"
    assert sorted(os.listdir(tmp_path)) == ["expected", "link", "reports"]
    assert os.listdir(tmp_path / "reports") == ["real"]


# A save onto standard output, through a link of our own to /proc/self/fd/1 or
# through /dev/stdout (itself such a link), with the child's standard output
# redirected to a file that holds a longer, earlier content: the file then
# holds the report alone, as after Python's own open(path, "w"); the links are
# left as they were and nothing is made beside them.
SAVE_ONTO_STANDARD_OUTPUT = """
import sys, gtfs_orvel
result = gtfs_orvel.validate({flawed!r})
result.save_json(sys.argv[1])
with open(sys.argv[2], "w") as expected:
    expected.write(result.to_json())
"""


@pytest.mark.parametrize("through", ["own link", "/dev/stdout"])
def test_a_save_onto_standard_output_reaches_the_redirected_file(tmp_path, through):
    dev_stdout = os.readlink("/dev/stdout") if os.path.islink("/dev/stdout") else None
    if through == "/dev/stdout" and dev_stdout != "/proc/self/fd/1":
        pytest.skip("/dev/stdout is no link to /proc/self/fd/1 here")
    links = tmp_path / "links"
    links.mkdir()
    path = "/dev/stdout"
    if through == "own link":
        (links / "out").symlink_to("/proc/self/fd/1")
        path = str(links / "out")
    redirected = tmp_path / "redirected"
    redirected.write_text("an earlier, longer content\n" * 10000)
    code = SAVE_ONTO_STANDARD_OUTPUT.format(flawed=str(FLAWED))
    with open(redirected, "r+b") as stdout:
        done = subprocess.run([sys.executable, "-c", code, path, str(tmp_path / "expected")],
                              stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=60)
    assert (done.returncode, done.stderr) == (0, "")
    assert redirected.read_bytes() == (tmp_path / "expected").read_bytes()
    assert sorted(os.listdir(tmp_path)) == ["expected", "links", "redirected"]
    if through == "own link":
        assert os.listdir(links) == ["out"] and os.readlink(links / "out") == "/proc/self/fd/1"
    else:
        assert os.listdir(links) == []
    if dev_stdout is not None:
        assert os.path.islink("/dev/stdout") and os.readlink("/dev/stdout") == dev_stdout


# Python's own Ctrl-C handler, for the children that send themselves Ctrl-C:
# also where the tests were started with Ctrl-C ignored (a background job of
# a shell), which Python then keeps.
CTRL_C_RAISES = """
import signal
signal.signal(signal.SIGINT, signal.default_int_handler)
"""


# A save onto a pipe that has no reader, or whose reader reads nothing, blocks
# until a signal: meanwhile other threads run (the ticker below counts), and
# Ctrl-C ends the save with KeyboardInterrupt, leaving the pipe in place and
# nothing beside it. Run in a child, so that a save that blocks for good ends
# with the child's time bound instead of hanging the tests.
SAVE_ONTO_A_BLOCKED_PIPE = """
import errno, fcntl, os, signal, stat, sys, threading, time, gtfs_orvel
""" + CTRL_C_RAISES + """
method, full = sys.argv[1], sys.argv[2] == "full"
result = gtfs_orvel.validate({flawed!r})
directory = {directory!r}
fifo = os.path.join(directory, "report")
os.mkfifo(fifo)
if full:
    # A reader that never reads, and a pipe already full to the brim.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    filler = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    fcntl.fcntl(filler, fcntl.F_SETPIPE_SZ, 4096)
    try:
        while True:
            os.write(filler, b"x" * 4096)
    except BlockingIOError:
        pass
ticks = []
def ticker():
    for _ in range(5):
        ticks.append(1)
        time.sleep(0.1)
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=ticker, daemon=True).start()
try:
    getattr(result, method)(fifo)
    print("saved")
except KeyboardInterrupt:
    print("interrupted", len(ticks), os.listdir(directory), stat.S_ISFIFO(os.stat(fifo).st_mode))
"""


@pytest.mark.parametrize("method", ["save_json", "save_html"])
@pytest.mark.parametrize("blocked_in", ["open", "write"])
def test_a_save_blocked_on_a_pipe_lets_threads_run_and_ends_with_ctrl_c(tmp_path, method,
                                                                         blocked_in):
    code = SAVE_ONTO_A_BLOCKED_PIPE.format(flawed=str(FLAWED), directory=str(tmp_path))
    done = subprocess.run([sys.executable, "-c", code, method,
                           "full" if blocked_in == "write" else "empty"],
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.split() == ["interrupted", "5", "['report']", "True"]


def test_a_signal_whose_handler_returns_lets_the_save_go_on(tmp_path):
    # The handler runs while the save waits for a reader; once one comes the
    # save completes and writes the whole report.
    code = f"""
import os, signal, threading, time, gtfs_orvel
result = gtfs_orvel.validate({str(FLAWED)!r})
fifo = os.path.join({str(tmp_path)!r}, "report")
os.mkfifo(fifo)
seen = []
signal.signal(signal.SIGUSR1, lambda *_: seen.append(1))
got = []
def peer():
    time.sleep(0.2)
    os.kill(os.getpid(), signal.SIGUSR1)
    time.sleep(0.2)
    with open(fifo, "rb") as f:
        got.append(f.read())
t = threading.Thread(target=peer)
t.start()
result.save_json(fifo)
t.join(30)
print(len(seen), got == [result.to_json().encode()])
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stderr, done.stdout.split()) == (0, "", ["1", "True"])


@pytest.fixture(scope="module")
def large_report_feed(tmp_path_factory):
    """The flawed feed with 20,000 more stops whose latitude is no number: a report of
    about 1.5 MB, far more than a pipe's buffer holds."""
    target = tmp_path_factory.mktemp("feeds") / "large_report"
    shutil.copytree(FLAWED, target)
    with open(target / "stops.txt", "a") as stops:
        for i in range(20000):
            stops.write(f"X{i},Stop {i},north,13.41,0,\n")
    return target


# A save onto a pipe whose reader reads 1,000 bytes and then stalls for `stall`
# seconds, or until the handler of the signal has run. 0.5 s into the save the signal
# is sent to the main thread, which is blocked in the write (a signal that lands
# there after part of a write went through cuts that write short), or to another
# thread, which leaves the write blocked. The child prints what it saw as JSON: how
# the save ended, whether the reader had resumed by then, whether the handler ran
# before the reader resumed, the names in the directory, whether the pipe is still
# one, and whether the reader got exactly the bytes a regular file gets.
SAVE_ONTO_A_STALLED_READER = """
import json, os, signal, stat, sys, threading, time, gtfs_orvel
""" + CTRL_C_RAISES + """
method, signum, target, stall = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
result = gtfs_orvel.validate({feed!r})
directory = {directory!r}
fifo = os.path.join(directory, "report")
os.mkfifo(fifo)
handled = threading.Event()
if signum != signal.SIGINT:
    signal.signal(signum, lambda *_: handled.set())
received, resumed, facts = [], threading.Event(), {{}}
def reader():
    fd = os.open(fifo, os.O_RDONLY)
    received.append(os.read(fd, 1000))
    facts["handled_first"] = handled.wait(stall)
    resumed.set()
    while chunk := os.read(fd, 1 << 16):
        received.append(chunk)
    os.close(fd)
reading = threading.Thread(target=reader, daemon=True)
reading.start()
main = threading.get_ident()
def signaller():
    time.sleep(0.5)
    signal.pthread_kill(main if target == "main" else threading.get_ident(), signum)
threading.Thread(target=signaller, daemon=True).start()
try:
    getattr(result, method)(fifo)
    facts["outcome"] = "saved"
except KeyboardInterrupt:
    facts["outcome"] = "interrupted"
facts["resumed"] = resumed.is_set()
facts["names"] = os.listdir(directory)
facts["fifo"] = stat.S_ISFIFO(os.stat(fifo).st_mode)
if facts["outcome"] == "saved":
    reading.join(20)
    regular = os.path.join(directory, "regular")
    getattr(result, method)(regular)
    with open(regular, "rb") as f:
        facts["complete"] = b"".join(received) == f.read()
print(json.dumps(facts, sort_keys=True))
"""


def save_onto_a_stalled_reader(feed, directory, method, signum, target, stall):
    code = SAVE_ONTO_A_STALLED_READER.format(feed=str(feed), directory=str(directory))
    done = subprocess.run([sys.executable, "-c", code, method, str(int(signum)), target,
                           str(stall)], capture_output=True, text=True, timeout=30)
    assert (done.returncode, done.stderr) == (0, "")
    return json.loads(done.stdout)


@pytest.mark.parametrize("method", ["save_json", "save_html"])
@pytest.mark.parametrize("target", ["main", "other"])
@pytest.mark.parametrize("stall", [6, 3600], ids=["resumes_after_6s", "never_resumes"])
def test_ctrl_c_ends_a_save_onto_a_stalled_reader(large_report_feed, tmp_path, method, target,
                                                  stall):
    facts = save_onto_a_stalled_reader(large_report_feed, tmp_path, method, signal.SIGINT,
                                       target, stall)
    assert facts == {"outcome": "interrupted", "resumed": False, "names": ["report"],
                     "fifo": True}


@pytest.mark.parametrize("method", ["save_json", "save_html"])
@pytest.mark.parametrize("target", ["main", "other"])
def test_a_handler_that_returns_runs_during_a_save_onto_a_stalled_reader(
        large_report_feed, tmp_path, method, target):
    facts = save_onto_a_stalled_reader(large_report_feed, tmp_path, method, signal.SIGUSR1,
                                       target, 10)
    assert facts == {"outcome": "saved", "handled_first": True, "resumed": True,
                     "names": ["report"], "fifo": True, "complete": True}


@pytest.mark.parametrize("protocol", [0, 1, 2, pickle.HIGHEST_PROTOCOL])
def test_no_object_can_be_pickled_or_copied(flawed, protocol):
    notice = flawed.notices[0]
    for obj, name in [(flawed, "ValidationResult"), (notice, "Notice")]:
        message = f"cannot pickle 'gtfs_orvel.{name}' object"
        with pytest.raises(TypeError) as info:
            pickle.dumps(obj, protocol)
        assert str(info.value) == message
        for copier in (copy.copy, copy.deepcopy):
            with pytest.raises(TypeError, match=re.escape(message)):
                copier(obj)


def test_progress_info_cannot_be_pickled():
    infos = []
    async def run():
        await gtfs_orvel.validate_async(str(SAMPLE), on_progress=infos.append)
    asyncio.run(run())
    with pytest.raises(TypeError, match=r"^cannot pickle 'gtfs_orvel.ProgressInfo' object$"):
        pickle.dumps(infos[0], 0)


# Each call, with one allocation of the interpreter made to fail (the first,
# or a later one), raises the interpreter's MemoryError or succeeds; never
# another exception.
OUT_OF_MEMORY = """
import _testcapi, gtfs_orvel
result = gtfs_orvel.validate({flawed!r})
notice = result.notices[0]
calls = {{
    "validate": lambda: gtfs_orvel.validate({flawed!r}),
    "notices": lambda: result.notices,
    "errors": result.errors,
    "by_code": lambda: result.by_code(notice.code),
    "to_dict": result.to_dict,
    "to_json": result.to_json,
    "context": notice.context,
    "message": lambda: notice.message,
    "notice_codes": gtfs_orvel.notice_codes,
    "notice_schema": gtfs_orvel.notice_schema,
}}
for name, call in calls.items():
    outcomes = set()
    for failing in (0, 1, 3, 10):
        _testcapi.set_nomemory(failing, failing + 1)
        try:
            call()
            outcome = "ok"
        except BaseException as error:
            outcome = type(error).__name__
        finally:
            _testcapi.remove_mem_hooks()
        outcomes.add(outcome)
    print(name, "MemoryError" in outcomes, sorted(outcomes - {{"ok", "MemoryError"}}))
"""


def test_the_interpreter_running_out_of_memory_raises_its_memory_error():
    pytest.importorskip("_testcapi")
    done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY.format(flawed=str(FLAWED))],
                          capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stderr) == (0, "")
    lines = [line.split(maxsplit=1) for line in done.stdout.splitlines()]
    assert lines and all(rest == "True []" for _, rest in lines), done.stdout
