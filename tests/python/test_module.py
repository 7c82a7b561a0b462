import re
import subprocess
import sys
from pathlib import Path

import pytest

import gtfs_orvel

ROOT = Path(__file__).resolve().parents[2]
MODULE_DIR = str(Path(gtfs_orvel.__file__).resolve().parent)

ALL = ["validate", "validate_async", "version", "notice_codes", "notice_schema",
       "Notice", "ProgressInfo", "ValidationResult"]


def run_python(code, *flags):
    return subprocess.run([sys.executable, *flags, "-c", code], capture_output=True, text=True,
                          env={"PYTHONPATH": MODULE_DIR, "PATH": "/usr/bin:/bin"}, timeout=120)


def test_module_is_the_stable_abi_library():
    assert Path(gtfs_orvel.__file__).name == "gtfs_orvel.abi3.so"


def test_library_exports_only_its_initialiser_and_needs_no_libpython():
    so = gtfs_orvel.__file__
    listing = subprocess.run(["nm", "-D", "--defined-only", so], capture_output=True, text=True,
                             check=True).stdout
    assert [line.split()[-1] for line in listing.splitlines() if line.strip()] == [
        "PyInit_gtfs_orvel"]
    dynamic = subprocess.run(["readelf", "-d", so], capture_output=True, text=True,
                             check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    assert "libc.so.6" in needed
    # The interpreter provides the C API; the C++ library is linked in
    # statically; the unwinder is the system's, the one that ends threads.
    assert not [n for n in needed if n.startswith(("libpython", "libstdc++"))], needed
    assert "libgcc_s.so.1" in needed


def test_version_comes_from_pyproject():
    text = (ROOT / "pyproject.toml").read_text()
    expected = re.search(r'^version = "([^"]+)"', text, re.M).group(1)
    assert gtfs_orvel.version() == expected


def test_version_takes_no_arguments():
    with pytest.raises(TypeError):
        gtfs_orvel.version(1)


def test_all_and_attribute_order():
    assert gtfs_orvel.__all__ == ALL
    public = [name for name in vars(gtfs_orvel) if not name.startswith("_")]
    assert public == ALL


def test_import_with_warnings_as_errors_and_without_threads():
    code = ("import os\n"
            "before = len(os.listdir('/proc/self/task'))\n"
            "import gtfs_orvel\n"
            "after = len(os.listdir('/proc/self/task'))\n"
            "print(before, after)\n")
    done = run_python(code, "-W", "error")
    assert done.returncode == 0, done.stderr
    before, after = done.stdout.split()
    assert before == after
    assert done.stderr == ""


MODULE_DOC = ("GTFS Validator Python bindings.\n\nExample:\n    >>> import gtfs_orvel\n    >>> result "
              "= gtfs_orvel.validate(\"/path/to/gtfs.zip\")\n    >>> print(f\"Valid: "
              "{result.is_valid}, Errors: {result.error_count}\")")

VALIDATE_DOC = (
    "Validate a GTFS feed from a file path or URL.\n\nArgs:\n    path: Path to GTFS zip file or "
    "directory\n    country_code: Optional ISO country code (e.g., \"US\", \"RU\")\n    date: "
    "Optional validation date in YYYY-MM-DD format\n\nReturns:\n    ValidationResult with all "
    "notices and summary\n\nExample:\n    >>> import gtfs_orvel\n    >>> result = "
    "gtfs_orvel.validate(\"/path/to/gtfs.zip\")\n    >>> print(f\"Valid: {result.is_valid}\")\n"
    "    >>> for error in result.errors():\n    ...     print(f\"{error.code}: {error.message}\")")

VALIDATE_ASYNC_DOC = (
    "Validate a GTFS feed asynchronously.\n\nArgs:\n    path: Path to GTFS zip file or directory\n"
    "    country_code: Optional ISO country code (e.g., \"US\", \"RU\")\n    date: Optional "
    "validation date in YYYY-MM-DD format\n    on_progress: Optional callback function for "
    "progress updates\n\nReturns:\n    Coroutine that resolves to ValidationResult\n\nExample:\n"
    "    >>> import asyncio\n    >>> import gtfs_orvel\n    >>> async def main():\n    ...     "
    "def on_progress(info):\n    ...         print(f\"{info.stage}: {info.current}/{info.total}\")"
    "\n    ...     result = await gtfs_orvel.validate_async(\"/path/to/gtfs.zip\", "
    "on_progress=on_progress)\n    ...     print(f\"Valid: {result.is_valid}\")\n    >>> "
    "asyncio.run(main())")


@pytest.mark.parametrize("obj, signature, doc", [
    (gtfs_orvel.validate, "(path, country_code=None, date=None)", VALIDATE_DOC),
    (gtfs_orvel.validate_async, "(path, country_code=None, date=None, on_progress=None)",
     VALIDATE_ASYNC_DOC),
    (gtfs_orvel.version, "()", "Get the version of the validator."),
    (gtfs_orvel.notice_codes, "()", "Get list of all available notice codes."),
    (gtfs_orvel.notice_schema, "()", "Get schema for all notice types."),
    (gtfs_orvel.ValidationResult.errors, "($self)", "Get only error notices."),
    (gtfs_orvel.ValidationResult.warnings, "($self)", "Get only warning notices."),
    (gtfs_orvel.ValidationResult.infos, "($self)", "Get only info notices."),
    (gtfs_orvel.ValidationResult.by_code, "($self, code)", "Get notices by code."),
    (gtfs_orvel.ValidationResult.to_json, "($self)", "Get full report as JSON string."),
    (gtfs_orvel.ValidationResult.to_dict, "($self)", "Get full report as Python dict."),
    (gtfs_orvel.ValidationResult.save_html, "($self, path)", "Save HTML report to file."),
    (gtfs_orvel.ValidationResult.save_json, "($self, path)", "Save JSON report to file."),
    (gtfs_orvel.Notice.get, "($self, key)", "Get context field by name."),
    (gtfs_orvel.Notice.context, "($self)", "Get all context as a dictionary."),
])
def test_doc_texts_and_signatures(obj, signature, doc):
    assert obj.__text_signature__ == signature
    assert obj.__doc__ == doc


def test_module_and_class_docs():
    assert gtfs_orvel.__doc__ == MODULE_DOC
    assert gtfs_orvel.ValidationResult.__doc__ == "Result of GTFS validation."
    assert gtfs_orvel.Notice.__doc__ == "A single validation notice (error, warning, or info)."
    assert gtfs_orvel.ProgressInfo.__doc__ == "Progress information during validation."
    assert gtfs_orvel.ValidationResult.notices.__doc__ == "Get all notices."
    assert gtfs_orvel.ValidationResult.is_valid.__doc__ is None


def test_class_members_in_table_order():
    def members(cls):
        return [n for n in vars(cls) if not n.startswith("__")]
    assert members(gtfs_orvel.ValidationResult) == [
        "errors", "warnings", "infos", "by_code", "to_json", "to_dict", "save_html", "save_json",
        "is_valid", "error_count", "warning_count", "info_count", "validation_time_seconds",
        "notices"]
    assert members(gtfs_orvel.Notice) == ["get", "context", "code", "severity", "message", "file",
                                          "row", "field"]
    assert members(gtfs_orvel.ProgressInfo) == ["stage", "current", "total", "message"]


@pytest.mark.parametrize("cls", [gtfs_orvel.Notice, gtfs_orvel.ProgressInfo,
                                 gtfs_orvel.ValidationResult])
def test_classes_cannot_be_created_or_subclassed(cls):
    assert cls.__module__ == "gtfs_orvel"
    assert cls.__qualname__ == cls.__name__
    assert f"gtfs_orvel.{cls.__name__}" in repr(cls)
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_functions_belong_to_the_module():
    for name in ALL[:5]:
        function = getattr(gtfs_orvel, name)
        assert function.__module__ == "gtfs_orvel"
        assert function.__self__ is gtfs_orvel


def test_no_extra_exception_or_helper_is_exported():
    names = {n for n in vars(gtfs_orvel) if not n.startswith("__")}
    assert names == set(ALL)
