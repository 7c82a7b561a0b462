import re
from pathlib import Path

import gtfs_orvel

ROOT = Path(__file__).resolve().parents[2]


def test_module_is_the_stable_abi_library():
    assert Path(gtfs_orvel.__file__).name == "gtfs_orvel.abi3.so"


def test_version_comes_from_pyproject():
    text = (ROOT / "pyproject.toml").read_text()
    expected = re.search(r'^version = "([^"]+)"', text, re.M).group(1)
    assert gtfs_orvel.version() == expected


def test_version_takes_no_arguments():
    import pytest

    with pytest.raises(TypeError):
        gtfs_orvel.version(1)
