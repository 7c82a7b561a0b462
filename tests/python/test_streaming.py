"""Large zip members (32 MiB and more) are streamed: the same feed as a zip and
as a folder gives the same notices, and a damaged or overlong streamed member
ends the run with "i_o_error". The members are generated here, never committed."""

import zipfile

import pytest

import gtfs_orvel

STREAMED = 1 << 25  # members declared at this size or more are streamed
BATCH = 65536

SMALL_FILES = {
    "agency.txt": "agency_id,agency_name,agency_url,agency_timezone\nA,Agency,https://example.com,Europe/Vilnius\n",
    "routes.txt": "route_id,agency_id,route_short_name,route_type\nR0,A,1,3\nR1,A,2,3\n",
    "calendar.txt": "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
    "SV,1,1,1,1,1,1,1,20260101,20261231\n",
    "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n"
    + "".join(f"S{i},Stop {i},54.{i:04d},25.{i:04d}\n" for i in range(100)),
}


def padding(i):
    """A value of a column the records do not keep; every 7th one is quoted and
    holds a comma and a line break. The lengths vary, so such values straddle
    the edges of the readers' buffers."""
    pad = "p" * (180 + (i * 37) % 300)
    if i % 7 == 0:
        return '"' + pad[:60] + ",\n" + pad[60:] + '"'
    return pad


def line_end(i):
    if i % 11 == 0:
        return "\r\n"
    if i % 13 == 0:
        return "\r"
    if i % 17 == 0:
        return "\n\n"  # a blank line
    return "\n"


def stop_times_member(min_bytes):
    """Field-check findings in the first batch, at the batch boundary and in the
    last partial batch; padded quoted values, short and long rows, an invalid
    UTF-8 byte."""
    parts = [b"\xef\xbb\xbftrip_id,arrival_time,departure_time,stop_id,stop_sequence,padding\n"]
    size = len(parts[0])
    findings = {3, BATCH + 1, BATCH + 2}
    i = 0
    while size < min_bytes:
        row = i + 2
        arrival = "8:0x:00" if row in findings else "08:00:00"
        if size + 2000 > min_bytes:
            arrival = "25:61:00"  # the last rows
        trip = f"T{i // 40}"
        if i % 1000 == 500:
            line = f'{trip},{arrival},08:00:00," S{i % 100} ",{i},{padding(i)}'
        elif i % 1000 == 600:
            line = f"{trip},{arrival}"  # short row
        elif i % 1000 == 700:
            line = f"{trip},{arrival},08:00:00,S{i % 100},{i},{padding(i)},extra,more"
        else:
            line = f"{trip},{arrival},08:00:00,S{i % 100},{i},{padding(i)}"
        data = line.encode()
        if i % 50000 == 777:
            data = f"{trip},{arrival},08:00:00,S{i % 100},{i},bad ".encode() + b"\xe2\x82 byte"
        data += line_end(i).encode()
        parts.append(data)
        size += len(data)
        i += 1
    return b"".join(parts), i


def trips_member(min_bytes, trips):
    """A duplicated column (a header ERROR): no field notice on either road."""
    parts = ["route_id,service_id,trip_id,trip_id,padding\r\n"]
    size = len(parts[0])
    i = 0
    while size < min_bytes:
        pad = '" padded "' if i % 97 == 0 else padding(i)
        line = f"R{i % 2},SV,T{i % trips},T{i},{pad}\r\n"
        parts.append(line)
        size += len(line)
        i += 1
    return "".join(parts).encode()


def notice_state(n):
    return (n.code, n.severity, n.message, n.file, n.row, n.field, n.context())


def row_finding(n):
    """The file and CSV row that a notice names, wherever it keeps them."""
    context = n.context()
    return (n.file or context.get("filename"), n.row or context.get("csvRowNumber"))


def write_zip(path, members):
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        for name, data in members.items():
            archive.writestr(name, data)
    return path


@pytest.fixture(scope="module")
def large_feed(tmp_path_factory):
    base = tmp_path_factory.mktemp("streamed")
    stop_times, rows = stop_times_member(STREAMED + 4096)
    members = {name: text.encode() for name, text in SMALL_FILES.items()}
    members["stop_times.txt"] = stop_times
    members["trips.txt"] = trips_member(STREAMED, rows // 40 + 1)
    folder = base / "plain"
    folder.mkdir()
    for name, data in members.items():
        (folder / name).write_bytes(data)
    archive = write_zip(base / "feed.zip", members)
    return {"zip": archive, "folder": folder, "members": members, "rows": rows, "base": base}


def test_a_streamed_zip_gives_the_notices_of_the_same_folder(large_feed):
    # The precondition: the large members are exact top-level names declared
    # at 2^25 bytes or more, so the zip cannot go through the in-memory road.
    with zipfile.ZipFile(large_feed["zip"]) as archive:
        sizes = {info.filename: info.file_size for info in archive.infolist()}
        methods = {info.filename: info.compress_type for info in archive.infolist()}
    for name in ("stop_times.txt", "trips.txt"):
        assert sizes[name] >= STREAMED
        assert methods[name] == zipfile.ZIP_DEFLATED
    assert large_feed["rows"] > BATCH + 8192

    streamed = gtfs_orvel.validate(str(large_feed["zip"]), date="2026-06-01")
    in_memory = gtfs_orvel.validate(str(large_feed["folder"]), date="2026-06-01")
    got = [notice_state(n) for n in streamed.notices]
    expected = [notice_state(n) for n in in_memory.notices]
    assert got == expected

    # The fixture reaches what it is meant to: findings in the first batch, at
    # the batch boundary and in the last batch; none for the trips rows.
    bad_times = [n.row for n in streamed.notices if n.code == "invalid_time" and n.file == "stop_times.txt"]
    assert bad_times[:3] == [3, BATCH + 1, BATCH + 2]
    assert bad_times[-1] > BATCH * (large_feed["rows"] // BATCH)
    assert any(n.code == "duplicated_column" for n in streamed.notices)
    row_findings = [row_finding(n) for n in streamed.notices if row_finding(n)[1] is not None]
    assert {name for name, _ in row_findings} == {"stop_times.txt"}


def corrupt_member(source, target, name):
    """A copy of the zip `source` whose member `name` has damaged compressed
    data well after its header."""
    with zipfile.ZipFile(source) as archive:
        info = archive.getinfo(name)
    raw = bytearray(source.read_bytes())
    # Local header: 30 bytes, then the name and the extra field.
    name_len = int.from_bytes(raw[info.header_offset + 26 : info.header_offset + 28], "little")
    extra_len = int.from_bytes(raw[info.header_offset + 28 : info.header_offset + 30], "little")
    start = info.header_offset + 30 + name_len + extra_len
    middle = start + info.compress_size // 2
    for k in range(middle, middle + 64):
        raw[k] ^= 0x5A
    target.write_bytes(bytes(raw))
    return target


def test_damaged_streamed_member_is_an_io_error_that_runs_no_rule(large_feed, tmp_path):
    members = {"stop_times.txt": large_feed["members"]["stop_times.txt"]}
    whole = write_zip(tmp_path / "whole.zip", members)
    damaged = corrupt_member(whole, tmp_path / "damaged.zip", "stop_times.txt")
    result = gtfs_orvel.validate(str(damaged), date="2026-06-01")
    codes = [n.code for n in result.notices]
    assert codes.count("i_o_error") == 1
    # The header notice of the streamed table stays; no rule ran, so nothing
    # refers to the rows read before the damage.
    assert ("unknown_column", "stop_times.txt") in [(n.code, n.context().get("filename")) for n in result.notices]
    assert all(row_finding(n)[1] is None for n in result.notices)
    assert not [c for c in codes if c not in {"unknown_column", "missing_required_file", "i_o_error"}]
    io = next(n for n in result.notices if n.code == "i_o_error")
    assert io.severity == "ERROR"
    assert io.context()["exception"] == "IoError"

    # The in-memory road (a case-variant name is read whole until it reaches
    # 32 MiB, and the damage lies before that) fails on the same bytes with
    # the same text.
    variant = write_zip(tmp_path / "variant.zip", {"Stop_Times.txt": members["stop_times.txt"]})
    variant_damaged = corrupt_member(variant, tmp_path / "variant_damaged.zip", "Stop_Times.txt")
    in_memory = gtfs_orvel.validate(str(variant_damaged), date="2026-06-01")
    in_memory_io = [n for n in in_memory.notices if n.code == "i_o_error"]
    assert [n.message for n in in_memory_io] == [io.message]


@pytest.mark.parametrize(
    "variable, limit, text",
    [
        (
            "GTFS_VALIDATOR_MAX_MEMBER_BYTES",
            lambda size: size - 1,
            lambda size, limit: f"'stop_times.txt' is {size} bytes, exceeding the {limit}-byte per-file limit",
        ),
        (
            "GTFS_VALIDATOR_MAX_TOTAL_BYTES",
            lambda size: size - 1,
            lambda size, limit: f"archive exceeds the {limit}-byte total decompression limit while reading 'stop_times.txt'",
        ),
    ],
    ids=["per_file", "total"],
)
def test_limit_texts_of_a_streamed_member(large_feed, tmp_path, monkeypatch, variable, limit, text):
    # Only the large member can reach the limit: the small ones add up to far less.
    members = {name: data.encode() for name, data in SMALL_FILES.items()}
    members["stop_times.txt"] = large_feed["members"]["stop_times.txt"]
    archive = write_zip(tmp_path / "feed.zip", members)
    size = len(members["stop_times.txt"])
    assert sum(len(d) for d in members.values()) - size < limit(size) // 2
    monkeypatch.setenv(variable, str(limit(size)))
    result = gtfs_orvel.validate(str(archive), date="2026-06-01")
    io = [n for n in result.notices if n.code == "i_o_error"]
    assert len(io) == 1
    assert io[0].message == text(size, limit(size))


def blank_lines(size):
    """A member of `size` bytes: a stop_times header, then blank lines, which
    the reader skips; deflated, a few hundred KiB."""
    header = b"trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
    return header + b"\n" * (size - len(header))


def declare_sizes(path, declared):
    """Rewrites the uncompressed size of every entry, in its local header and
    in the central directory."""
    data = bytearray(path.read_bytes())
    with zipfile.ZipFile(path) as archive:
        offsets = [info.header_offset for info in archive.infolist()]
    for local in offsets:
        assert data[local : local + 4] == b"PK\x03\x04"
        data[local + 22 : local + 26] = declared.to_bytes(4, "little")
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        data[at + 24 : at + 28] = declared.to_bytes(4, "little")
        at = data.find(b"PK\x01\x02", at + 4)
    path.write_bytes(bytes(data))
    return path


def test_which_limit_a_run_reports_follows_from_the_archive_alone(tmp_path, monkeypatch):
    # Four members of 40 MiB that declare 100 bytes, with limits of 36 MiB per
    # file and 100 MiB in all: read side by side, whether stops.txt meets the
    # per-file limit or the total limit first depends on the timing. The run
    # reports what the members read one after another in file order give:
    # stops.txt and trips.txt pass the per-file limit, the total limit stops
    # stop_times.txt, and stops.txt is the first failing file.
    data = blank_lines(40 << 20)
    names = ("stops.txt", "trips.txt", "stop_times.txt", "shapes.txt")
    archive = declare_sizes(write_zip(tmp_path / "feed.zip", {name: data for name in names}), 100)
    monkeypatch.setenv("GTFS_VALIDATOR_MAX_MEMBER_BYTES", str(36 << 20))
    monkeypatch.setenv("GTFS_VALIDATOR_MAX_TOTAL_BYTES", str(100 << 20))
    runs = [
        [notice_state(n) for n in gtfs_orvel.validate(str(archive), date="2026-06-01").notices]
        for _ in range(4)
    ]
    io = [state for state in runs[0] if state[0] == "i_o_error"]
    assert [state[2] for state in io] == [
        "'stops.txt' is 37748737 bytes, exceeding the 37748736-byte per-file limit"
    ]
    assert all(run == runs[0] for run in runs[1:])
