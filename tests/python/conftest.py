import shutil
import subprocess
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "fixtures"
SAMPLE = FIXTURES / "sample"
FLAWED = FIXTURES / "python" / "flawed"


def shared_feeds_dir():
    """The shared real feeds: ../shared/feeds beside the repository, also from a worktree."""
    for base in [ROOT, *ROOT.parents]:
        candidate = base / "shared" / "feeds"
        if candidate.is_dir() and any(candidate.glob("*.zip")):
            return candidate
    return None


def shared_feeds():
    directory = shared_feeds_dir()
    return sorted(directory.glob("*.zip")) if directory else []


def zip_directory(source: Path, target: Path) -> Path:
    with zipfile.ZipFile(target, "w") as archive:
        for member in sorted(source.iterdir()):
            archive.write(member, member.name)
    return target


def compile_shim(source: str, directory: Path, name: str, *libraries: str) -> Path:
    """The C source compiled into the shared library `directory`/`name`.so,
    to preload into a child interpreter; skips the test without a compiler."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler")
    source_file = directory / f"{name}.c"
    source_file.write_text(source)
    shim = directory / f"{name}.so"
    subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", str(shim), str(source_file), "-ldl",
                    *libraries], check=True, capture_output=True, timeout=120)
    return shim


@pytest.fixture
def sample_zip(tmp_path):
    return zip_directory(SAMPLE, tmp_path / "sample.zip")


@pytest.fixture
def flawed_copy(tmp_path):
    target = tmp_path / "flawed"
    shutil.copytree(FLAWED, target)
    return target
