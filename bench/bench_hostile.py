"""Hostile inputs through the Python module; reports figures, never passes or
fails.

    PYTHONPATH=build/dev/python python3 bench/bench_hostile.py [--scale F]

Each input is made in a temporary folder and validated in its own process,
under an address-space cap (--cap-gib, default 6) and a time limit
(--timeout, default 300 s), so that an input that would take the whole
machine stops with a note instead. Figures: wall time, peak RSS, notices
kept, and the decompressed bytes of the members the run reads.

1. a tiny zip whose stop_times.txt header is 2^28 commas (2^28 empty column
   names, one notice each);
2. a small zip of 3.2 million duplicated agency rows;
3. a stop_times.txt header of one million distinct unknown columns;
4. locations.geojson with 100,000 unknown members;
5. locations.geojson with one polygon ring of 100,000 points;
6. to 9. 60,000 and 150,000 empty entries in a folder, each also with one
   entry the archive library refuses (a name flagged as UTF-8 that is not).

--scale shrinks every count by a factor (0.1 for a quick look).
"""
import argparse
import json
import math
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

CHILD = """
import resource, sys, time
limit = int(sys.argv[2])
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
import gtfs_orvel
start = time.perf_counter()
try:
    result = gtfs_orvel.validate(sys.argv[1])
    outcome = f"{len(result.notices)} notices kept, {result.error_count} errors, " \\
              f"{result.warning_count} warnings, {result.info_count} infos"
except BaseException as error:
    outcome = f"failed: {type(error).__name__}: {str(error)[:80]}"
wall = time.perf_counter() - start
# The peak of this process's own memory: ru_maxrss would carry over the
# parent's peak through fork and exec.
with open("/proc/self/status") as status:
    hwm_kib = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
rss_mib = hwm_kib / 1024
print(f"{wall:.2f}|{rss_mib:.0f}|{outcome}")
"""

AGENCY = "agency_id,agency_name,agency_url,agency_timezone\n"
STOPS = "stop_id,stop_name,stop_lat,stop_lon\nS1,One,50.0,14.0\nS2,Two,50.1,14.1\n"
ROUTES = "route_id,agency_id,route_short_name,route_type\nR1,A,1,3\n"
TRIPS = "route_id,service_id,trip_id\nR1,WK,T1\n"
STOP_TIMES = ("trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
              "T1,08:00:00,08:00:00,S1,1\nT1,08:10:00,08:10:00,S2,2\n")
CALENDAR = ("service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,"
            "start_date,end_date\nWK,1,1,1,1,1,0,0,20240101,20251231\n")


def base_members():
    return {
        "agency.txt": AGENCY + "A,Agency,https://example.com,Europe/Prague\n",
        "stops.txt": STOPS,
        "routes.txt": ROUTES,
        "trips.txt": TRIPS,
        "stop_times.txt": STOP_TIMES,
        "calendar.txt": CALENDAR,
    }


def write_zip(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in members.items():
            z.writestr(name, data)
    return sum(len(d.encode() if isinstance(d, str) else d) for d in members.values())


def comma_header(path, commas):
    members = base_members()
    members["stop_times.txt"] = "," * commas + "\n"
    return write_zip(path, members)


def duplicated_agencies(path, rows):
    members = base_members()
    members["agency.txt"] = AGENCY + "A,Agency,https://example.com,Europe/Prague\n" * rows
    return write_zip(path, members)


def wide_header(path, columns):
    members = base_members()
    header = ",".join(f"extra_column_{i}" for i in range(columns))
    members["stop_times.txt"] = (STOP_TIMES.rstrip("\n").split("\n")[0] + "," + header + "\n")
    return write_zip(path, members)


def geojson_members(path, document):
    members = base_members()
    members["locations.geojson"] = json.dumps(document)
    return write_zip(path, members)


def unknown_members(path, count):
    doc = {"type": "FeatureCollection", "features": []}
    for i in range(count):
        doc[f"unknown_{i}"] = i
    return geojson_members(path, doc)


def long_ring(path, points):
    ring = []
    for k in range(points):
        angle = 2 * math.pi * k / points
        ring.append([14.0 + 0.1 * math.cos(angle), 50.0 + 0.1 * math.sin(angle)])
    ring.append(ring[0])
    doc = {"type": "FeatureCollection", "features": [{
        "type": "Feature", "id": "zone", "properties": {},
        "geometry": {"type": "Polygon", "coordinates": [ring]}}]}
    return geojson_members(path, doc)


def folder_entries(path, count, refused=False):
    members = base_members()
    for i in range(count):
        members[f"extra/e{i}.txt"] = ""
    if refused:
        members["refused_X.txt"] = "x"
    unpacked = write_zip(path, members)
    if refused:
        # The UTF-8 flag on a name that is no UTF-8, in both headers: the
        # name stands 30 bytes into its local header and 46 into its central
        # directory record, the flags 6 and 8 bytes in.
        data = bytearray(path.read_bytes())
        name = b"refused_X.txt"
        local = data.find(name)
        central = data.rfind(name)
        data[local - 30 + 7] |= 0x08
        data[central - 46 + 9] |= 0x08
        data[local + 8] = data[central + 8] = 0xFF
        path.write_bytes(bytes(data))
    return unpacked


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--cap-gib", type=float, default=6.0)
    parser.add_argument("--timeout", type=float, default=300.0)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    s = args.scale
    cases = [
        ("header of 2^28 commas", comma_header, int(2 ** 28 * s)),
        ("3.2 million duplicated agency rows", duplicated_agencies, int(3_200_000 * s)),
        ("header of one million columns", wide_header, int(1_000_000 * s)),
        ("geojson with 100,000 unknown members", unknown_members, int(100_000 * s)),
        ("geojson ring of 100,000 points", long_ring, int(100_000 * s)),
        ("60,000 empty entries in a folder", folder_entries, int(60_000 * s)),
        ("60,000 empty entries and a refused one", lambda p, n: folder_entries(p, n, True),
         int(60_000 * s)),
        ("150,000 empty entries in a folder", folder_entries, int(150_000 * s)),
        ("150,000 empty entries and a refused one", lambda p, n: folder_entries(p, n, True),
         int(150_000 * s)),
    ]
    cap = int(args.cap_gib * 2 ** 30)
    with tempfile.TemporaryDirectory() as tmp:
        for i, (title, make, count) in enumerate(cases):
            if args.only and args.only not in title:
                continue
            path = Path(tmp) / f"case{i}.zip"
            unpacked = make(path, count)
            size_kib = path.stat().st_size / 1024
            try:
                out = subprocess.run([sys.executable, "-c", CHILD, str(path), str(cap)],
                                     capture_output=True, text=True, timeout=args.timeout)
                line = out.stdout.strip() or f"ended with code {out.returncode}: " \
                                             f"{out.stderr.strip()[-120:]}"
            except subprocess.TimeoutExpired:
                line = f"stopped after {args.timeout:.0f} s"
            print(f"{title}: zip {size_kib:.0f} KiB, {unpacked / 2 ** 20:.1f} MiB unpacked: "
                  f"time s|peak RSS MiB|result = {line}", flush=True)
            path.unlink()


if __name__ == "__main__":
    main()
