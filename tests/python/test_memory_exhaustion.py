"""Running out of memory during a validation is an internal failure that is
reported (as a notice, or as the module's panic exception), never an abort
of the host process."""
import subprocess
import sys

import pytest

from conftest import shared_feeds_dir

SCRIPT = r"""
import resource, sys
import gtfs_orvel
limit = int(sys.argv[2]) << 20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    result = gtfs_orvel.validate(sys.argv[1])
    print("result", [n.code for n in result.notices][:3])
except BaseException as e:
    print("raised", type(e).__name__)
"""


@pytest.mark.parametrize("limit_mib", [300, 450, 600])
def test_validation_under_an_address_space_limit_never_aborts(limit_mib):
    feeds = shared_feeds_dir()
    if feeds is None:
        pytest.skip("shared feeds not available")
    feed = feeds / "metro-north.zip"
    done = subprocess.run(
        [sys.executable, "-c", SCRIPT, str(feed), str(limit_mib)],
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.startswith(("result", "raised")), done.stdout
