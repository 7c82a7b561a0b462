"""Builds a larger feed from a real one, for benchmarks.

Every trip is copied FACTOR times (copy k gets the trip id "<id>~k", and its
stop_times, frequencies and attributions come along); every other file is kept
as it is. Copy k also gets the block id "<block>~k", so that each copy is
another part of the network, run by vehicles of its own. With --shared-blocks
the copies keep the block id of their source: every block then holds FACTOR
copies of the same trips at the same times (the densest case for the block
rules, whose notices grow with the square of FACTOR). The result is a zip file
with the members at the top level.

    python3 scripts/scale_feed.py ../shared/feeds/vilnius-2015.zip 10 bench/data/vilnius-x10.zip
"""
import argparse
import csv
import io
import sys
import zipfile

TRIP_KEYED = {
    "trips.txt": ("trip_id", "block_id"),
    "stop_times.txt": ("trip_id",),
    "frequencies.txt": ("trip_id",),
    "attributions.txt": ("trip_id",),
}


def decode_lines(raw):
    text = io.TextIOWrapper(raw, encoding="utf-8-sig", errors="replace", newline="")
    return csv.reader(text)


def copy_scaled(src, dst, name, factor, shared_blocks):
    keys = TRIP_KEYED[name]
    if shared_blocks:
        keys = tuple(k for k in keys if k != "block_id")
    with src.open(name) as raw, dst.open(name, "w", force_zip64=True) as out_raw:
        out = io.TextIOWrapper(out_raw, encoding="utf-8", newline="")
        writer = csv.writer(out, lineterminator="\n")
        rows = decode_lines(raw)
        header = next(rows, None)
        if header is None:
            return 0
        header = [h.strip() for h in header]
        writer.writerow(header)
        cols = [header.index(k) for k in keys if k in header]
        if not cols:
            for row in rows:
                writer.writerow(row)
            return 0
        # Copies are written copy by copy so that each copy keeps the source order.
        buffered = list(rows)
        count = 0
        for k in range(factor):
            for row in buffered:
                if k:
                    row = list(row)
                    for c in cols:
                        if c < len(row) and row[c]:
                            row[c] = f"{row[c]}~{k}"
                writer.writerow(row)
                count += 1
        out.flush()
        out.detach()
        return count


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source", help="source feed (zip)")
    parser.add_argument("factor", type=int, help="copies of every trip (>= 1)")
    parser.add_argument("output", help="output zip file")
    parser.add_argument("--shared-blocks", action="store_true",
                        help="copies keep the block id of their source trip")
    args = parser.parse_args(argv)
    if args.factor < 1:
        parser.error("factor must be at least 1")
    with zipfile.ZipFile(args.source) as src, zipfile.ZipFile(
        args.output, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=6
    ) as dst:
        for info in src.infolist():
            if info.is_dir():
                continue
            if info.filename in TRIP_KEYED:
                n = copy_scaled(src, dst, info.filename, args.factor, args.shared_blocks)
                print(f"{info.filename}: {n} rows", file=sys.stderr)
            else:
                dst.writestr(info.filename, src.read(info.filename))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
