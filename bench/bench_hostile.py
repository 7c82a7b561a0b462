"""Hostile inputs through the Python module; reports figures, never passes or
fails.

    PYTHONPATH=build/pip/python .venv/bin/python bench/bench_hostile.py [--scale F]

Each input is made in a temporary folder and validated in its own process,
under an address-space cap (--cap-gib, default 6) and a time limit
(--timeout, default 300 s), so that an input that would take the whole
machine stops with a note instead. Figures: wall time of validate(), peak
RSS when it returns and again once result.notices has been listed (as
Python objects), peak virtual memory (VmPeak), notices kept, and the
decompressed bytes of the members the run reads.

1. a tiny zip whose stop_times.txt header is 2^28 commas (2^28 empty column
   names, one notice each);
2. a small zip of 3.2 million duplicated agency rows;
3. a stop_times.txt header of one million distinct unknown columns;
4. locations.geojson with 100,000 unknown members;
5. locations.geojson with one polygon ring of 100,000 points;
6. 200 stops whose stop_name is 1 MiB of lower-case letters and a blank,
   quoted, each name another (three notices carry each name);
7. a stop_times.txt of 40 MiB whose header spells trip_id "tripid" (every
   row fails to read), streamed from a zip and read whole from a folder,
   beside the same table with a correct header;
8. a 40 MiB stop_times.txt with an invalid arrival time in every row;
9. a zip whose stop_times.txt of 1.5 KB declares 3 GiB unpacked, beside its
   honest twin (for these the peak virtual memory, VmPeak, counts too).
10. 60,000 and 150,000 empty entries in a folder, each also with one entry
    the archive library refuses (a name flagged as UTF-8 that is not).
11. 40 central directory entries (the 31 CSV files of a feed and 9 unknown
    names) that all point at one local header holding 2 GiB of blank lines
    behind a stop_times.txt header, each declaring 100 bytes, beside its
    honest twin (each declaring 2 GiB): at the default limits the run reads
    8 GiB before the total limit stops it, and both give the same notices
    (compare their digests). Building each takes about ten seconds.
12. an archive whose comment holds 2,000 end records, the k-th describing
    its directory from its k-th record on, the last record refused (a name
    flagged as UTF-8 that is not), beside its sound twin (the name made
    sound), each also opened by libzip alone (the libzip the module runs
    with, through ctypes).
13. a directory declaring 3 GB of a sparse file after its one record, which
    libzip refuses, beside its sound twin, each also opened by libzip alone.

--scale shrinks every count by a factor (0.1 for a quick look); the declared
size stays as it is.
"""
import argparse
import json
import math
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from pathlib import Path

CHILD = """
import hashlib, resource, sys, time
limit = int(sys.argv[2])
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
import gtfs_orvel


def status():
    # The peaks of this process's own memory: ru_maxrss would carry over the
    # parent's peak through fork and exec.
    with open("/proc/self/status") as lines:
        fields = dict(line.split(":", 1) for line in lines)
    return int(fields["VmHWM"].split()[0]) / 1024, int(fields["VmPeak"].split()[0]) / 1024


start = time.perf_counter()
try:
    result = gtfs_orvel.validate(sys.argv[1])
    wall = time.perf_counter() - start
    rss_mib, vm_mib = status()
    outcome = f"{len(result.notices)} notices kept, {result.error_count} errors, " \\
              f"{result.warning_count} warnings, {result.info_count} infos"
    # What the notices say, to compare runs that should agree.
    said = repr([(n.code, n.message) for n in result.notices]).encode()
    outcome += f", digest {hashlib.sha256(said).hexdigest()[:12]}"
    io = [n.message for n in result.notices if n.code == "i_o_error"]
    if io:
        outcome += f", i_o_error: {io[0][:100]}"
except BaseException as error:
    wall = time.perf_counter() - start
    rss_mib, vm_mib = status()
    outcome = f"failed: {type(error).__name__}: {str(error)[:80]}"
# Listing the notices makes Python objects of them: the peak with them.
listed_mib, _ = status()
print(f"{wall:.2f}|{rss_mib:.0f}|{listed_mib:.0f}|{vm_mib:.0f}|{outcome}")
"""

# The same figures for libzip alone opening the archive: the libzip the
# module is linked with (as the process maps it), through ctypes.
LIBZIP_CHILD = """
import ctypes, os, resource, sys, time
limit = int(sys.argv[2])
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
import gtfs_orvel

# The mapped file whose own name is libzip's (a folder on the way may be
# called anything, spaces included).
with open("/proc/self/maps") as maps:
    files = [fields[5] for fields in (line.rstrip("\n").split(maxsplit=5) for line in maps)
             if len(fields) == 6]
library = next(f for f in files if os.path.basename(f).startswith("libzip.so"))
zip_lib = ctypes.CDLL(library)
zip_lib.zip_open.restype = ctypes.c_void_p
zip_lib.zip_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
zip_lib.zip_get_num_entries.restype = ctypes.c_int64
zip_lib.zip_get_num_entries.argtypes = [ctypes.c_void_p, ctypes.c_uint]
zip_lib.zip_discard.argtypes = [ctypes.c_void_p]


def status():
    with open("/proc/self/status") as lines:
        fields = dict(line.split(":", 1) for line in lines)
    return int(fields["VmHWM"].split()[0]) / 1024, int(fields["VmPeak"].split()[0]) / 1024


code = ctypes.c_int(0)
start = time.perf_counter()
archive = zip_lib.zip_open(sys.argv[1].encode(), 16, ctypes.byref(code))  # ZIP_RDONLY
wall = time.perf_counter() - start
rss_mib, vm_mib = status()
if archive:
    outcome = f"{zip_lib.zip_get_num_entries(archive, 0)} entries ({library})"
    zip_lib.zip_discard(archive)
else:
    outcome = f"refused, libzip error {code.value} ({library})"
print(f"{wall:.2f}|{rss_mib:.0f}|{rss_mib:.0f}|{vm_mib:.0f}|{outcome}")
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


def letters(n):
    """n in lower-case letters, base 26."""
    out = ""
    while True:
        out = chr(97 + n % 26) + out
        n //= 26
        if n == 0:
            return out


def long_stop_names(path, rows):
    """Every name differs (a prefix of letters), so that no two rows share."""
    members = base_members()
    body = "a" * 2 ** 20
    members["stops.txt"] = STOPS + "".join(
        f'L{i},"{letters(i)}{body[len(letters(i)):]} ",50.2,14.2\n' for i in range(rows))
    return write_zip(path, members)


def stop_time_rows(size, header=None, arrival="08:00:00"):
    """A stop_times.txt of about `size` bytes over the trip T1 and stops S1, S2."""
    head = header or STOP_TIMES.split("\n")[0]
    rows = []
    total = len(head) + 1
    seq = 0
    while total < size:
        seq += 1
        row = f"T1,{arrival},08:00:00,S{1 + seq % 2},{seq}\n"
        rows.append(row)
        total += len(row)
    return head + "\n" + "".join(rows)


def misspelt_header(path, size, directory=False, header="tripid"):
    members = base_members()
    head = STOP_TIMES.split("\n")[0].replace("trip_id", header)
    members["stop_times.txt"] = stop_time_rows(size, head)
    if not directory:
        return write_zip(path, members)
    path.mkdir()
    for name, data in members.items():
        (path / name).write_text(data)
    return sum(len(d) for d in members.values())


def invalid_times(path, size):
    members = base_members()
    members["stop_times.txt"] = stop_time_rows(size, arrival="8h00")
    return write_zip(path, members)


def forge_declared_size(path, member, declared):
    """Rewrites the uncompressed size of `member` in the central directory
    and in its local header."""
    data = bytearray(path.read_bytes())
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(member)
    local = info.header_offset
    assert data[local:local + 4] == b"PK\x03\x04"
    data[local + 22:local + 26] = declared.to_bytes(4, "little")
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        name_len = int.from_bytes(data[at + 28:at + 30], "little")
        if data[at + 46:at + 46 + name_len] == member.encode():
            data[at + 24:at + 28] = declared.to_bytes(4, "little")
        at = data.find(b"PK\x01\x02", at + 4)
    path.write_bytes(bytes(data))


def declared_size(path, declared):
    members = base_members()
    members["stop_times.txt"] = stop_time_rows(1500)
    unpacked = write_zip(path, members)
    if declared:
        forge_declared_size(path, "stop_times.txt", declared)
    return unpacked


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


# The CSV files of a feed, in the order of its files.
CSV_FILES = [
    "agency.txt", "stops.txt", "routes.txt", "trips.txt", "stop_times.txt", "calendar.txt",
    "calendar_dates.txt", "fare_attributes.txt", "fare_rules.txt", "fare_media.txt",
    "fare_products.txt", "fare_leg_rules.txt", "fare_transfer_rules.txt",
    "fare_leg_join_rules.txt", "areas.txt", "stop_areas.txt", "timeframes.txt",
    "rider_categories.txt", "shapes.txt", "frequencies.txt", "transfers.txt",
    "location_groups.txt", "location_group_stops.txt", "booking_rules.txt", "networks.txt",
    "route_networks.txt", "feed_info.txt", "attributions.txt", "levels.txt", "pathways.txt",
    "translations.txt",
]


def header_fields(name, crc, packed, declared, method=0, flags=0):
    """What a local header and a central directory record share: version
    needed, flags, method, time, date, CRC, sizes, name length."""
    return struct.pack("<HHHHHIIIH", 20, flags, method, 0, 0x21, crc, packed, declared, len(name))


def local_header(fields, name):
    return b"PK\x03\x04" + fields + b"\0\0" + name


def central_record(fields, name, offset):
    """Made by, the fields, extra and comment lengths, disk, attributes, the
    local header's offset, the name."""
    return (b"PK\x01\x02" + struct.pack("<H", 0x0314) + fields +
            struct.pack("<HHHHII", 0, 0, 0, 0, 0, offset) + name)


def end_record(count, size, offset, comment=0):
    return b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, size, offset, comment)


# A name flagged as UTF-8 that is not, and its sound twin of the same length.
REFUSED_NAME = b"refused\xff.txt"
SOUND_NAME = b"refused_.txt"
UTF8_FLAG = 0x0800


def stored(out, name, data, flags=0):
    """Appends a stored entry's local header and data to `out`; its central
    directory record."""
    fields = header_fields(name, zlib.crc32(data), len(data), len(data), flags=flags)
    offset = len(out)
    out += local_header(fields, name) + data
    return central_record(fields, name, offset)


def with_sound_twin(make):
    """A case maker that writes the archive `make` builds, or (`sound`) the
    same archive with the refused name made sound."""
    def write(path, count, sound=False):
        data, unpacked = make(count)
        path.write_bytes(data.replace(REFUSED_NAME, SOUND_NAME) if sound else data)
        return unpacked
    return write


@with_sound_twin
def many_end_records(count):
    """The feed's members and `count` more entries, stored, the refused one
    last; an end record whose comment holds `count` end records, the k-th
    describing the directory from its k-th record on."""
    members = {name.encode(): data.encode() for name, data in base_members().items()}
    for k in range(count):
        members[f"extra/{k:060d}.txt".encode()] = b""
    members[REFUSED_NAME] = b"x"
    out = bytearray()
    records = [stored(out, name, data, UTF8_FLAG if name == REFUSED_NAME else 0)
               for name, data in members.items()]
    at = len(out)
    directory = b"".join(records)
    comment = bytearray()
    start = at
    for k in range(1, count + 1):
        start += len(records[k - 1])
        comment += end_record(len(records) - k, at + len(directory) - start, start)
    out += directory + end_record(len(records), len(directory), at, len(comment)) + comment
    return bytes(out), sum(len(d) for d in members.values())


def declared_directory(path, declared, sound=False):
    """One refused entry, its directory record, and an end record `declared`
    bytes after the directory's start that declares it that long and two
    records long, in a sparse file."""
    out = bytearray()
    record = stored(out, SOUND_NAME if sound else REFUSED_NAME, b"x", UTF8_FLAG)
    at = len(out)
    out += record
    with open(path, "wb") as f:
        f.write(out)
        f.seek(at + declared)
        f.write(end_record(2, declared, at))
    return 1


def shared_local_header(path, size, honest=False):
    """One local header (stop_times.txt) holding `size` bytes, a stop_times
    header and then blank lines, deflated; 40 central directory entries, the
    31 CSV files and 9 unknown names, all point at it, each declaring 100
    bytes, or (`honest`) `size`."""
    header = b"trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
    deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
    crc = zlib.crc32(header)
    packed = [deflater.compress(header)]
    chunk = b"\n" * (64 << 20)
    left = size - len(header)
    while left > 0:
        piece = chunk[:left] if left < len(chunk) else chunk
        crc = zlib.crc32(piece, crc)
        packed.append(deflater.compress(piece))
        left -= len(piece)
    packed.append(deflater.flush())
    data = b"".join(packed)
    declared = size if honest else 100

    def fields(name):
        return header_fields(name, crc, len(data), declared, method=8)

    local_name = b"stop_times.txt"
    out = bytearray(local_header(fields(local_name), local_name) + data)
    names = [n.encode() for n in CSV_FILES] + [f"extra_{i}.txt".encode() for i in range(9)]
    central = b"".join(central_record(fields(name), name, 0) for name in names)
    path.write_bytes(bytes(out + central + end_record(len(names), len(central), len(out))))
    return size * len(CSV_FILES)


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
        ("200 stop names of 1 MiB", long_stop_names, int(200 * s)),
        ("stop_times of 40 MiB, header tripid, zip (streamed)",
         misspelt_header, int(40 * 2 ** 20 * s)),
        ("stop_times of 40 MiB, header tripid, folder (read whole)",
         lambda p, n: misspelt_header(p, n, directory=True), int(40 * 2 ** 20 * s)),
        ("stop_times of 40 MiB, header trip_id, zip",
         lambda p, n: misspelt_header(p, n, header="trip_id"), int(40 * 2 ** 20 * s)),
        ("stop_times of 40 MiB, invalid time in every row", invalid_times,
         int(40 * 2 ** 20 * s)),
        ("stop_times of 1.5 KB declaring 3 GiB", declared_size, 3 * 2 ** 30),
        ("stop_times of 1.5 KB, honest size", declared_size, 0),
        ("60,000 empty entries in a zip folder", folder_entries, int(60_000 * s)),
        ("60,000 empty entries and a refused one", lambda p, n: folder_entries(p, n, True),
         int(60_000 * s)),
        ("150,000 empty entries in a zip folder", folder_entries, int(150_000 * s)),
        ("150,000 empty entries and a refused one", lambda p, n: folder_entries(p, n, True),
         int(150_000 * s)),
        ("40 entries sharing 2 GiB of blank lines, each declaring 100 bytes",
         shared_local_header, int(2 ** 31 * s)),
        ("40 entries sharing 2 GiB of blank lines, each declaring its size",
         lambda p, n: shared_local_header(p, n, honest=True), int(2 ** 31 * s)),
        ("2,000 end records in the comment, the last entry refused", many_end_records,
         int(2_000 * s), True),
        ("2,000 end records in the comment, sound twin",
         lambda p, n: many_end_records(p, n, sound=True), int(2_000 * s), True),
        ("a directory declaring 3 GB after one refused record", declared_directory,
         3_000_000_000, True),
        ("a directory declaring 3 GB after one record, sound twin",
         lambda p, n: declared_directory(p, n, sound=True), 3_000_000_000, True),
    ]
    cap = int(args.cap_gib * 2 ** 30)
    module = subprocess.run([sys.executable, "-c", "import gtfs_orvel; print(gtfs_orvel.__file__)"],
                            capture_output=True, text=True)
    print(f"module: {module.stdout.strip() or module.stderr.strip()[-200:]}", flush=True)
    with tempfile.TemporaryDirectory() as tmp:
        for i, (title, make, count, *with_libzip) in enumerate(cases):
            if args.only and args.only not in title:
                continue
            # A feed read from a directory says so in its title.
            directory = title.endswith("folder (read whole)")
            path = Path(tmp) / (f"case{i}" if directory else f"case{i}.zip")
            unpacked = make(path, count)
            packed = "folder" if path.is_dir() else f"zip {path.stat().st_size / 1024:.0f} KiB"
            if path.is_file() and path.stat().st_blocks * 512 < path.stat().st_size:
                packed += f" ({path.stat().st_blocks / 2:.0f} KiB on disk)"
            runs = [("validate()", CHILD)] + ([("libzip alone", LIBZIP_CHILD)] if with_libzip else [])
            for who, child in runs:
                try:
                    out = subprocess.run([sys.executable, "-c", child, str(path), str(cap)],
                                         capture_output=True, text=True, timeout=args.timeout)
                    line = out.stdout.strip() or f"ended with code {out.returncode}: " \
                                                 f"{out.stderr.strip()[-120:]}"
                except subprocess.TimeoutExpired:
                    line = f"stopped after {args.timeout:.0f} s"
                label = f"{title}, {who}" if with_libzip else title
                print(f"{label}: {packed}, {unpacked / 2 ** 20:.1f} MiB unpacked: time s|peak RSS "
                      f"MiB|with notices listed|VmPeak MiB|result = {line}", flush=True)
            if path.is_dir():
                shutil.rmtree(path)
            else:
                path.unlink()


if __name__ == "__main__":
    main()
