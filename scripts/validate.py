"""Validates a feed with the installed gtfs_orvel module, prints a summary and
saves the JSON and HTML reports.

Usage: .venv/bin/python scripts/validate.py [path/to/feed.zip or directory] [--reports DIR]
Without a feed the bundled sample feed is validated. The reports go to
DIR/report.json and DIR/report.html; by default DIR is reports/<feed name>/
in the project folder (kept out of version control).
"""
import argparse
import sys
from pathlib import Path

import gtfs_orvel

ROOT = Path(__file__).resolve().parents[1]
SAMPLE = ROOT / "tests" / "fixtures" / "sample"
SHOWN = 5


def feed_name(path):
    """The feed's name for its report folder: the directory's or the file's stem."""
    resolved = Path(path).resolve()
    return (resolved.stem if resolved.is_file() else resolved.name) or "feed"


def main(argv):
    parser = argparse.ArgumentParser(description="Validate a GTFS feed and save its reports.")
    parser.add_argument("feed", nargs="?", default=str(SAMPLE),
                        help="a feed directory or zip file (default: the bundled sample feed)")
    parser.add_argument("--reports", help="folder for report.json and report.html "
                                          "(default: reports/<feed name>/ in the project)")
    args = parser.parse_args(argv[1:])
    path = args.feed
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

    reports = Path(args.reports) if args.reports else ROOT / "reports" / feed_name(path)
    reports.mkdir(parents=True, exist_ok=True)
    json_path = reports / "report.json"
    html_path = reports / "report.html"
    try:
        result.save_json(str(json_path))
        result.save_html(str(html_path))
    except ValueError as error:
        print(f"error: the reports could not be saved: {error}")
        return 1
    print("reports:")
    print(f"  {json_path}")
    print(f"  {html_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
