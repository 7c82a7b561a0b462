"""The notices of every shared real feed are those of the stored record.

A change meant to leave every result as it was (a faster loader, a smaller
record, another allocator setting) must pass this unchanged. A change of the
rules that alters the notices of a shared feed takes the record again, on
purpose: `.venv/bin/python scripts/notice_record.py digests
tests/fixtures/report/shared_feed_notices.json`.
"""
import json
import sys
from pathlib import Path

import pytest

from conftest import shared_feeds

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts"))
import notice_record  # noqa: E402

RECORD = json.loads((ROOT / "tests" / "fixtures" / "report" / "shared_feed_notices.json").read_text())
FEEDS = shared_feeds()


@pytest.mark.skipif(not FEEDS, reason="shared feeds not available")
def test_every_shared_feed_is_in_the_record():
    assert sorted(f.name for f in FEEDS) == sorted(RECORD)


@pytest.mark.skipif(not FEEDS, reason="shared feeds not available")
@pytest.mark.parametrize("feed", FEEDS, ids=[f.stem for f in FEEDS])
def test_notices_match_the_record(feed):
    got = notice_record.digest_of(notice_record.notices_of(feed))
    stored = RECORD[feed.name]
    # The counts per code first, as they tell what changed; then the digest
    # of the notices themselves and the summary.
    assert got["per_code"] == stored["per_code"]
    assert got["counts"] == stored["counts"]
    assert got["sha256"] == stored["sha256"]
