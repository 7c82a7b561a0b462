"""Validations beside the life of the process: forks from other threads while
validations run, and an interpreter that exits while daemon threads are inside
the module or validations are still running. Every scenario runs in a child
interpreter with a time bound, so a hang fails the test instead of stopping the
suite."""
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import SAMPLE, shared_feeds
from test_async import SAME_ON_BOTH_ROADS, WAIT_FOR_CHILD
from test_module import MODULE_DIR

ENV = {"PYTHONPATH": MODULE_DIR, "PATH": "/usr/bin:/bin"}


def run_child(code, *args, timeout=180):
    done = subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True,
                          text=True, env=ENV, timeout=timeout)
    return done.returncode, done.stdout.split(), done.stderr


# Two threads validate synchronously and two through asyncio, each in a loop,
# while the main thread forks and reaps children. logging is imported first,
# as asyncio, multiprocessing and concurrent.futures all do: its fork hooks
# run Python code, during which other threads take the interpreter lock.
# Some children validate on both roads before they exit.
FORK_BESIDE_RUNS = """
import asyncio, logging, os, sys, threading, time, gtfs_orvel
""" + WAIT_FOR_CHILD + SAME_ON_BOTH_ROADS + """
path, forks = sys.argv[1], int(sys.argv[2])
expected = gtfs_orvel.validate(path).to_dict()["notices"]
stop = threading.Event()
wrong = []

def synchronous():
    while not stop.is_set():
        if gtfs_orvel.validate(path).to_dict()["notices"] != expected:
            wrong.append("sync")

def asynchronous():
    async def loop():
        while not stop.is_set():
            result = await asyncio.wait_for(gtfs_orvel.validate_async(path), 60)
            if result.to_dict()["notices"] != expected:
                wrong.append("async")
    asyncio.run(loop())

threads = [threading.Thread(target=f) for f in (synchronous, synchronous, asynchronous,
                                                asynchronous)]
for t in threads:
    t.start()
statuses = set()
for k in range(forks):
    pid = os.fork()
    if pid == 0:
        status = 0
        if k % 20 == 0:
            status = 1
            try:
                status = 0 if same_on_both_roads(gtfs_orvel, path, expected) else 2
            finally:
                os._exit(status)
        os._exit(status)
    statuses.add(wait_for_child(pid))
stop.set()
for t in threads:
    t.join(60)
print(sorted(map(str, statuses)), wrong, any(t.is_alive() for t in threads))
"""


@pytest.mark.parametrize("kind", ["directory", "zip"])
def test_forks_beside_running_validations_return_and_both_sides_validate(sample_zip, kind):
    path = SAMPLE if kind == "directory" else sample_zip
    assert run_child(FORK_BESIDE_RUNS, path, 200) == (0, ["['0']", "[]", "False"], "")


def test_a_child_of_a_process_that_never_validated_validates_on_the_whole_pool():
    # Importing the module sets nothing up: a child forked before any
    # validation, its fork hooks not yet registered anywhere, is as sound
    # as its parent and uses every worker.
    code = """
import json, os, sys, time, gtfs_orvel
""" + WAIT_FOR_CHILD + """
path = sys.argv[1]
def threads():
    return json.loads(gtfs_orvel.validate(path).to_json())["summary"]["threads"]
read, write = os.pipe()
pid = os.fork()
if pid == 0:
    try:
        os.write(write, str(threads()).encode())
    finally:
        os._exit(0)
os.close(write)
status = wait_for_child(pid)
print(status, os.read(read, 100).decode() == str(threads()))
"""
    assert run_child(code, SAMPLE) == (0, ["0", "True"], "")


def test_a_fork_pool_of_multiprocessing_beside_validating_threads():
    code = """
import logging, multiprocessing, sys, threading, gtfs_orvel
path = sys.argv[1]
def count(offset):
    return gtfs_orvel.validate(path).info_count + offset
if __name__ == "__main__":
    expected = gtfs_orvel.validate(path).info_count
    stop = threading.Event()
    def loop():
        while not stop.is_set():
            gtfs_orvel.validate(path)
    threads = [threading.Thread(target=loop) for _ in range(4)]
    for t in threads:
        t.start()
    context = multiprocessing.get_context("fork")
    same = True
    for _ in range(30):
        with context.Pool(4) as pool:
            same = same and pool.map_async(count, range(4)).get(60) == [
                expected + i for i in range(4)]
    stop.set()
    for t in threads:
        t.join(60)
    print(same)
"""
    assert run_child(code, SAMPLE) == (0, ["True"], "")


# Daemon threads inside the module when the main thread ends: validating on
# both roads and saving reports. The interpreter ends each of them when it
# asks for the lock back; that must be quiet, whatever the thread was doing.
EXIT_WITH_DAEMONS = """
import asyncio, os, sys, threading, time, gtfs_orvel
path, directory = sys.argv[1], sys.argv[2]
def validating():
    while True:
        gtfs_orvel.validate(path)
def saving():
    result = gtfs_orvel.validate(path)
    target = os.path.join(directory, f"report-{threading.get_ident()}.json")
    while True:
        result.save_json(target)
        result.save_html(target)
def awaiting():
    async def loop():
        while True:
            await gtfs_orvel.validate_async(path)
    asyncio.run(loop())
for target in (validating, validating, validating, saving, awaiting):
    threading.Thread(target=target, daemon=True).start()
time.sleep(float(sys.argv[3]))
"""


def test_exit_while_daemon_threads_are_inside_the_module_is_quiet(tmp_path):
    runs = [subprocess.Popen([sys.executable, "-c", EXIT_WITH_DAEMONS, str(SAMPLE),
                              str(tmp_path), str(0.2 + 0.05 * (i % 4))],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
            for i in range(16)]
    outcomes = []
    for run in runs:
        try:
            out, err = run.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            run.kill()
            out, err = run.communicate()
            outcomes.append(("hung", err))
            continue
        outcomes.append((run.returncode, err))
    assert outcomes == [(0, b"")] * 16


# The process exits while validations are still running on threads it does not
# wait for: the task pool's workers, the blocking pool, daemon threads without
# the interpreter lock. Nothing they read may be torn down by exit(). Each
# scenario takes the feeds as arguments and ends after the time given first.
#
# Asynchronous: 400 runs started, and the event loop's main coroutine returns
# with most of them pending.
EXIT_WITH_PENDING_RUNS = """
import asyncio, sys, gtfs_orvel
delay, feeds = float(sys.argv[1]), sys.argv[2:]
async def main():
    pending = [gtfs_orvel.validate_async(feeds[i % len(feeds)]) for i in range(400)]
    await asyncio.sleep(delay)
    return len(pending)
asyncio.run(main())
"""

# Synchronous: twelve daemon threads validate in a loop until the main thread
# ends.
EXIT_WITH_VALIDATING_DAEMONS = """
import sys, threading, time, gtfs_orvel
delay, feeds = float(sys.argv[1]), sys.argv[2:]
def validating(first):
    for i in range(first, 1 << 30):
        gtfs_orvel.validate(feeds[i % len(feeds)])
for k in range(12):
    threading.Thread(target=validating, args=(k,), daemon=True).start()
time.sleep(delay)
"""


def run_children(code, argument_lists, timeout=120):
    """Runs one child interpreter per argument list, several at a time; the
    exit status (or "hung") and standard error of each, in order."""
    def run(args):
        try:
            done = subprocess.run([sys.executable, "-c", code, *map(str, args)],
                                  capture_output=True, text=True, env=ENV, timeout=timeout)
        except subprocess.TimeoutExpired as e:
            err = e.stderr or b""  # bytes, whatever text= says
            return "hung", err.decode(errors="replace") if isinstance(err, bytes) else err
        return done.returncode, done.stderr

    with ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 1)) as pool:
        return list(pool.map(run, argument_lists))


@pytest.mark.parametrize("code", [EXIT_WITH_PENDING_RUNS, EXIT_WITH_VALIDATING_DAEMONS],
                         ids=["async", "sync"])
def test_exit_while_validations_run_is_quiet_every_time(code):
    feeds = shared_feeds() or [SAMPLE]
    # The moment of exit spread evenly over 0.1 to 1.0 s: loading, rule
    # checking and report building are all caught under way.
    runs = 48
    delays = [round(0.1 + 0.9 * i / (runs - 1), 3) for i in range(runs)]
    outcomes = run_children(code, [[delay, *feeds] for delay in delays])
    failed = [(delay, status, err[-300:]) for delay, (status, err) in zip(delays, outcomes)
              if (status, err) != (0, "")]
    assert failed == []
