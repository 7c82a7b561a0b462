"""Validates a feed with the installed gtfs_orvel module and prints a summary.

Usage: python3 scripts/validate.py [path/to/feed.zip or directory]
Without an argument the bundled sample feed is validated.
"""
import sys
from pathlib import Path

import gtfs_orvel

SAMPLE = Path(__file__).resolve().parents[1] / "tests" / "fixtures" / "sample"
SHOWN = 5


def main(argv):
    path = argv[1] if len(argv) > 1 else str(SAMPLE)
    print(f"gtfs_orvel {gtfs_orvel.version()}")
    print(f"feed: {path}")
    try:
        result = gtfs_orvel.validate(path)
    except ValueError as error:
        print(f"error: {error}")
        return 1
    summary = result.to_dict()["summary"]
    print(f"valid: {result.is_valid}")
    print(f"errors: {result.error_count}, warnings: {result.warning_count}, "
          f"infos: {result.info_count}")
    print(f"time: {result.validation_time_seconds:.3f} s on {summary['threads']} threads")
    counts = summary.get("counts")
    if counts:
        print("counts: " + ", ".join(f"{k} {v}" for k, v in counts.items()))
    for title, notices in (("errors", result.errors()), ("warnings", result.warnings())):
        if notices:
            print(f"first {title}:")
        for notice in notices[:SHOWN]:
            where = ""
            if notice.file:
                where = f" ({notice.file}" + (f", row {notice.row}" if notice.row else "") + ")"
            print(f"  {notice.code}: {notice.message}{where}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
