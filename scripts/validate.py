"""Validates a feed with the installed gtfs_orvel module and prints a summary."""
import sys
from pathlib import Path

import gtfs_orvel

SAMPLE = Path(__file__).resolve().parents[1] / "tests" / "fixtures" / "sample"


def main(argv):
    path = Path(argv[1]) if len(argv) > 1 else SAMPLE
    print(f"gtfs_orvel {gtfs_orvel.version()}")
    if not hasattr(gtfs_orvel, "validate"):
        print("validation is not available in this build")
        return 0
    result = gtfs_orvel.validate(str(path))
    print(f"feed: {path}")
    print(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
