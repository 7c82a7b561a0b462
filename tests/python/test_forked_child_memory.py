"""The memory of a forked child: every block is given back to the allocator it
came from, whatever its address, and a child that has validated holds about
what an unforked process holds.

mimalloc tells its own blocks from others by a map of its segments, and the
map of the mimalloc we link (2.0.9) covers addresses below 20 TiB only: asked
about a block above, it says the block is not its own. Blocks lie above 20 TiB
in two states of a process, each set up here in the child interpreter that
runs a scenario:
- "reserve": mimalloc reserves an arena at start-up, which the system maps
  near the top of the address space;
- "shim": a long-lived process, whose mimalloc has moved its address hint (a
  random start at 2 to 6 TiB, raised with every segment it maps) past 20 TiB.
  A preloaded library adds 18 TiB to every hint mmap is given in that range.
The scenarios run in a "plain" process too, whose blocks lie below 20 TiB:
there a child's exit must also leave alone the worker pool its parent used.
Every scenario runs in a fresh interpreter with a time bound, and every fork
made there is waited for with a deadline."""
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import ROOT, SAMPLE, compile_shim, shared_feeds, zip_directory
from test_async import WAIT_FOR_CHILD
from test_process_life import ENV


def run_child_in(extra_env, code, *args, timeout=120):
    """run_child of test_process_life, with more variables in the environment."""
    done = subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True,
                          text=True, env={**ENV, **extra_env}, timeout=timeout)
    return done.returncode, done.stdout.split(), done.stderr


# ---- the states that put mimalloc's blocks above 20 TiB -------------------------------------

# Adds 18 TiB to every address hint in [2 TiB, 30 TiB) that mmap is given
# without MAP_FIXED or MAP_FIXED_NOREPLACE: mimalloc's hints, which start at
# 2 to 6 TiB, then lie where those of a process that has mapped many segments
# end up. Mappings made without a hint (the interpreter's, the C library's)
# are left where the system puts them.
MMAP_HINT_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/types.h>

#define TIB ((uintptr_t)1 << 40)
#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  static void* (*real)(void*, size_t, int, int, int, off_t);
  if (!real) real = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
  uintptr_t hint = (uintptr_t)addr;
  if (hint >= 2 * TIB && hint < 30 * TIB && !(flags & (MAP_FIXED | MAP_FIXED_NOREPLACE)))
    addr = (void*)(hint + 18 * TIB);
  return real(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));
"""

# After a validation: whether a mapping starts between 20 and 64 TiB (where
# nothing but a moved hint puts one: mimalloc's own hints lie below, the
# program's heap and the libraries above), and whether one of 2 GiB or more
# is mapped (nothing but a reserved arena is that large).
WHERE_MIMALLOC_MAPS = """
import sys, gtfs_orvel
gtfs_orvel.validate(sys.argv[1])
spans = []
with open("/proc/self/maps") as maps:
    for line in maps:
        start, end = (int(x, 16) for x in line.split()[0].split("-"))
        spans.append((start, end))
print(any(20 << 40 <= start < 64 << 40 for start, _ in spans),
      any(end - start >= 2 << 30 for start, end in spans))
"""

# The state's environment and what WHERE_MIMALLOC_MAPS prints in it.
STATES = {
    "plain": (lambda shim: {}, ["False", "False"]),
    "shim": (lambda shim: {"LD_PRELOAD": str(shim)}, ["True", "False"]),
    "reserve": (lambda shim: {"MIMALLOC_RESERVE_OS_MEMORY": "2GiB"}, ["False", "True"]),
}


@pytest.fixture(scope="module")
def mmap_hint_shim(tmp_path_factory):
    return compile_shim(MMAP_HINT_SHIM, tmp_path_factory.mktemp("shim"), "mmap_hint")


@pytest.fixture(scope="module", params=sorted(STATES))
def state_env(request):
    """The environment of a state, checked to put mimalloc's memory where the
    state says: a scenario that passed only because its blocks lay below
    20 TiB would prove nothing."""
    environment, where = STATES[request.param]
    shim = request.getfixturevalue("mmap_hint_shim") if request.param == "shim" else None
    env = environment(shim)
    assert run_child_in(env, WHERE_MIMALLOC_MAPS, SAMPLE) == (0, where, "")
    return env


# ---- blocks of the parent dropped in a child ---------------------------------------------------

PRELUDE = """
import asyncio, os, sys, threading, time, gtfs_orvel
""" + WAIT_FOR_CHILD + """
path = sys.argv[1]
"""

# The child drops a result the parent kept, validates, and reports through its
# exit status whether it saw the parent's notices.
DROPS_A_KEPT_RESULT = PRELUDE + """
kept = gtfs_orvel.validate(path)
expected = kept.to_dict()["notices"]
pid = os.fork()
if pid == 0:
    status = 1
    try:
        del kept
        status = 0 if gtfs_orvel.validate(path).to_dict()["notices"] == expected else 2
    finally:
        os._exit(status)
print(wait_for_child(pid))
"""

# The child ends as a program does, finalizing __main__ and the result it
# holds.
EXITS_WITH_A_KEPT_RESULT = PRELUDE + """
kept = gtfs_orvel.validate(path)
pid = os.fork()
if pid == 0:
    sys.exit(0)
print(wait_for_child(pid))
"""

# The parent made an asynchronous call (its result not kept): the child's exit
# hook lets go of the list of calls it inherited.
EXITS_AFTER_VALIDATE_ASYNC = PRELUDE + """
async def call():
    return await asyncio.wait_for(gtfs_orvel.validate_async(path), 60)
asyncio.run(call())
pid = os.fork()
if pid == 0:
    sys.exit(0)
print(wait_for_child(pid))
"""

# A prefork server: the parent validates once and keeps the result, then forks
# eight workers; each validates from four threads, compares with the parent's
# notices and ends as a program does. SystemExit leaves a worker whatever
# happened in it, so that no worker goes on into the parent's loop.
PREFORK_WORKERS = PRELUDE + """
kept = gtfs_orvel.validate(path)
expected = kept.to_dict()["notices"]
workers = []
for _ in range(8):
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            seen = []
            def serve():
                seen.append(gtfs_orvel.validate(path).to_dict()["notices"])
            threads = [threading.Thread(target=serve) for _ in range(4)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(60)
            status = 0 if seen == [expected] * 4 else 2
        finally:
            sys.exit(status)
    workers.append(pid)
print(sorted({str(wait_for_child(pid)) for pid in workers}))
"""


@pytest.mark.parametrize("code, printed", [
    (DROPS_A_KEPT_RESULT, ["0"]),
    (EXITS_WITH_A_KEPT_RESULT, ["0"]),
    (EXITS_AFTER_VALIDATE_ASYNC, ["0"]),
    (PREFORK_WORKERS, ["['0']"]),
], ids=["del-kept-result", "exit-with-kept-result", "exit-after-validate-async",
        "prefork-workers-exit"])
def test_a_child_gives_the_parents_blocks_back_wherever_they_lie(state_env, code, printed):
    assert run_child_in(state_env, code, SAMPLE) == (0, printed, "")


# ---- the pool library's allocator in a child --------------------------------------------------

# Reports, on standard error, every call of the pool library's allocator made
# by the module in a forked child. The library's allocator has locks of its
# own, which a fork can copy while another thread holds them (a thread that
# starts or ends takes them): a child that calls it may wait for ever.
POOL_ALLOCATOR_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>
#include <unistd.h>

static int forked;
static void in_child(void) { forked = 1; }
__attribute__((constructor)) static void setup(void) { pthread_atfork(0, 0, in_child); }

// The module loads the library in a scope of its own, out of RTLD_NEXT's reach.
static void* library_function(const char* name) {
  return dlsym(dlopen("libtbb.so.12", RTLD_NOLOAD | RTLD_LAZY), name);
}

static void report(void) {
  const char line[] = "POOL-ALLOCATOR-IN-CHILD\n";
  if (forked && write(2, line, sizeof line - 1) < 0) _exit(99);
}

void* _ZN3tbb6detail2r115allocate_memoryEm(size_t size) {
  static void* (*real)(size_t);
  if (!real) real = (void* (*)(size_t))library_function("_ZN3tbb6detail2r115allocate_memoryEm");
  report();
  return real(size);
}

void _ZN3tbb6detail2r117deallocate_memoryEPv(void* p) {
  static void (*real)(void*);
  if (!real) real = (void (*)(void*))library_function("_ZN3tbb6detail2r117deallocate_memoryEPv");
  report();
  real(p);
}
"""

# The parent validates (on the pool), the child validates a directory and a
# zip archive (one thread there) and ends as a program does.
VALIDATES_IN_A_CHILD = PRELUDE + """
zipped = sys.argv[2]
gtfs_orvel.validate(path)
pid = os.fork()
if pid == 0:
    gtfs_orvel.validate(path)
    gtfs_orvel.validate(zipped)
    sys.exit(0)
print(wait_for_child(pid))
"""


def test_a_child_of_a_process_that_used_the_pool_never_calls_its_allocator(tmp_path):
    shim = compile_shim(POOL_ALLOCATOR_SHIM, tmp_path, "pool_allocator", "-lpthread")
    zipped = zip_directory(SAMPLE, tmp_path / "sample.zip")
    assert run_child_in({"LD_PRELOAD": str(shim)}, VALIDATES_IN_A_CHILD, SAMPLE,
                        zipped) == (0, ["0"], "")


# ---- what a child holds ----------------------------------------------------------------------

# The largest feed of the work below: vilnius-2015 with every trip six times.
SCALE = 6


@pytest.fixture(scope="module")
def scaled_feed(tmp_path_factory):
    source = next((f for f in shared_feeds() if f.name == "vilnius-2015.zip"), None)
    if source is None:
        pytest.skip("the shared feeds are not here")
    target = tmp_path_factory.mktemp("scaled") / f"vilnius-2015-x{SCALE}.zip"
    subprocess.run([sys.executable, str(ROOT / "scripts" / "scale_feed.py"), str(source),
                    str(SCALE), str(target)], check=True, capture_output=True, timeout=300)
    return target


# Runs the work of argv[2] in a child forked from this process ("forked") or in
# this process ("unforked"), then prints the exit status of the child (0 when
# unforked) and the figure of /proc/self/status that the work names, in KiB.
# The forking process has imported the module and done nothing else.
#   "runs": three rounds over the feeds, four threads each taking the next
#   feed in turn; the figure is the resident memory afterwards (VmRSS).
#   "peak": one validation of the last feed; the figure is the peak resident
#   memory (VmHWM).
HOLDS = """
import os, sys, threading, time, gtfs_orvel
""" + WAIT_FOR_CHILD + """
how, work, feeds = sys.argv[1], sys.argv[2], sys.argv[3:]

def figure(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])

def runs():
    for _ in range(3):
        queue = list(feeds)
        lock = threading.Lock()
        def take_and_validate():
            while True:
                with lock:
                    if not queue:
                        return
                    feed = queue.pop()
                gtfs_orvel.validate(feed)
        threads = [threading.Thread(target=take_and_validate) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(240)
    return figure("VmRSS")

def peak():
    gtfs_orvel.validate(feeds[-1])
    return figure("VmHWM")

measure = runs if work == "runs" else peak
if how == "unforked":
    print(0, measure())
else:
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.write(write, str(measure()).encode())
        finally:
            os._exit(0)
    os.close(write)
    status = wait_for_child(pid, 240)
    print(status, os.read(read, 100).decode() or "none")
"""


# The bound on the peak is loose (a quarter more than the unforked process's):
# a child allocates from the C library and the system instead of mimalloc, so
# its peak need not match closely. A child that kept what it freed (in the
# C library's per-thread arenas, below the top of a heap that only shrinks
# from the top) would peak a third higher at this feed's size, and hold
# several times as much after its runs.
@pytest.mark.parametrize("work, bound", [("runs", 2.0), ("peak", 1.25)],
                         ids=["resident-after-runs", "peak-of-one-validation"])
def test_a_forked_child_holds_about_what_an_unforked_process_holds(scaled_feed, work, bound):
    feeds = [*shared_feeds(), scaled_feed]

    def run(how):
        return run_child_in({}, HOLDS, how, work, *feeds, timeout=300)

    # The two are independent processes: run side by side.
    with ThreadPoolExecutor(max_workers=2) as pool:
        forked, unforked = pool.map(run, ["forked", "unforked"])
    assert (forked[0], forked[2], unforked[0], unforked[2]) == (0, "", 0, "")
    assert forked[1][0] == unforked[1][0] == "0"
    forked_kib, unforked_kib = int(forked[1][1]), int(unforked[1][1])
    print(f"{work}: forked child {forked_kib >> 10} MiB, unforked process "
          f"{unforked_kib >> 10} MiB ({forked_kib / unforked_kib:.2f}x)")
    assert forked_kib <= bound * unforked_kib, (work, forked_kib >> 10, unforked_kib >> 10)
