"""Large feeds: validate() against the floor of merely decompressing the feed.

    .venv/bin/python bench/bench_large_feeds.py           # vilnius-2015 x1, x8, x20
    .venv/bin/python bench/bench_large_feeds.py FEED.zip  # that feed x1, x8, x20
    .venv/bin/python bench/bench_large_feeds.py --scales 1 4 --cores 2 --json out.json FEED.zip

The scaled feeds are built under bench/data/ with scripts/scale_feed.py when
missing: NAME-xF.zip, where every copy of a trip runs in a block of its own;
with --shared-blocks NAME-xF-shared-blocks.zip, where the copies keep their
block ids (the densest case for the block rules). Delete a scaled feed built
before the copies got their own block ids. For every feed, in one run, interleaved (round after round over the
feeds and the measures), each measure in a fresh process, median of the
rounds (3 by default):

- floor: every member decompressed and discarded (`unzip -p FEED`, or the
  zipfile module where unzip is missing);
- validate(): the call's wall time and the process's peak RSS;
- peers, when installed: pyarrow's and polars' CSV read of every .txt
  member, straight from the zip, with no checks at all.

Then the ratios (validate() / floor, peak RSS / uncompressed size) and, from
the smallest to the largest scale, the growth exponents of time and memory
(1.0: they grow as the feed does). `--cores N` pins every process to the
first N cores. A table is printed and the figures are written as JSON
(bench/data/large_feeds.json by default). Figures only: nothing passes or
fails.

Against the module on the path: the installed one, or a build
(`PYTHONPATH=build/pip/python .venv/bin/python bench/bench_large_feeds.py`).
"""
import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DATA = ROOT / "bench" / "data"

VALIDATE = """
import resource, sys, time, gtfs_orvel
start = time.perf_counter()
result = gtfs_orvel.validate(sys.argv[1])
wall = time.perf_counter() - start
rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(wall, rss, len(result.notices))
"""

FLOOR_PY = """
import sys, time, zipfile
start = time.perf_counter()
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        with z.open(info) as member:
            while member.read(1 << 20):
                pass
print(time.perf_counter() - start)
"""

PEERS = {
    "pyarrow": """
import io, sys, time, zipfile
import pyarrow.csv as csv
start = time.perf_counter()
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in z.namelist():
        if name.endswith(".txt"):
            csv.read_csv(io.BytesIO(z.read(name)))
print(time.perf_counter() - start)
""",
    "polars": """
import sys, time, zipfile
import polars as pl
start = time.perf_counter()
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in z.namelist():
        if name.endswith(".txt"):
            pl.read_csv(z.read(name), infer_schema=False, truncate_ragged_lines=True)
print(time.perf_counter() - start)
""",
}


def default_feed():
    for base in [ROOT, *ROOT.parents]:
        candidate = base / "shared" / "feeds" / "vilnius-2015.zip"
        if candidate.is_file():
            return candidate
    return None


def scaled(feed, factor, shared_blocks):
    if factor == 1:
        return feed
    suffix = "-shared-blocks" if shared_blocks else ""
    out = DATA / f"{feed.stem}-x{factor}{suffix}.zip"
    if not out.exists():
        DATA.mkdir(parents=True, exist_ok=True)
        print(f"building {out.name} ...", file=sys.stderr)
        tmp = out.with_suffix(".partial")
        extra = ["--shared-blocks"] if shared_blocks else []
        subprocess.run([sys.executable, str(ROOT / "scripts" / "scale_feed.py"), str(feed),
                        str(factor), str(tmp), *extra], check=True)
        tmp.rename(out)
    return out


def uncompressed_size(feed):
    with zipfile.ZipFile(feed) as z:
        return sum(info.file_size for info in z.infolist())


def peer_installed(name):
    return subprocess.run([sys.executable, "-c", f"import {name}"],
                          capture_output=True).returncode == 0


def run(cmd, pin):
    if pin:
        cmd = ["taskset", "-c", pin] + cmd
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd[:4])}...: {done.stderr.strip()[-500:]}")
    return done.stdout


def measure_floor(feed, pin):
    if shutil.which("unzip"):
        import time
        cmd = ["unzip", "-p", str(feed)]
        if pin:
            cmd = ["taskset", "-c", pin] + cmd
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start
    return float(run([sys.executable, "-c", FLOOR_PY, str(feed)], pin))


def median(values):
    return statistics.median(values) if values else None


def exponent(small, large, size_small, size_large):
    if not small or not large or size_large == size_small:
        return None
    return math.log(large / small) / math.log(size_large / size_small)


def fmt(value, unit=""):
    if value is None:
        return "-"
    return f"{value:.2f}{unit}"


def module_file():
    """The module file the measuring processes import: a build on PYTHONPATH, else
    the installed one."""
    out = subprocess.run([sys.executable, "-c", "import gtfs_orvel; print(gtfs_orvel.__file__)"],
                         capture_output=True, text=True)
    return out.stdout.strip() or f"not importable: {out.stderr.strip()[-200:]}"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("feed", nargs="?", help="source feed (zip); default vilnius-2015")
    parser.add_argument("--scales", type=int, nargs="+", default=[1, 8, 20])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cores", type=int, default=0, help="pin every process to N cores")
    parser.add_argument("--json", default=str(DATA / "large_feeds.json"))
    parser.add_argument("--no-peers", action="store_true", help="skip pyarrow and polars")
    parser.add_argument("--shared-blocks", action="store_true",
                        help="scaled copies keep their block ids (scale_feed.py --shared-blocks)")
    args = parser.parse_args(argv)

    source = Path(args.feed) if args.feed else default_feed()
    if source is None or not source.is_file():
        parser.error("no feed given and vilnius-2015.zip not found")
    pin = f"0-{args.cores - 1}" if args.cores > 0 else None
    feeds = [(factor, scaled(source, factor, args.shared_blocks)) for factor in args.scales]
    peers = [] if args.no_peers else [name for name in PEERS if peer_installed(name)]

    samples = {factor: {"floor": [], "validate": [], "rss": [], **{p: [] for p in peers}}
               for factor, _ in feeds}
    notices = {}
    for round_no in range(args.rounds):
        for factor, feed in feeds:
            s = samples[factor]
            s["floor"].append(measure_floor(feed, pin))
            wall, rss, count = run([sys.executable, "-c", VALIDATE, str(feed)], pin).split()
            s["validate"].append(float(wall))
            s["rss"].append(int(rss))
            notices[factor] = int(count)
            for peer in peers:
                s[peer].append(float(run([sys.executable, "-c", PEERS[peer], str(feed)], pin)))
            print(f"round {round_no + 1}: x{factor} done", file=sys.stderr)

    rows = []
    for factor, feed in feeds:
        s = samples[factor]
        size = uncompressed_size(feed)
        row = {
            "feed": feed.name,
            "scale": factor,
            "uncompressed_bytes": size,
            "floor_s": median(s["floor"]),
            "validate_s": median(s["validate"]),
            "peak_rss_bytes": median(s["rss"]),
            "notices": notices[factor],
            "samples": s,
        }
        row["time_ratio"] = row["validate_s"] / row["floor_s"]
        row["rss_ratio"] = row["peak_rss_bytes"] / size
        for peer in peers:
            row[f"{peer}_s"] = median(s[peer])
        rows.append(row)

    growth = None
    if len(rows) >= 2:
        a, b = rows[-2], rows[-1]
        growth = {
            "from": a["feed"], "to": b["feed"],
            "time_exponent": exponent(a["validate_s"], b["validate_s"],
                                      a["uncompressed_bytes"], b["uncompressed_bytes"]),
            "rss_exponent": exponent(a["peak_rss_bytes"], b["peak_rss_bytes"],
                                     a["uncompressed_bytes"], b["uncompressed_bytes"]),
        }

    print(f"module: {module_file()}")
    print(f"cores: {args.cores or os.cpu_count()}, rounds: {args.rounds}, "
          f"blocks: {'shared by the copies' if args.shared_blocks else 'one per copy'}, "
          f"load average before: {os.getloadavg()[0]:.1f}")
    header = ["feed", "uncompressed", "floor", "validate()", "ratio", "peak RSS", "RSS ratio"]
    header += [f"{p} read" for p in PEERS]
    print(" | ".join(header))
    for r in rows:
        cells = [r["feed"], f"{r['uncompressed_bytes'] / 1e6:.0f} MB", fmt(r["floor_s"], " s"),
                 fmt(r["validate_s"], " s"), fmt(r["time_ratio"], "x"),
                 f"{r['peak_rss_bytes'] / 1e6:.0f} MB", fmt(r["rss_ratio"], "x")]
        cells += [fmt(r.get(f"{p}_s"), " s") for p in PEERS]
        print(" | ".join(cells))
    if growth:
        print(f"growth {growth['from']} -> {growth['to']}: time exponent "
              f"{fmt(growth['time_exponent'])}, peak RSS exponent {fmt(growth['rss_exponent'])}")

    out = Path(args.json)
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(json.dumps({"cores": args.cores or os.cpu_count(), "rounds": args.rounds,
                               "shared_blocks": args.shared_blocks,
                               "feeds": rows, "growth": growth}, indent=1))
    print(f"figures written to {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
