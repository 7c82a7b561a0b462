"""Writes the JSON and HTML reports of feeds, or compares two such folders.

    PYTHONPATH=<build>/python .venv/bin/python scripts/report_parity.py dump OUT FEED...
    .venv/bin/python scripts/report_parity.py compare BEFORE AFTER

`dump` validates each feed (zip file or folder) with default settings through
the gtfs_orvel module found on the path. `compare` checks that every report
in BEFORE is in AFTER byte for byte, apart from the run's time stamp and
duration, and prints the first differing line of each report that is not.
"""
import pathlib
import re
import sys

STAMP = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")
DURATION = re.compile(r'("validationTimeSeconds"\s*:\s*)[0-9.eE+-]+')


def report_name(path):
    p = pathlib.Path(path)
    return p.name if p.suffix == ".zip" else f"{p.name}_{p.parent.name}"


def dump(out, feeds):
    import gtfs_orvel

    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    for feed in feeds:
        name = report_name(feed)
        try:
            result = gtfs_orvel.validate(feed)
        except ValueError as error:
            (out / f"{name}.err").write_text(str(error))
            continue
        (out / f"{name}.json").write_text(result.to_json())
        result.save_html(str(out / f"{name}.html"))
    return 0


def normalized(path):
    text = path.read_text()
    return DURATION.sub(r"\1T", STAMP.sub("TS", text)).splitlines()


def compare(before, after):
    before, after = pathlib.Path(before), pathlib.Path(after)
    differing = 0
    reports = sorted(before.iterdir())
    for old in reports:
        new = after / old.name
        if not new.exists():
            print(f"missing: {old.name}")
            differing += 1
            continue
        a, b = normalized(old), normalized(new)
        if a != b:
            differing += 1
            line = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            print(f"differs: {old.name}, line {line + 1}")
            print(f"  before: {a[line][:300] if line < len(a) else '<end>'}")
            print(f"  after:  {b[line][:300] if line < len(b) else '<end>'}")
    print(f"{len(reports)} reports, {differing} differing")
    return 1 if differing else 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "dump":
        return dump(argv[2], argv[3:])
    if len(argv) == 4 and argv[1] == "compare":
        return compare(argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
