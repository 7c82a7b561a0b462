"""What one call costs on small feeds; reports figures, never passes or fails.

    .venv/bin/python bench/bench_per_call.py [--calls N] [--rounds R]
        [--python OTHER/bin/python ...] [FEED ...]

For each feed (by default the shared feeds gtfskit-sample, morris-dar-flex
and detroit-people-mover, else the bundled sample feed), a fresh process
makes a few warm-up calls, then N calls of validate() one after another, N
awaited calls of validate_async() one after another, and N calls of
validate_async() awaited all at once, and reports the median and 90th
percentile of a call on each road (and the whole batch's time at once).

--python names further interpreters, each with a build of the module
installed: the builds are measured interleaved (every round runs every feed
with every interpreter in turn, starting with another one each round), and
the table gives each one's median over the rounds with its ratio to the
first interpreter's. The first interpreter is the one running this script
unless --python names it first. On a machine whose speed drifts (a virtual
one, say), more rounds give steadier ratios.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "tests" / "fixtures" / "sample"
DEFAULT_FEEDS = ["gtfskit-sample", "morris-dar-flex", "detroit-people-mover"]

CHILD = r"""
import asyncio, json, statistics, sys, time
import gtfs_orvel
path, calls = sys.argv[1], int(sys.argv[2])

def figures(times):
    times = sorted(times)
    return {"median": statistics.median(times), "p90": times[int(0.9 * (len(times) - 1))]}

for _ in range(10):
    gtfs_orvel.validate(path)
sync = []
for _ in range(calls):
    start = time.perf_counter()
    gtfs_orvel.validate(path)
    sync.append(time.perf_counter() - start)

async def one_after_another():
    for _ in range(10):
        await gtfs_orvel.validate_async(path)
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        await gtfs_orvel.validate_async(path)
        times.append(time.perf_counter() - start)
    return times

async def all_at_once():
    start = time.perf_counter()
    await asyncio.gather(*(gtfs_orvel.validate_async(path) for _ in range(calls)))
    return time.perf_counter() - start

awaited = asyncio.run(one_after_another())
together = asyncio.run(all_at_once())
print(json.dumps({"version": gtfs_orvel.version(), "file": gtfs_orvel.__file__,
                  "validate": figures(sync), "validate_async": figures(awaited),
                  "at_once": together}))
"""


def shared_feeds_dir():
    for base in [ROOT, *ROOT.parents]:
        candidate = base / "shared" / "feeds"
        if candidate.is_dir():
            return candidate
    return None


def default_feeds():
    directory = shared_feeds_dir()
    feeds = [directory / f"{name}.zip" for name in DEFAULT_FEEDS] if directory else []
    feeds = [feed for feed in feeds if feed.is_file()]
    return feeds or [SAMPLE]


def measure(python, feed, calls, workdir):
    done = subprocess.run([python, "-c", CHILD, str(feed), str(calls)], capture_output=True,
                          text=True, cwd=workdir)
    if done.returncode != 0:
        raise SystemExit(f"{python} on {feed}: exit {done.returncode}\n{done.stderr}")
    return json.loads(done.stdout.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("feeds", nargs="*", type=Path)
    parser.add_argument("--calls", type=int, default=300, help="calls per road (default 300)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds (default 3)")
    parser.add_argument("--python", action="append", default=[],
                        help="another interpreter with a build of the module installed")
    args = parser.parse_args()
    feeds = args.feeds or default_feeds()
    # Compared without resolving links: a virtual environment's interpreter
    # links to the same binary as another's.
    pythons = [os.path.abspath(p) for p in args.python]
    if not pythons or pythons[0] != os.path.abspath(sys.executable):
        pythons.insert(0, os.path.abspath(sys.executable))

    runs = {(feed, python): [] for feed in feeds for python in pythons}
    with tempfile.TemporaryDirectory() as workdir:
        for round_number in range(args.rounds):
            # Each round starts with another build, so that none always
            # follows the same one.
            order = pythons[round_number % len(pythons):] + pythons[:round_number % len(pythons)]
            for feed in feeds:
                for python in order:
                    runs[feed, python].append(measure(python, feed, args.calls, workdir))
            print(f"round {round_number + 1} of {args.rounds} done", file=sys.stderr)

    for index, python in enumerate(pythons):
        first = runs[feeds[0], python][0]
        print(f"[{index}] {python}: gtfs_orvel {first['version']} ({first['file']})")
    print(f"{args.calls} calls per road, median over {args.rounds} rounds of each round's figure")
    print(f"{'feed':<24} {'build':>5} {'validate() ms':>14} {'p90':>7} {'ratio':>6} "
          f"{'await validate_async() ms':>26} {'p90':>7} {'ratio':>6} {'all at once s':>14}")
    for feed in feeds:
        base = None
        for index, python in enumerate(pythons):
            rounds = runs[feed, python]
            row = {road: {key: statistics.median(r[road][key] for r in rounds)
                          for key in ("median", "p90")}
                   for road in ("validate", "validate_async")}
            at_once = statistics.median(r["at_once"] for r in rounds)
            base = base or row
            ratio = {road: row[road]["median"] / base[road]["median"] for road in row}
            name = feed.stem if feed.suffix == ".zip" else feed.name
            print(f"{name:<24} {index:>5} {row['validate']['median'] * 1e3:>14.3f} "
                  f"{row['validate']['p90'] * 1e3:>7.3f} {ratio['validate']:>6.2f} "
                  f"{row['validate_async']['median'] * 1e3:>26.3f} "
                  f"{row['validate_async']['p90'] * 1e3:>7.3f} {ratio['validate_async']:>6.2f} "
                  f"{at_once:>14.3f}")


if __name__ == "__main__":
    main()
