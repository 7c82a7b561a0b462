"""Every shared real feed validates end to end without an internal failure."""
import json

import pytest

import gtfs_orvel
from conftest import shared_feeds

INTERNAL_FAILURES = {"runtime_exception_in_loader_error", "runtime_exception_in_validator_error",
                     "thread_execution_error"}

FEEDS = shared_feeds()


@pytest.mark.skipif(not FEEDS, reason="shared feeds not available")
@pytest.mark.parametrize("feed", FEEDS, ids=[f.stem for f in FEEDS])
def test_real_feed_validates_without_internal_failure(feed):
    result = gtfs_orvel.validate(str(feed))
    codes = {n.code for n in result.notices}
    assert not codes & INTERNAL_FAILURES, [
        (n.code, n.context()) for n in result.notices if n.code in INTERNAL_FAILURES]
    report = json.loads(result.to_json())
    assert report["summary"]["validatorVersion"] == gtfs_orvel.version()
    assert sum(g["totalNotices"] for g in report["notices"]) == len(result.notices)
    assert result.error_count + result.warning_count + result.info_count == len(result.notices)


def test_all_fifteen_feeds_are_found():
    if not FEEDS:
        pytest.skip("shared feeds not available")
    assert len(FEEDS) == 15
