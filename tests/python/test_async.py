import asyncio
import json
import os
import pathlib
import subprocess
import sys
import threading
import time

import pytest

import gtfs_orvel
from conftest import FLAWED, SAMPLE, shared_feeds
from test_module import run_python

STAGES = [
    ("loading", 0, 3, "Loading GTFS feed..."),
    ("validating", 1, 3, "Running validation rules..."),
    ("finalizing", 2, 3, "Building validation report..."),
]


STAGE_NAMES = [name for name, *_ in STAGES] + ["complete"]


def stage_tuple(info):
    return (info.stage, info.current, info.total, info.message)


def test_returns_a_future_of_the_running_loop():
    async def main():
        future = gtfs_orvel.validate_async(str(FLAWED))
        assert asyncio.isfuture(future)
        assert not asyncio.iscoroutine(future)
        assert future.get_loop() is asyncio.get_running_loop()
        return await future

    result = asyncio.run(main())
    assert isinstance(result, gtfs_orvel.ValidationResult)
    sync = gtfs_orvel.validate(str(FLAWED))
    assert repr(result) == repr(sync)
    assert [n.code for n in result.notices] == [n.code for n in sync.notices]


@pytest.mark.parametrize("kwargs, name", [
    ({"path": pathlib.Path("x")}, "path"),
    ({"path": "x", "country_code": 3}, "country_code"),
    ({"path": "x", "date": b"2024-01-01"}, "date"),
    ({"path": "x", "on_progress": 5}, "on_progress"),
    ({"path": "x", "on_progress": "print"}, "on_progress"),
])
def test_argument_errors_come_at_once(kwargs, name):
    async def main():
        with pytest.raises(TypeError, match=f"'{name}'"):
            gtfs_orvel.validate_async(**kwargs)

    asyncio.run(main())


def test_type_errors_come_before_the_loop_lookup():
    with pytest.raises(TypeError, match="'on_progress'"):
        gtfs_orvel.validate_async(str(SAMPLE), on_progress=1)


def test_without_a_running_loop_raises_runtime_error():
    with pytest.raises(RuntimeError):
        gtfs_orvel.validate_async(str(SAMPLE))


@pytest.mark.parametrize("kwargs, message", [
    ({"path": "/nonexistent/feed.zip"},
     "Failed to load GTFS: input path does not exist: /nonexistent/feed.zip"),
    ({"path": "/nonexistent/feed.zip", "date": "1.1.2024"},
     "invalid date \"1.1.2024\" for argument 'date': expected YYYY-MM-DD or YYYYMMDD"),
])
def test_driver_errors_arrive_through_the_future(kwargs, message):
    stages = []

    async def main():
        future = gtfs_orvel.validate_async(**kwargs, on_progress=stages.append)
        with pytest.raises(ValueError) as info:
            await future
        return str(info.value)

    assert asyncio.run(main()) == message
    expected = [] if "date" in kwargs else [STAGES[0]]
    assert [stage_tuple(s) for s in stages] == expected


def test_stages_arrive_in_order_on_another_thread():
    seen = []

    def on_progress(info):
        seen.append((stage_tuple(info), threading.get_ident()))

    async def main():
        loop_thread = threading.get_ident()
        result = await gtfs_orvel.validate_async(str(FLAWED), on_progress=on_progress)
        return loop_thread, result

    loop_thread, result = asyncio.run(main())
    complete = ("complete", 3, 3,
                f"Validation complete: {result.error_count} errors, {result.warning_count} warnings")
    assert [s for s, _ in seen] == STAGES + [complete]
    assert all(thread != loop_thread for _, thread in seen)


def test_progress_info_repr_and_fresh_getters():
    infos = []

    async def main():
        await gtfs_orvel.validate_async(str(SAMPLE), None, None, infos.append)

    asyncio.run(main())
    assert repr(infos[0]) == (
        'ProgressInfo(stage="loading", current=0, total=3, message="Loading GTFS feed...")')
    assert repr(infos[3]) == ('ProgressInfo(stage="complete", current=3, total=3, '
                              'message="Validation complete: 0 errors, 0 warnings")')


def test_a_raising_callback_changes_nothing_and_prints_nothing(capfd):
    calls = []

    def on_progress(info):
        calls.append(info.stage)
        raise RuntimeError("callback failure")

    async def main():
        return await gtfs_orvel.validate_async(str(FLAWED), on_progress=on_progress)

    result = asyncio.run(main())
    assert calls == ["loading", "validating", "finalizing", "complete"]
    assert repr(result) == repr(gtfs_orvel.validate(str(FLAWED)))
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_cancellation_lets_the_run_finish_without_a_result(capfd):
    stages = []
    done = threading.Event()
    handler_calls = []

    def on_progress(info):
        stages.append(info.stage)
        if info.stage == "complete":
            done.set()

    async def main():
        loop = asyncio.get_running_loop()
        loop.set_exception_handler(lambda loop, context: handler_calls.append(context))
        future = gtfs_orvel.validate_async(str(FLAWED), on_progress=on_progress)
        future.cancel()
        await asyncio.get_running_loop().run_in_executor(None, done.wait, 60)
        await asyncio.sleep(0.05)  # give a stray completion the chance to run
        return future

    future = asyncio.run(main())
    assert future.cancelled()
    assert stages == ["loading", "validating", "finalizing", "complete"]
    assert handler_calls == []
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_concurrent_calls_are_isolated():
    async def main():
        return await asyncio.gather(
            gtfs_orvel.validate_async(str(SAMPLE), "AA", "2020-01-01"),
            gtfs_orvel.validate_async(str(FLAWED), country_code="BB", date="20301231"),
            gtfs_orvel.validate_async(str(SAMPLE)),
            gtfs_orvel.validate_async("/nonexistent.zip"),
            return_exceptions=True)

    a, b, c, d = asyncio.run(main())
    sa, sb, sc = (r.to_dict()["summary"] for r in (a, b, c))
    assert (sa["countryCode"], sa["dateForValidation"]) == ("AA", "2020-01-01")
    assert (sb["countryCode"], sb["dateForValidation"]) == ("BB", "2030-12-31")
    assert sc["countryCode"] == "ZZ"
    assert a.is_valid and not b.is_valid
    assert isinstance(d, ValueError)


def test_more_calls_than_hardware_threads_all_complete():
    # Runs beyond the bound wait for a free thread; every awaitable completes.
    count = 3 * (os.cpu_count() or 1) + 5

    async def main():
        return await asyncio.gather(*(gtfs_orvel.validate_async(str(SAMPLE), date="2024-06-01")
                                      for _ in range(count)))

    results = asyncio.run(main())
    assert len(results) == count
    reports = {json.dumps(r.to_dict()["notices"]) for r in results}
    assert len(reports) == 1


# Callbacks that take their time do not let more runs start: a run waiting
# for its callback keeps its place, so no more validations than the bound
# (one per hardware thread) are at work at once, however many calls wait.
# Every run's callback sleeps at its first stage; the callbacks in progress
# at once count the runs at work.
SLOW_CALLBACKS = """
import asyncio, os, sys, threading, time, gtfs_orvel
path, calls = sys.argv[1], int(sys.argv[2])
lock = threading.Lock()
in_progress = most = 0
def on_progress(info):
    global in_progress, most
    if info.stage != "loading":
        return
    with lock:
        in_progress += 1
        most = max(most, in_progress)
    time.sleep(0.02)
    with lock:
        in_progress -= 1
async def main():
    runs = [gtfs_orvel.validate_async(path, on_progress=on_progress) for _ in range(calls)]
    return await asyncio.wait_for(asyncio.gather(*runs), 120)
results = asyncio.run(main())
print(len(results), 0 < most <= (os.cpu_count() or 1), most)
"""


def test_slow_callbacks_keep_the_runs_at_work_within_the_bound():
    from test_process_life import run_child

    calls = 8 * (os.cpu_count() or 1)
    status, out, err = run_child(SLOW_CALLBACKS, SAMPLE, calls, timeout=240)
    assert (status, out[:2], err) == (0, [str(calls), "True"], ""), out


def test_context_variables_reach_the_completion():
    import contextvars
    var = contextvars.ContextVar("var", default="unset")

    async def main():
        var.set("caller")
        future = gtfs_orvel.validate_async(str(SAMPLE))
        seen = []
        future.add_done_callback(lambda f: seen.append(var.get()))
        await future
        await asyncio.sleep(0)
        return seen

    assert asyncio.run(main()) == ["caller"]


def test_a_closed_loop_at_completion_is_silent(capfd):
    done = threading.Event()

    def on_progress(info):
        if info.stage == "loading":
            time.sleep(0.2)  # the loop closes meanwhile
        if info.stage == "complete":
            done.set()

    loop = asyncio.new_event_loop()

    async def start():
        return gtfs_orvel.validate_async(str(FLAWED), on_progress=on_progress)

    loop.run_until_complete(start())
    loop.close()
    assert done.wait(60)
    time.sleep(0.1)
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_exit_while_a_run_is_in_flight_is_quiet():
    feeds = shared_feeds()
    path = str(max(feeds, key=lambda p: p.stat().st_size)) if feeds else str(FLAWED)
    code = (
        "import asyncio, gtfs_orvel\n"
        "async def main():\n"
        f"    gtfs_orvel.validate_async({path!r}, on_progress=lambda i: None)\n"
        f"    gtfs_orvel.validate_async({path!r})\n"
        "    await asyncio.sleep(0.01)\n"
        "asyncio.run(main())\n")
    for _ in range(3):
        done = run_python(code)
        assert (done.returncode, done.stdout, done.stderr) == (0, "", "")


# Each outer call's progress callback, at the "validating" stage, makes a
# call of its own on an event loop of its own and waits for it: as many outer
# calls as the pool has threads, and twice that, so that every thread of the
# pool may be waiting inside a callback at once.
NESTED_FROM_CALLBACKS = """
import asyncio, os, sys, gtfs_orvel
path, outer = sys.argv[1], int(sys.argv[2])
nested = []
def on_progress(info):
    if info.stage == "validating":
        async def inner():
            return await asyncio.wait_for(gtfs_orvel.validate_async(path), 60)
        nested.append(asyncio.run(inner()).error_count)
async def main():
    calls = [gtfs_orvel.validate_async(path, on_progress=on_progress) for _ in range(outer)]
    return [r.error_count for r in await asyncio.wait_for(asyncio.gather(*calls), 120)]
print(asyncio.run(main()) == nested == [gtfs_orvel.validate(path).error_count] * outer)
"""


@pytest.mark.parametrize("per_thread", [1, 2])
def test_callbacks_that_wait_for_nested_calls_never_deadlock(per_thread):
    from test_process_life import run_child

    outer = per_thread * (os.cpu_count() or 1)
    assert run_child(NESTED_FROM_CALLBACKS, FLAWED, outer, timeout=240) == (0, ["True"], "")


# ---- fork() -------------------------------------------------------------------------------------

# Waits for a forked child without ever hanging: a child still running after
# the deadline is killed and reported as "hung".
WAIT_FOR_CHILD = """
def wait_for_child(pid, seconds=90):
    deadline = time.monotonic() + seconds
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            return "hung"
        time.sleep(0.01)
"""

# Whether a validation on each road gives `expected` (the report's notices);
# for children forked in the scenarios, which import asyncio first.
SAME_ON_BOTH_ROADS = """
def same_on_both_roads(gtfs_orvel, path, expected):
    if gtfs_orvel.validate(path).to_dict()["notices"] != expected:
        return False
    async def once():
        return await asyncio.wait_for(gtfs_orvel.validate_async(path), 60)
    return asyncio.run(once()).to_dict()["notices"] == expected
"""


def run_forking(code):
    done = run_python("import asyncio, os, re, sys, threading, time, gtfs_orvel\n"
                      + WAIT_FOR_CHILD + code, "-W", "ignore::DeprecationWarning")
    assert (done.returncode, done.stderr) == (0, "")
    return done.stdout.split()


@pytest.mark.parametrize("kind", ["directory", "zip"])
def test_a_child_forked_right_after_an_asynchronous_run_validates_on_both_roads(sample_zip,
                                                                                 kind):
    # The parent's idle blocking thread and its worker pool do not come along
    # into the child; the child starts both afresh.
    path = str(SAMPLE if kind == "directory" else sample_zip)
    assert run_forking(f"""
path = {path!r}
async def run():
    return (await asyncio.wait_for(gtfs_orvel.validate_async(path), 60)).to_dict()["notices"]
expected = asyncio.run(run())
pid = os.fork()
if pid == 0:
    status = 1
    try:
        same = asyncio.run(run()) == expected
        same = same and gtfs_orvel.validate(path).to_dict()["notices"] == expected
        status = 0 if same else 2
    finally:
        os._exit(status)
print(wait_for_child(pid), asyncio.run(run()) == expected)
""") == ["0", "True"]


def test_a_call_pending_at_the_fork_ends_cancelled_in_the_child_and_completes_in_the_parent():
    # The run is held in its first stage while the loop's thread forks; the
    # child drives the loop it inherited (asyncio refuses a loop that was
    # running at the fork, so the fork comes between two runs of the loop).
    # Parent and child share that loop's selector, so the parent lets its
    # run go on only once the child has ended.
    assert run_forking(f"""
path = {str(SAMPLE)!r}
gate = threading.Event()

def hold_first_stage(info):
    if info.stage == "loading":
        gate.wait(60)

async def start():
    return gtfs_orvel.validate_async(path, on_progress=hold_first_stage)

loop = asyncio.new_event_loop()
pending = loop.run_until_complete(start())
time.sleep(0.1)
pid = os.fork()
if pid == 0:
    status = 1
    try:
        loop.run_until_complete(asyncio.wait_for(pending, 30))
        status = 2
    except ValueError as error:
        status = 0 if re.fullmatch(r"Task join error: task \\d+ was cancelled", str(error)) else 3
    if status == 0:
        async def fresh():
            return await asyncio.wait_for(gtfs_orvel.validate_async(path), 60)
        status = 0 if asyncio.run(fresh()).is_valid else 4
    os._exit(status)
child = wait_for_child(pid)
gate.set()
result = loop.run_until_complete(asyncio.wait_for(pending, 60))
print(child, result.is_valid)
""") == ["0", "True"]


@pytest.mark.parametrize("stage", ["loading", "validating", "finalizing", "complete"])
def test_a_child_forked_inside_a_progress_callback_runs_on_and_exits_normally(stage):
    # The child returns from the callback into the run, which goes on there:
    # its later stages reach the callback (a lambda that only the call
    # holds), it can validate, and once the run is over it exits with status
    # 0, its exit handlers run and its buffered output written.
    assert run_forking(f"""
path = {str(SAMPLE)!r}
parent = os.getpid()
children = []

def in_child(text):
    print("child", text)

def on_progress(info):
    if os.getpid() != parent:
        in_child(info.stage)
        return
    if info.stage == {stage!r} and not children:
        pid = os.fork()
        if pid:
            children.append(pid)
            return
        import atexit
        atexit.register(in_child, "exit")
        in_child(gtfs_orvel.validate(path).is_valid)

async def run():
    call = gtfs_orvel.validate_async(path, on_progress=lambda info: on_progress(info))
    return (await asyncio.wait_for(call, 60)).is_valid
print("parent", asyncio.run(run()))
print("status", wait_for_child(children[0]))
""") == ["child", "True"] + [word for later in STAGE_NAMES[STAGE_NAMES.index(stage) + 1:]
                            for word in ("child", later)] + ["child", "exit",
                                                              "parent", "True", "status", "0"]
