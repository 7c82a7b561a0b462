"""Records the notices of a set of feeds, and compares them with a record.

A change that must not alter any result (a faster loader, a smaller record)
is checked this way: record the notices before the change, compare after it,
with the same rules in place.

    .venv/bin/python scripts/notice_record.py record OUT.json [EXTRA.zip ...]
    .venv/bin/python scripts/notice_record.py compare OUT.json [EXTRA.zip ...]
    .venv/bin/python scripts/notice_record.py digests OUT.json

`digests` writes only the digests of the shared feeds: the record that
tests/python/test_notice_record.py compares every run with
(tests/fixtures/report/shared_feed_notices.json). Take it again, on purpose,
when a change of the rules changes the notices of a shared feed.

Every shared feed (../shared/feeds/*.zip) is validated, plus the extra feeds
given; each in a fresh process, with a fixed validation date and country
code, so that the record does not depend on the day it is taken. The record
keeps, per feed, the report's notices section and the summary's counts,
features, agencies and feed info; for
an extra feed (a large scaled one) only their SHA-256 digest and the number
of notices per code. `compare` prints the first differences and exits with 1
when any feed differs.

Run it against the module under test, e.g. `PYTHONPATH=build/pip/python`.
"""
import hashlib
import json
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DATE = "2026-06-01"
COUNTRY = "DE"

CHILD = """
import json, sys, gtfs_orvel
result = gtfs_orvel.validate(sys.argv[1], country_code=sys.argv[2], date=sys.argv[3])
report = json.loads(result.to_json())
summary = report["summary"]
out = {"notices": report["notices"],
       **{key: summary.get(key) for key in ("counts", "gtfsFeatures", "agencies", "feedInfo")}}
sys.stdout.write(json.dumps(out, sort_keys=True, ensure_ascii=False))
"""


def shared_feeds():
    for base in [ROOT, *ROOT.parents]:
        candidate = base / "shared" / "feeds"
        if candidate.is_dir():
            return sorted(candidate.glob("*.zip"))
    return []


def notices_of(feed):
    done = subprocess.run([sys.executable, "-c", CHILD, str(feed), COUNTRY, DATE],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{feed.name}: validation failed: {done.stderr.strip()[-2000:]}")
    return json.loads(done.stdout)


def digest_of(entry):
    text = json.dumps(entry, sort_keys=True, ensure_ascii=False)
    per_code = {group["code"]: group["totalNotices"] for group in entry["notices"]}
    return {"sha256": hashlib.sha256(text.encode()).hexdigest(), "per_code": per_code,
            "counts": entry["counts"]}


def take_record(extra):
    record = {}
    for feed in shared_feeds():
        record[feed.name] = notices_of(feed)
        print(f"{feed.name}: {sum(g['totalNotices'] for g in record[feed.name]['notices'])} "
              "notices", file=sys.stderr)
    for feed in extra:
        record[feed.name] = digest_of(notices_of(feed))
        print(f"{feed.name}: {record[feed.name]['sha256']}", file=sys.stderr)
    return record


def first_difference(old, new, path=""):
    if type(old) is not type(new):
        return f"{path}: {old!r} became {new!r}"
    if isinstance(old, dict):
        for key in sorted(set(old) | set(new)):
            if key not in old or key not in new:
                return f"{path}/{key}: only in the {'new' if key in new else 'old'} record"
            found = first_difference(old[key], new[key], f"{path}/{key}")
            if found:
                return found
        return None
    if isinstance(old, list):
        for i, (a, b) in enumerate(zip(old, new)):
            found = first_difference(a, b, f"{path}[{i}]")
            if found:
                return found
        if len(old) != len(new):
            return f"{path}: {len(old)} items became {len(new)}"
        return None
    return None if old == new else f"{path}: {old!r} became {new!r}"


def shared_feed_digests():
    return {feed.name: digest_of(notices_of(feed)) for feed in shared_feeds()}


def main(argv):
    if len(argv) < 3 or argv[1] not in ("record", "compare", "digests"):
        print(__doc__)
        return 2
    out = Path(argv[2])
    if argv[1] == "digests":
        digests = shared_feed_digests()
        out.write_text(json.dumps(digests, sort_keys=True, ensure_ascii=False, indent=1) + "\n")
        print(f"recorded the digests of {len(digests)} feeds in {out}")
        return 0
    extra = [Path(p) for p in argv[3:]]
    current = take_record(extra)
    if argv[1] == "record":
        out.write_text(json.dumps(current, sort_keys=True, ensure_ascii=False, indent=1))
        print(f"recorded {len(current)} feeds in {out}")
        return 0
    stored = json.loads(out.read_text())
    differing = 0
    for name in sorted(set(stored) | set(current)):
        found = first_difference(stored.get(name), current.get(name), name)
        if found:
            differing += 1
            print(f"DIFFERENT {found}")
        else:
            print(f"same      {name}")
    print(f"{differing} of {len(set(stored) | set(current))} feeds differ")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
