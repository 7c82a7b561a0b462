"""The module in sub-interpreters (`_xxsubinterpreters`): validate() works
there as in the main interpreter, validate_async() is refused there, and
forks of the process are sound whichever interpreter imported the module
first. Every scenario runs in a child interpreter with a time bound, so a hang
fails the test instead of stopping the suite."""
import pytest

from conftest import FLAWED, SAMPLE
from test_async import SAME_ON_BOTH_ROADS, WAIT_FOR_CHILD
from test_process_life import run_child

# The scenarios import the module themselves, where they need it first; a
# Python without sub-interpreters prints "skip".
PRELUDE = """
import asyncio, os, sys, threading, time
try:
    import _xxsubinterpreters as interpreters
except ImportError:
    print("skip")
    sys.exit()
path = sys.argv[1]
"""


def run_scenario(code, *args, timeout=180):
    status, out, err = run_child(PRELUDE + code, *args, timeout=timeout)
    if out == ["skip"]:
        pytest.skip("no sub-interpreters in this Python")
    return status, out, err


# In a sub-interpreter, validate_async() raises at once and validate() gives
# the main interpreter's result. The sub-interpreter can be destroyed right
# after, or left alive when the process exits; the main interpreter then
# validates on both roads.
REFUSED_IN_SUB = """
in_sub = f'''
import asyncio, gtfs_orvel
async def attempt():
    try:
        await gtfs_orvel.validate_async({path!r}, on_progress=print)
    except RuntimeError as e:
        return str(e)
    return "accepted"
with open({sys.argv[2]!r}, "a") as out:
    out.write(asyncio.run(attempt()) + "\\\\n")
    out.write(str(gtfs_orvel.validate({path!r}).error_count) + "\\\\n")
'''
destroy = sys.argv[3] == "destroy"
for _ in range(3):
    sub = interpreters.create()
    interpreters.run_string(sub, in_sub)
    if destroy:
        interpreters.destroy(sub)
import gtfs_orvel
async def errors():
    return (await asyncio.wait_for(gtfs_orvel.validate_async(path), 60)).error_count
print(asyncio.run(errors()), gtfs_orvel.validate(path).error_count)
"""


@pytest.mark.parametrize("end", ["destroy", "keep_alive"])
def test_validate_async_is_refused_in_a_sub_interpreter_and_validate_works(tmp_path, end):
    import gtfs_orvel

    log = tmp_path / "sub.txt"
    errors = str(gtfs_orvel.validate(str(FLAWED)).error_count)
    assert run_scenario(REFUSED_IN_SUB, FLAWED, log, end) == (0, [errors, errors], "")
    refusal = ("validate_async() runs in the main interpreter only; "
               "call validate() in a sub-interpreter")
    assert log.read_text().splitlines() == [refusal, errors] * 3


# The module is first imported, and validates, in a sub-interpreter, which is
# then destroyed (a child forked while a sub-interpreter exists hangs in
# Python 3.11 itself). Then the main thread forks, and the children validate
# on both roads:
# - "main_validates": the main interpreter imports the module and validates
#   on four threads while it forks (its fork hooks are its own, whatever the
#   sub-interpreter did);
# - "sub_validated": the main interpreter never uses the module, so no hook
#   of the module runs at the forks, while the worker pool has run; each
#   child imports the module and validates.
FORK_AFTER_FIRST_IMPORT_IN_SUB = WAIT_FOR_CHILD + SAME_ON_BOTH_ROADS + """
how, forks = sys.argv[2], int(sys.argv[3])
first = interpreters.create()
interpreters.run_string(first, f"import gtfs_orvel; gtfs_orvel.validate({path!r})")
interpreters.destroy(first)
stop = threading.Event()
threads = []
if how == "main_validates":
    import gtfs_orvel
    gtfs_orvel.validate(path)
    def loop():
        while not stop.is_set():
            gtfs_orvel.validate(path)
    threads = [threading.Thread(target=loop) for _ in range(4)]
for t in threads:
    t.start()
statuses = set()
for k in range(forks):
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            import gtfs_orvel
            status = 0 if same_on_both_roads(gtfs_orvel, path, expected_in_child) else 2
        finally:
            os._exit(status)
    statuses.add(wait_for_child(pid))
stop.set()
for t in threads:
    t.join(60)
print(sorted(map(str, statuses)), any(t.is_alive() for t in threads))
"""


@pytest.mark.parametrize("how", ["main_validates", "sub_validated"])
def test_forks_after_a_first_import_in_a_sub_interpreter_leave_children_sound(how):
    import gtfs_orvel

    expected = gtfs_orvel.validate(str(SAMPLE)).to_dict()["notices"]
    code = f"expected_in_child = {expected!r}\n" + FORK_AFTER_FIRST_IMPORT_IN_SUB
    assert run_scenario(code, SAMPLE, how, 30, timeout=300) == (
        0, ["['0']", "False"], "")
