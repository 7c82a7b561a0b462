"""Forks beside the fork hooks of other libraries, registered before or after
the module's (which are registered by the first validation): Python runs the
`before` hooks in the reverse order of registration and the `after` hooks in
order, so a hook registered earlier runs inside the module's own. Such a hook
may validate, or wait for a validation of another thread; the fork must
return in the parent and the child either way. Every case runs in a fresh
interpreter with a time bound, so a hang fails the test instead of stopping
the suite."""
import pytest

from conftest import SAMPLE
from test_async import WAIT_FOR_CHILD
from test_process_life import run_child

PRELUDE = """
import asyncio, os, sys, threading, time, gtfs_orvel
""" + WAIT_FOR_CHILD + """
path, road = sys.argv[1], sys.argv[2]

def notices():
    if road == "sync":
        return gtfs_orvel.validate(path).to_dict()["notices"]
    async def run():
        return await asyncio.wait_for(gtfs_orvel.validate_async(path), 60)
    return asyncio.run(run()).to_dict()["notices"]
"""

# A hook that validates, at one place of a fork, registered before the first
# validation ("first") or after it ("last"). The child reports through its
# exit status whether a hook that ran there saw the right notices, and
# validates once more on the road of the case.
HOOK_VALIDATES = PRELUDE + """
where, order = sys.argv[3], sys.argv[4]
seen = []
def hook():
    seen.append(notices())
if order == "first":
    os.register_at_fork(**{where: hook})
expected = gtfs_orvel.validate(path).to_dict()["notices"]
if order == "last":
    os.register_at_fork(**{where: hook})
pid = os.fork()
if pid == 0:
    status = 1
    try:
        right = seen == [expected] if where != "after_in_parent" else seen == []
        status = 0 if right and notices() == expected else 2
    finally:
        os._exit(status)
status = wait_for_child(pid)
print(status, seen == ([] if where == "after_in_child" else [expected]), notices() == expected)
"""


@pytest.mark.parametrize("order", ["first", "last"])
@pytest.mark.parametrize("road", ["sync", "async"])
@pytest.mark.parametrize("where", ["before", "after_in_parent", "after_in_child"])
def test_a_fork_hook_that_validates_lets_the_fork_return_on_both_sides(where, road, order):
    assert run_child(HOOK_VALIDATES, SAMPLE, road, where, order, timeout=150) == (
        0, ["0", "True", "True"], "")


# A lock made fork-safe the usual way: every hook of the lock is registered
# before the first validation, so its `before` hook runs after the module's
# and waits for the thread that validates while holding the lock.
LOCK_HELD_WHILE_VALIDATING = PRELUDE + """
lock = threading.Lock()
os.register_at_fork(before=lock.acquire, after_in_parent=lock.release,
                    after_in_child=lock.release)
expected = gtfs_orvel.validate(path).to_dict()["notices"]
stop = threading.Event()
wrong = []
def loop():
    while not stop.is_set():
        with lock:
            if notices() != expected:
                wrong.append(1)
        # threading.Lock is not fair: without a pause this thread would take
        # it straight back, and a fork would wait for many validations.
        time.sleep(0.001)
validating = threading.Thread(target=loop)
validating.start()
statuses = set()
for k in range(30):
    pid = os.fork()
    if pid == 0:
        os._exit(0)
    statuses.add(wait_for_child(pid))
stop.set()
validating.join(60)
print(sorted(map(str, statuses)), wrong, validating.is_alive())
"""


@pytest.mark.parametrize("road", ["sync", "async"])
def test_a_fork_safe_lock_held_around_validations_lets_forks_return(road):
    assert run_child(LOCK_HELD_WHILE_VALIDATING, SAMPLE, road, timeout=150) == (
        0, ["['0']", "[]", "False"], "")
