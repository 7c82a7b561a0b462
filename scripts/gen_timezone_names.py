#!/usr/bin/env python3
"""Regenerates the built-in time-zone name table in src/checks/known_codes.cpp.

The table holds every zone name and every link name of the IANA time zone
database as shipped in tzdata's compact source form (tzdata.zi), without
"Factory". Run it after a tzdata update and commit the result:

    scripts/gen_timezone_names.py [/usr/share/zoneinfo/tzdata.zi]
"""

import pathlib
import sys

BEGIN = "// BEGIN GENERATED TIME-ZONE NAMES (scripts/gen_timezone_names.py)\n"
END = "// END GENERATED TIME-ZONE NAMES\n"


def read_names(tzdata_zi: pathlib.Path) -> tuple[str, list[str]]:
    version = "unknown"
    names = set()
    for line in tzdata_zi.read_text(encoding="utf-8").splitlines():
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "#" and len(fields) >= 3 and fields[1] == "version":
            version = fields[2]
        elif fields[0] == "Z" and len(fields) >= 2:
            names.add(fields[1])
        elif fields[0] == "L" and len(fields) >= 3:
            names.add(fields[2])
    names.discard("Factory")
    return version, sorted(names)


def main() -> int:
    tzdata_zi = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/zoneinfo/tzdata.zi")
    target = pathlib.Path(__file__).resolve().parent.parent / "src" / "checks" / "known_codes.cpp"
    version, names = read_names(tzdata_zi)
    body = [f"// tzdata {version}: {len(names)} zone and link names.\n",
            "constexpr std::string_view kBuiltinTimezoneNames[] = {\n"]
    body += [f'    "{name}",\n' for name in names]
    body.append("};\n")
    text = target.read_text(encoding="utf-8")
    start = text.index(BEGIN) + len(BEGIN)
    end = text.index(END)
    target.write_text(text[:start] + "".join(body) + text[end:], encoding="utf-8")
    print(f"{len(names)} names from tzdata {version} written to {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
