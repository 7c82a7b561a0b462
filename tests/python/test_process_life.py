"""Validations beside the life of the process: forks from other threads while
validations run, and an interpreter that exits while daemon threads are inside
the module or validations are still running. Every scenario runs in a child
interpreter with a time bound, so a hang fails the test instead of stopping the
suite."""
import functools
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import FLAWED, SAMPLE, compile_shim, shared_feeds, zip_directory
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


# ---- a descendant that gets its ancestor's process id back ---------------------------------

# Runs as the first process of a pid namespace of its own. P validates and,
# without any fork hook of the module running, forks C and ends; C has its
# next child G given P's process id; G validates on both roads. P validates
# either only in a sub-interpreter (destroyed before the fork, so the main
# interpreter holds no hook of the module), or in the main interpreter and
# then forks through the C library directly, bypassing Python's fork hooks.
# Prints what G gave, or why the pid could not be reused.
PID_REUSE = """
import asyncio, ctypes, json, os, sys, time, gtfs_orvel
""" + WAIT_FOR_CHILD + SAME_ON_BOTH_ROADS + """
path, way = sys.argv[1], sys.argv[2]
expected = json.loads(sys.argv[3])

def grandchild(owner):
    if os.getpid() != owner:
        os._exit(3)
    os._exit(0 if same_on_both_roads(gtfs_orvel, path, expected) else 4)

def child(owner):
    deadline = time.monotonic() + 30
    while True:
        try:
            os.kill(owner, 0)
        except ProcessLookupError:
            break
        if time.monotonic() > deadline:
            os._exit(5)
        time.sleep(0.005)
    try:
        with open("/proc/sys/kernel/ns_last_pid", "w") as f:
            f.write(str(owner - 1))
    except OSError:
        os._exit(6)
    pid = os.fork()
    if pid == 0:
        grandchild(owner)
    status = wait_for_child(pid, 60)
    os._exit(status if status != "hung" else 7)

def owner():
    if way == "sub-interpreter":
        import _xxsubinterpreters as interpreters
        sub = interpreters.create()
        interpreters.run_string(sub, f"import gtfs_orvel; gtfs_orvel.validate({path!r})")
        interpreters.destroy(sub)
        fork = os.fork
    else:
        if not same_on_both_roads(gtfs_orvel, path, expected):
            os._exit(8)
        fork = ctypes.PyDLL(None).fork  # the C library's, keeping the interpreter lock
    me = os.getpid()
    if fork() == 0:
        child(me)
    os._exit(0)

pid = os.fork()
if pid == 0:
    owner()
first = wait_for_child(pid)
_, status = os.wait()  # C, an orphan once P ended
print(first, {3: "other-pid", 4: "different", 5: "owner-alive", 6: "no-last-pid",
              7: "hung", 8: "owner-failed"}.get(os.waitstatus_to_exitcode(status), status))
"""


@functools.cache
def pid_namespace_refusal():
    """Why no pid namespace with a settable last pid can be made here, or None."""
    if shutil.which("unshare") is None:
        return "no unshare command"
    if os.geteuid() != 0:
        return "not root: no pid namespace can be made"
    done = subprocess.run(["unshare", "--pid", "--fork", "--kill-child", "sh", "-c",
                           "echo 1 > /proc/sys/kernel/ns_last_pid"], capture_output=True,
                          timeout=60)
    return None if done.returncode == 0 else "pid namespaces refused here: " + done.stderr.decode()


@pytest.mark.parametrize("way", ["sub-interpreter", "libc-fork"])
def test_a_descendant_with_its_ancestors_process_id_validates(way):
    # A fork is told by the count of forks as well as the process id: G,
    # which has P's id, never takes P's copied threads for its own.
    refusal = pid_namespace_refusal()
    if refusal:
        pytest.skip(refusal)
    import gtfs_orvel
    expected = json.dumps(gtfs_orvel.validate(str(SAMPLE)).to_dict()["notices"])
    done = subprocess.run(["unshare", "--pid", "--fork", "--kill-child", sys.executable, "-c",
                           PID_REUSE, str(SAMPLE), way, expected], capture_output=True,
                          text=True, env=ENV, timeout=180)
    assert (done.returncode, done.stdout.split(), done.stderr) == (0, ["0", "0"], "")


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


# Three daemon threads call into the module without a pause, and the main thread
# ends after a short while. The switch interval is at its least, so that the
# interpreter lock changes hands inside the calls the module makes into Python
# (those of the event loop, of the report builders), and the interpreter ends
# a daemon thread where it asks for the lock back there: what the module holds
# at that point must not be let go of without the lock, beside the main
# thread's finalization. Each program takes the feed, a directory to write in
# and the time the main thread sleeps.
DAEMONS_CALLING = """
import asyncio, os, sys, threading, time, gtfs_orvel
sys.setswitchinterval(1e-6)
path, directory, delay = sys.argv[1], sys.argv[2], float(sys.argv[3])
"""
DAEMONS_STARTED = """
for _ in range(3):
    threading.Thread(target=calling, daemon=True).start()
time.sleep(delay)
"""

# Asynchronous calls, each cancelled as soon as made, the event loop turning
# once between two. Calls go on after the module's exit hook has run (while
# later exit handlers run), and are left pending, as the calls still running
# at the exit are: none raises.
MAKING_AND_CANCELLING_CALLS = DAEMONS_CALLING + """
def calling():
    async def loop():
        while True:
            call = gtfs_orvel.validate_async(path)
            call.cancel()
            await asyncio.sleep(0)
    asyncio.run(loop())
""" + DAEMONS_STARTED

# Synchronous validations, one after another.
VALIDATING = DAEMONS_CALLING + """
def calling():
    while True:
        gtfs_orvel.validate(path)
""" + DAEMONS_STARTED

# One validation, then its report saved as JSON and HTML and built as a dict,
# again and again. The files are the thread's own, in this process.
SAVING_AND_BUILDING_REPORTS = DAEMONS_CALLING + """
def calling():
    result = gtfs_orvel.validate(path)
    target = os.path.join(directory, f"report-{os.getpid()}-{threading.get_ident()}")
    while True:
        result.save_json(target + ".json")
        result.save_html(target + ".html")
        result.to_dict()
""" + DAEMONS_STARTED


@pytest.mark.parametrize("code", [MAKING_AND_CANCELLING_CALLS, VALIDATING,
                                  SAVING_AND_BUILDING_REPORTS],
                         ids=["validate_async", "validate", "saves"])
def test_exit_while_daemon_threads_call_without_pause_is_quiet_every_time(code, tmp_path):
    feed = next((f for f in shared_feeds() if f.name == "gtfskit-sample.zip"), SAMPLE)
    # A fault here shows in some runs only, at random: many runs, the moment of
    # exit spread evenly over 0.05 to 0.25 s.
    runs = 96
    delays = [round(0.05 + 0.2 * i / (runs - 1), 4) for i in range(runs)]
    outcomes = run_children(code, [[feed, tmp_path, delay] for delay in delays], timeout=60)
    failed = [(delay, status, err[-300:]) for delay, (status, err) in zip(delays, outcomes)
              if (status, err) != (0, "")]
    assert failed == []


# ---- locks of the C library that a fork copies --------------------------------------------

# Wraps the functions of the C library that take a process-wide lock which
# fork() leaves as it was in the child (the time-zone lock, the locale and
# environment locks), and reports on standard error every call made by a
# thread that does not hold the interpreter lock. A fork made through Python
# holds that lock, so it can copy such a lock held by another thread, and the
# child then waits for it for ever (in time.localtime, say).
OFF_LOCK_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void check(const char* name) {
  static int (*holds_lock)(void);
  if (!holds_lock) holds_lock = (int (*)(void))dlsym(RTLD_DEFAULT, "PyGILState_Check");
  if (holds_lock && !holds_lock()) {
    char line[96];
    int n = snprintf(line, sizeof line, "OFF-LOCK %s\n", name);
    if (write(2, line, n) < 0) abort();
  }
}

#define REAL(ret, name, params) \
  static ret (*real) params; \
  if (!real) real = (ret (*) params)dlsym(RTLD_NEXT, #name); \
  check(#name)
#define WRAP(ret, name, params, args) \
  ret name params { REAL(ret, name, params); return real args; }

void tzset(void) { REAL(void, tzset, (void)); real(); }
WRAP(struct tm*, localtime, (const time_t* t), (t))
WRAP(struct tm*, localtime_r, (const time_t* t, struct tm* tm), (t, tm))
WRAP(struct tm*, gmtime, (const time_t* t), (t))
WRAP(struct tm*, gmtime_r, (const time_t* t, struct tm* tm), (t, tm))
WRAP(time_t, mktime, (struct tm* tm), (tm))
WRAP(time_t, timelocal, (struct tm* tm), (tm))
WRAP(time_t, timegm, (struct tm* tm), (tm))
WRAP(char*, ctime, (const time_t* t), (t))
WRAP(char*, ctime_r, (const time_t* t, char* b), (t, b))
WRAP(size_t, strftime, (char* s, size_t n, const char* f, const struct tm* tm), (s, n, f, tm))
WRAP(char*, strerror, (int e), (e))
WRAP(char*, setlocale, (int c, const char* l), (c, l))
WRAP(int, setenv, (const char* n, const char* v, int o), (n, v, o))
WRAP(int, unsetenv, (const char* n), (n))
WRAP(int, putenv, (char* s), (s))
"""

# Validations on both roads, from several threads at once, of a directory, a
# zip archive, an archive that the zip library refuses an entry of, and a
# feed with errors; with timing lines; then a save.
VALIDATIONS_EVERYWHERE = """
import asyncio, sys, threading, gtfs_orvel
feeds, report = sys.argv[2:], sys.argv[1]
threads = [threading.Thread(target=gtfs_orvel.validate, args=(f,)) for f in feeds]
for t in threads:
    t.start()
for t in threads:
    t.join()
async def main():
    calls = [gtfs_orvel.validate_async(f, on_progress=lambda info: None) for f in feeds]
    return await asyncio.wait_for(asyncio.gather(*calls), 120)
results = asyncio.run(main())
results[0].save_json(report)
results[0].save_html(report)
print(len(results))
"""


def with_refused_entry(source, target):
    """A zip archive of `source` plus an entry whose name is flagged as UTF-8
    but is not."""
    zip_directory(source, target)
    with zipfile.ZipFile(target, "a") as archive:
        archive.writestr("notes-\u00e9.txt", "x")
    data = target.read_bytes().replace("notes-\u00e9".encode(), b"notes-\xff\xfe")
    target.write_bytes(data)
    return target


def test_no_validation_thread_takes_a_lock_of_the_c_library_that_a_fork_copies(tmp_path):
    shim = compile_shim(OFF_LOCK_SHIM, tmp_path, "off_lock")
    feeds = [SAMPLE, zip_directory(SAMPLE, tmp_path / "sample.zip"),
             with_refused_entry(SAMPLE, tmp_path / "refused.zip"), FLAWED]
    done = subprocess.run([sys.executable, "-c", VALIDATIONS_EVERYWHERE,
                           str(tmp_path / "report.json"), *map(str, feeds)],
                          capture_output=True, text=True, timeout=300,
                          env={**ENV, "LD_PRELOAD": str(shim), "GTFS_PERF_DEBUG": "1"})
    off_lock = sorted({line for line in done.stderr.splitlines() if line.startswith("OFF-LOCK")})
    assert (done.returncode, done.stdout.split(), off_lock) == (0, [str(len(feeds))], [])


# ---- the threads validate() starts ----------------------------------------------------------

# Counts the threads started from the module's own code: every pthread_create
# whose start routine lies in the module (its C++ runtime is linked in, and
# starts threads through the C library), not the worker pool's, whose library
# starts its workers as it pleases, nor the interpreter's. The module is known
# by the load address of its own object, which the program hands over once it
# has imported the module (never by a file name: the interpreter's own code
# may be reported under a path that names the project).
MODULE_THREAD_START_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>

static void* module_base;
static int module_starts;

int module_thread_starts(void) { return __atomic_load_n(&module_starts, __ATOMIC_SEQ_CST); }

/* From now on, counts the starts in the object that holds `address`. */
int count_starts_in_object_of(void* address) {
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fbase) return 0;
  __atomic_store_n(&module_base, info.dli_fbase, __ATOMIC_SEQ_CST);
  return 1;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  if (!real) real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(
      RTLD_NEXT, "pthread_create");
  void* base = __atomic_load_n(&module_base, __ATOMIC_SEQ_CST);
  Dl_info info;
  if (base && dladdr((void*)start, &info) && info.dli_fbase == base) {
    __atomic_add_fetch(&module_starts, 1, __ATOMIC_SEQ_CST);
  }
  return real(thread, attr, start, arg);
}
"""

# `callers` threads each call validate() 30 times; prints how many threads the
# module started meanwhile.
REPEATED_CALLS = """
import ctypes, sys, threading, gtfs_orvel
shim = ctypes.CDLL(sys.argv[1])
initialiser = ctypes.CDLL(gtfs_orvel.__file__).PyInit_gtfs_orvel
if not shim.count_starts_in_object_of(ctypes.cast(initialiser, ctypes.c_void_p)):
    sys.exit("the module's object not found")
path, callers = sys.argv[2], int(sys.argv[3])
def calls():
    for _ in range(30):
        gtfs_orvel.validate(path)
threads = [threading.Thread(target=calls) for _ in range(callers)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(shim.module_thread_starts())
"""


@pytest.mark.parametrize("callers", sorted({1, min(4, os.cpu_count() or 1)}))
def test_validate_keeps_its_threads_from_call_to_call(tmp_path, callers):
    # One thread of the module's own per call in flight, kept for the next
    # calls: never more than there are callers, however many calls they make.
    shim = compile_shim(MODULE_THREAD_START_SHIM, tmp_path, "module_thread_starts")
    done = subprocess.run([sys.executable, "-c", REPEATED_CALLS, str(shim), str(SAMPLE),
                           str(callers)], capture_output=True, text=True, timeout=300,
                          env={**ENV, "LD_PRELOAD": str(shim)})
    assert (done.returncode, done.stderr) == (0, "")
    assert 1 <= int(done.stdout) <= callers


# ---- exit with asynchronous calls still running ---------------------------------------------


@pytest.fixture(scope="module")
def slow_feed(tmp_path_factory):
    """The sample feed with 150,000 more trips: its validation takes a while
    after its "validating" stage has been reported."""
    target = tmp_path_factory.mktemp("slow") / "feed"
    shutil.copytree(SAMPLE, target)
    stops = [line.split(",")[0] for line in (target / "stops.txt").read_text().splitlines()[1:]]
    trips = 150_000
    with open(target / "trips.txt", "a") as f:
        f.writelines(f"R1,WK,X{i},Harbour,0\n" for i in range(trips))
    with open(target / "stop_times.txt", "a") as f:
        for i in range(trips):
            f.writelines(f"X{i},08:{k:02}:00,08:{k:02}:30,{stop},{k + 1},1\n"
                         for k, stop in enumerate(stops))
    return target


# A call with a progress callback is still at work when the program ends (its
# awaiting task was cancelled, the validation goes on in its thread). The
# program wrote to a file it never closed, held by a global of __main__ (the
# callback's globals): the module lets go of the callback at exit, so the
# file is finalized, and flushed, as without the module. The same with an
# idle sub-interpreter left alive.
EXIT_WITH_A_CALLBACK_AT_WORK = """
import asyncio, sys, threading, gtfs_orvel
path, written, keep_interpreter = sys.argv[1], sys.argv[2], sys.argv[3] == "yes"
log = open(written, "w")
log.write("written before exit")
if keep_interpreter:
    import _xxsubinterpreters
    _xxsubinterpreters.create()
validating = threading.Event()
def on_progress(info):
    if info.stage == "validating":
        validating.set()
async def main():
    task = asyncio.ensure_future(gtfs_orvel.validate_async(path, on_progress=on_progress))
    while not validating.is_set():
        await asyncio.sleep(0.001)
    task.cancel()
asyncio.run(main())
"""


@pytest.mark.parametrize("keep_interpreter", ["no", "yes"])
def test_exit_with_a_call_at_work_finalizes_the_programs_objects(slow_feed, tmp_path,
                                                                keep_interpreter):
    written = tmp_path / "log.txt"
    assert run_child(EXIT_WITH_A_CALLBACK_AT_WORK, slow_feed, written, keep_interpreter,
                     timeout=120) == (0, [], "")
    assert written.read_text() == "written before exit"


# The outer call's progress callback makes a nested call and waits for it on a
# loop of its own when the program ends. The module's exit hook completes the
# nested call (cancelled), so that the callback returns; an exit handler that
# runs after the module's (registered before the first call) waits, bounded,
# for what the callback saw. The program then ends at once, without waiting
# for the validations still at work.
EXIT_WHILE_A_CALLBACK_WAITS = """
import asyncio, atexit, sys, threading, time, gtfs_orvel
small, slow = sys.argv[1], sys.argv[2]
seen = []
def after_the_module():
    deadline = time.monotonic() + 30
    while not seen and time.monotonic() < deadline:
        time.sleep(0.01)
    print(seen)
atexit.register(after_the_module)
waiting = threading.Event()
def on_progress(info):
    if info.stage != "validating":
        return
    async def nested():
        call = gtfs_orvel.validate_async(slow)
        waiting.set()
        return await call
    try:
        asyncio.run(nested())
        seen.append("completed")
    except ValueError as error:
        seen.append(f"{type(error).__name__}:{error}".replace(" ", "_"))
async def main():
    gtfs_orvel.validate_async(small, on_progress=on_progress)
    while not waiting.is_set():
        await asyncio.sleep(0.001)
asyncio.run(main())
"""


def test_exit_while_a_callback_waits_for_a_nested_call_completes_it_and_ends(slow_feed):
    status, out, err = run_child(EXIT_WHILE_A_CALLBACK_WAITS, SAMPLE, slow_feed, timeout=120)
    assert (status, err, len(out)) == (0, "", 1)
    assert re.fullmatch(r"\['ValueError:Task_join_error:_task_\d+_was_cancelled'\]", out[0])


# An exit handler registered before the module's first call runs after the
# module's own: a call it makes raises at once.
CALL_AFTER_THE_EXIT_HOOK = """
import asyncio, atexit, sys, gtfs_orvel
path = sys.argv[1]
def late():
    async def call():
        return await asyncio.wait_for(gtfs_orvel.validate_async(path), 30)
    try:
        asyncio.run(call())
        print("completed")
    except RuntimeError as error:
        print("RuntimeError:", error)
atexit.register(late)
async def first():
    return await gtfs_orvel.validate_async(path)
asyncio.run(first())
"""


def test_a_call_once_the_interpreter_is_shutting_down_raises_runtime_error():
    status, out, err = run_child(CALL_AFTER_THE_EXIT_HOOK, SAMPLE, timeout=120)
    assert (status, err, " ".join(out)) == (
        0, "", "RuntimeError: validate_async() cannot start a validation once the interpreter is "
        "shutting down; call validate()")
