"""Benchmarks of the Python module; reports figures, never passes or fails.

    python3 bench/bench_python.py            # against the installed module
    PYTHONPATH=build/python python3 bench/bench_python.py

1. validate() on the largest shared feeds (and on feeds under bench/data/):
   wall time and peak RSS, each feed in its own process.
2. notices / errors() / to_dict() on a result with many notices.
3. validate_async against validate on the small sample feed.
"""
import asyncio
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


def bench_async_against_sync(runs=200):
    path = str(SAMPLE)
    sync_times = []
    for _ in range(runs):
        start = time.perf_counter()
        gtfs_orvel.validate(path)
        sync_times.append(time.perf_counter() - start)

    async def sequential():
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            await gtfs_orvel.validate_async(path)
            times.append(time.perf_counter() - start)
        return times

    async def concurrent():
        start = time.perf_counter()
        await asyncio.gather(*(gtfs_orvel.validate_async(path) for _ in range(runs)))
        return time.perf_counter() - start

    async_times = asyncio.run(sequential())
    together = asyncio.run(concurrent())
    print(f"small feed, {runs} runs (median per run)")
    print(f"  validate()                         {statistics.median(sync_times) * 1000:9.2f} ms")
    print(f"  await validate_async()             {statistics.median(async_times) * 1000:9.2f} ms")
    print(f"  {runs} validate_async() at once        {together * 1000:9.1f} ms in total")


if __name__ == "__main__":
    print(f"gtfs_orvel {gtfs_orvel.version()}")
    bench_large_feeds()
    bench_many_notices()
    bench_async_against_sync()
