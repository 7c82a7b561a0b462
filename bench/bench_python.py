"""Benchmarks of the Python module; reports figures, never passes or fails.

    .venv/bin/python bench/bench_python.py [SECTION ...]  # against the installed module
    PYTHONPATH=build/pip/python .venv/bin/python bench/bench_python.py

Sections (all of them when none is named):

- large: validate() on the largest shared feeds (and on feeds under
  bench/data/): wall time and peak RSS, each feed in its own process.
- reads: reading a result's notices, in fresh processes, on vilnius-2015 and
  on vilnius-2015 x8 (bench/data/vilnius-2015-x8.zip, made by
  scripts/scale_feed.py when missing): the first and a second
  len(result.notices), code and message of every notice, errors(), by_code()
  and context() of every notice, each against validate(); and 1,000 indexed
  reads result.notices[i] on vilnius-2015.
- many: notices / errors() / to_dict() on a result with many notices.

What one call of validate() and validate_async() costs on small feeds is
bench_per_call.py's.
"""
import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import gtfs_orvel

ROOT = Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "tests" / "fixtures" / "sample"


def shared_feeds():
    for base in [ROOT, *ROOT.parents]:
        candidate = base / "shared" / "feeds"
        if candidate.is_dir():
            return sorted(candidate.glob("*.zip"), key=lambda p: p.stat().st_size, reverse=True)
    return []


CHILD = """
import resource, sys, time, gtfs_orvel
start = time.perf_counter()
result = gtfs_orvel.validate(sys.argv[1])
wall = time.perf_counter() - start
rss_mib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"{wall:.3f} {result.validation_time_seconds:.3f} {rss_mib:.1f} {len(result.notices)}")
"""


def bench_large_feeds():
    feeds = shared_feeds()[:3] + sorted((ROOT / "bench" / "data").glob("*.zip"))
    if not feeds:
        print("validate(): no feeds found")
        return
    print("validate() on large feeds")
    print(f"  {'feed':<28} {'wall s':>8} {'core s':>8} {'peak RSS MiB':>13} {'notices':>9}")
    for feed in feeds:
        done = subprocess.run([sys.executable, "-c", CHILD, str(feed)], capture_output=True,
                              text=True, env=None)
        if done.returncode != 0:
            print(f"  {feed.name:<28} failed: {done.stderr.strip()[:200]}")
            continue
        wall, core, rss, notices = done.stdout.split()
        print(f"  {feed.name:<28} {wall:>8} {core:>8} {rss:>13} {notices:>9}")


READS = """
import collections, json, sys, time, gtfs_orvel
path, indexed = sys.argv[1], int(sys.argv[2])


def clock(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def touch_code_and_message():
    for n in result.notices:
        n.code
        n.message


out = {}
start = time.perf_counter()
result = gtfs_orvel.validate(path)
out["validate"] = time.perf_counter() - start
out["len_first"] = clock(lambda: len(result.notices))
out["len_second"] = clock(lambda: len(result.notices))
out["code_message"] = clock(touch_code_and_message)
out["errors"] = clock(result.errors)
code = collections.Counter(n.code for n in result.notices).most_common(1)[0][0]
out["by_code"] = clock(lambda: result.by_code(code))
out["context"] = clock(lambda: [n.context() for n in result.notices])
if indexed:
    out["indexed"] = clock(lambda: [result.notices[i] for i in range(indexed)])
out["notices"] = len(result.notices)
out["code"] = code
print(json.dumps(out))
"""

READ_LABELS = [
    ("len_first", "len(result.notices), first"),
    ("len_second", "len(result.notices), second"),
    ("code_message", "code and message of every notice"),
    ("errors", "errors()"),
    ("by_code", "by_code() of the most frequent code"),
    ("context", "context() of every notice"),
]


def scaled_vilnius(factor, shared_blocks=False):
    """bench/data/vilnius-2015-x{factor}[-shared-blocks].zip, made from the shared feed when
    missing; None when the shared feed is not there."""
    source = next((f for f in shared_feeds() if f.name == "vilnius-2015.zip"), None)
    suffix = "-shared-blocks" if shared_blocks else ""
    target = ROOT / "bench" / "data" / f"vilnius-2015-x{factor}{suffix}.zip"
    if not target.exists() and source is not None:
        target.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([sys.executable, str(ROOT / "scripts" / "scale_feed.py"),
                        *(["--shared-blocks"] if shared_blocks else []), str(source),
                        str(factor), str(target)], check=True, stdout=subprocess.DEVNULL)
    return target if target.exists() else None


def bench_notice_reads(rounds=3, indexed=1000):
    source = next((f for f in shared_feeds() if f.name == "vilnius-2015.zip"), None)
    if source is None:
        print("notice reads: vilnius-2015 not found")
        return
    # The copies with shared blocks carry three times the notices (the block
    # rule's notices grow with the square of the factor).
    feeds = [(source, indexed), (scaled_vilnius(8), 0), (scaled_vilnius(8, True), 0)]
    print(f"notice reads (each round a fresh process; median of {rounds} rounds)")
    for feed, reads in feeds:
        if feed is None:
            continue
        runs = []
        for _ in range(rounds):
            done = subprocess.run([sys.executable, "-c", READS, str(feed), str(reads)],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                print(f"  {feed.name}: failed: {done.stderr.strip()[-300:]}")
                break
            runs.append(json.loads(done.stdout))
        if len(runs) < rounds:
            continue

        def median(key):
            return statistics.median(run[key] for run in runs)

        validate = median("validate")
        print(f"  {feed.name}: {runs[0]['notices']:,} notices, validate() {validate:.3f} s; "
              f"most frequent code {runs[0]['code']}")
        for key, label in READ_LABELS:
            print(f"    {label:<38} {median(key) * 1000:9.1f} ms  "
                  f"{median(key) / validate:6.3f} of validate()")
        if reads:
            label = f"{reads:,} reads result.notices[i]"
            print(f"    {label:<38} {median('indexed') * 1000:9.1f} ms")


def many_notices_feed(directory: Path, rows: int) -> Path:
    feed = directory / "many_notices"
    shutil.copytree(SAMPLE, feed)
    with open(feed / "stops.txt", "w") as stops:
        stops.write("stop_id,stop_name,stop_lat,stop_lon,location_type,parent_station\n")
        stops.write("A,A,52.5,13.4,0,\nB,B,52.5,13.4,0,\nC,C,52.5,13.4,0,\n")
        for i in range(rows):
            stops.write(f"X{i},Stop {i},north,13.4,0,\n")
    return feed


def timed(label, function, repeat=3):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        value = function()
        times.append(time.perf_counter() - start)
    print(f"  {label:<34} best {min(times) * 1000:9.1f} ms")
    return value


def bench_many_notices():
    with tempfile.TemporaryDirectory() as tmp:
        feed = many_notices_feed(Path(tmp), 200_000)
        result = timed("validate()", lambda: gtfs_orvel.validate(str(feed)), repeat=1)
    print(f"result with {len(result.notices)} notices")
    timed("notices", lambda: result.notices)
    timed("errors()", lambda: result.errors())
    timed("by_code('invalid_float')", lambda: result.by_code("invalid_float"))
    timed("to_json()", lambda: result.to_json())
    timed("to_dict()", lambda: result.to_dict())
    timed("context() of every notice", lambda: [n.context() for n in result.notices], repeat=1)


SECTIONS = {
    "large": bench_large_feeds,
    "reads": bench_notice_reads,
    "many": bench_many_notices,
}

if __name__ == "__main__":
    chosen = sys.argv[1:] or list(SECTIONS)
    unknown = [name for name in chosen if name not in SECTIONS]
    if unknown:
        raise SystemExit(f"unknown section(s) {', '.join(unknown)}; "
                         f"choose from {', '.join(SECTIONS)}")
    print(f"gtfs_orvel {gtfs_orvel.version()}")
    for name in chosen:
        SECTIONS[name]()
