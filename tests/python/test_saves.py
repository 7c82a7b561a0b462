"""A save does to the file system what Python's open(path, "w") and a write of the
report do: each layout is built twice, saved into once by save_json and once by
open(), and both must end alike."""
import json
import os
import pathlib
import select
import shutil
import signal
import socket
import stat
import tempfile
import threading
import time
import warnings

import pytest

import gtfs_orvel
from conftest import FLAWED

# The uid and gid of the unprivileged saver, in a forked child of a test run as
# root, and those of another user's files.
USER = 54321
OTHER = (1000, 2000)
# In a chown step: whoever saves.
SAVER = "saver"
# A bound that only a save blocked for good reaches.
EVENTUALLY = 10


@pytest.fixture(scope="module")
def flawed():
    return gtfs_orvel.validate(str(FLAWED))


@pytest.fixture
def reachable_tmp():
    """A fresh directory that an unprivileged user may pass through (pytest's own
    are its owner's alone)."""
    path = tempfile.mkdtemp(prefix="orvel_saves_")
    os.chmod(path, 0o755)
    yield path
    for directory, dirs, _ in os.walk(path):
        for name in dirs:
            if not os.path.islink(os.path.join(directory, name)):
                os.chmod(os.path.join(directory, name), 0o755)
    shutil.rmtree(path)


def error_text(e):
    return f"{e.strerror} (os error {e.errno})"


def save_road(result, path):
    try:
        result.save_json(path)
    except ValueError as e:
        return str(e)
    return None


def open_road(result, path):
    try:
        with open(path, "w", encoding="utf-8") as f:
            f.write(result.to_json())
    except OSError as e:
        return error_text(e)
    return None


def build(root, steps):
    """Makes each step under `root`: ("dir", name, mode), ("file", name, content,
    mode), ("link", name, text), ("hardlink", name, existing), ("fifo", name),
    ("socket", name), ("chown", name, uid, gid), ("chmod", name, mode)."""
    for kind, name, *args in steps:
        path = os.path.join(root, name)
        if kind == "dir":
            os.mkdir(path)
            os.chmod(path, args[0])
        elif kind == "file":
            with open(path, "w") as f:
                f.write(args[0])
            os.chmod(path, args[1])
        elif kind == "link":
            os.symlink(args[0], path)
        elif kind == "hardlink":
            os.link(os.path.join(root, args[0]), path)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "socket":
            with socket.socket(socket.AF_UNIX) as s:
                s.bind(path)
        elif kind == "chown":
            if args[0] == SAVER:
                if os.geteuid() == 0:
                    os.lchown(path, USER, USER)
            else:
                os.lchown(path, *args)
        elif kind == "chmod":
            os.chmod(path, args[0])


def needs_root(steps):
    return any(kind == "chown" and args[0] != SAVER for kind, _, *args in steps)


def names_under(root):
    names = ["."]
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            names.append(os.path.relpath(os.path.join(directory, name), root))
    return sorted(names)


def inode_names(root):
    """Each inode under `root` by the first name (in sorted order) that has it."""
    inodes = {}
    for name in names_under(root):
        inodes.setdefault(os.lstat(os.path.join(root, name)).st_ino, name)
    return inodes


def tree_state(root, before):
    """Every name under `root`: its type, permission bits, owner, group, link count,
    whose inode it is by `before`, and a file's content or a link's text."""
    lines = []
    for name in names_under(root):
        path = os.path.join(root, name)
        st = os.lstat(path)
        line = (name, stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid,
                st.st_nlink, before.get(st.st_ino))
        if stat.S_ISREG(st.st_mode):
            with open(path, "rb") as f:
                line += (f.read(),)
        elif stat.S_ISLNK(st.st_mode):
            line += (os.readlink(path),)
        lines.append(line)
    return lines


class LayoutSkipped(Exception):
    pass


def in_child(call, root):
    """call() in a forked child, as the unprivileged user when the test runs as
    root: what it returned. LayoutSkipped when the child cannot become that user."""
    read_end, write_end = os.pipe()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        pid = os.fork()
    if pid == 0:
        out = ["failed", "the call raised"]
        try:
            os.close(read_end)
            if os.geteuid() == 0:
                try:
                    os.setgroups([])
                    os.setresgid(USER, USER, USER)
                    os.setresuid(USER, USER, USER)
                except OSError as e:
                    out = ["skipped", f"no unprivileged user: {e}"]
                    raise
            out = ["failed", f"the saver cannot reach {root}"]
            if os.access(root, os.X_OK):
                out = ["done", call()]
        finally:
            os.write(write_end, json.dumps(out).encode())
            os._exit(0)
    os.close(write_end)
    message = b""
    deadline = time.monotonic() + EVENTUALLY
    while time.monotonic() < deadline:
        if select.select([read_end], [], [], 0.1)[0]:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            message += chunk
    os.close(read_end)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    assert message, "the child gave no outcome"
    kind, value = json.loads(message)
    if kind == "skipped":
        raise LayoutSkipped(value)
    assert kind == "done", value
    return value


def read_until_writers_leave(fd, saved):
    """What comes through the non-blocking `fd` until its writers are gone (or,
    when none came, until `saved` is set), within the bound."""
    received = b""
    deadline = time.monotonic() + EVENTUALLY
    while time.monotonic() < deadline:
        was_saved = saved.is_set()
        ready = select.poll()
        ready.register(fd, select.POLLIN)
        events = ready.poll(20)
        if not events:
            if was_saved:
                break
            continue
        chunk = os.read(fd, 65536)
        received += chunk
        if not chunk and events[0][1] & select.POLLHUP:
            break
    return received


def save_in_layout(layout, root, road):
    """Builds `layout` under `root` and saves there by `road`: the error (or
    None), what a reader of a pipe received, and the tree afterwards."""
    os.makedirs(root)
    build(root, layout["steps"])
    before = inode_names(root)
    path = layout["path"]
    pipe = None
    if "{pipe}" in path:
        pipe = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
        path = path.replace("{pipe}", str(pipe[1]))
    elif not path.startswith("/"):
        path = os.path.join(root, path)
    saved, received = threading.Event(), []

    def late_reader():
        time.sleep(0.05)
        fd = os.open(os.path.join(root, layout["reader"]), os.O_RDONLY | os.O_NONBLOCK)
        received.append(read_until_writers_leave(fd, saved))
        os.close(fd)

    reader = None
    if layout.get("reader") == "{pipe}":
        reader = threading.Thread(
            target=lambda: received.append(read_until_writers_leave(pipe[0], saved)))
    elif layout.get("reader"):
        reader = threading.Thread(target=late_reader)
    if reader:
        reader.start()
    if layout.get("as_user"):
        error = in_child(lambda: road(path), root)
    else:
        error = road(path)
    if pipe:
        os.close(pipe[1])
    saved.set()
    if reader:
        reader.join(EVENTUALLY)
    if pipe:
        os.close(pipe[0])
    return error, b"".join(received), tree_state(root, before)


def deep_name(length):
    """A relative name of `length` characters: components of 200 "d"s, the last
    shorter."""
    name = ["d"] * length
    for i in range(200, length - 1, 201):
        name[i] = "/"
    return "".join(name)


def directories_of(name):
    parts = name.split("/")
    return [("dir", "/".join(parts[:i + 1]), 0o755) for i in range(len(parts))]


def layouts(root_length):
    """The layouts, for roots of `root_length` characters."""
    deepest = deep_name(os.pathconf("/", "PC_PATH_MAX") - 1 - root_length - 1 - 1 - 6)
    old = "an earlier, longer content"
    return [
        {"name": "absent name", "steps": [], "path": "r.json"},
        {"name": "hard link", "path": "r.json",
         "steps": [("file", "r.json", old, 0o644), ("hardlink", "other.json", "r.json")]},
        {"name": "file of 1000:2000, 0660, saved by root", "path": "r.json",
         "steps": [("file", "r.json", old, 0o660), ("chown", "r.json", *OTHER)]},
        {"name": "setgid file of 1000:2000, saved by root", "path": "r.json",
         "steps": [("file", "r.json", old, 0o644), ("chown", "r.json", *OTHER),
                   ("chmod", "r.json", 0o2775)]},
        {"name": "own read-only file", "path": "d/r.json", "as_user": True,
         "steps": [("dir", "d", 0o777), ("file", "d/r.json", old, 0o444),
                   ("chown", "d/r.json", SAVER)]},
        {"name": "another user's 0644 file in a directory all may write", "path": "d/r.json",
         "as_user": True,
         "steps": [("dir", "d", 0o777), ("file", "d/r.json", old, 0o644),
                   ("chown", "d/r.json", *OTHER)]},
        {"name": "writable file in a directory the saver may not write", "path": "d/r.json",
         "as_user": True,
         "steps": [("dir", "d", 0o755), ("file", "d/r.json", old, 0o666), ("chmod", "d", 0o555)]},
        {"name": "directory with a slash", "steps": [("dir", "d", 0o755)], "path": "d/"},
        {"name": "the root itself", "steps": [], "path": "."},
        {"name": "absent name with a slash", "steps": [], "path": "missing/"},
        {"name": "file with a slash", "steps": [("file", "file", old, 0o644)], "path": "file/"},
        {"name": "link to a file, with a slash", "path": "link/",
         "steps": [("file", "file", old, 0o644), ("link", "link", "file")]},
        {"name": "directory part near PATH_MAX", "path": deepest + "/r.json",
         "steps": directories_of(deepest) + [("file", deepest + "/r.json", old, 0o644)]},
        {"name": "chain of links", "path": "first",
         "steps": [("dir", "a", 0o755), ("file", "r.json", old, 0o644),
                   ("link", "first", "a/second"), ("link", "a/second", "../r.json")]},
        {"name": "dangling link", "path": "link",
         "steps": [("dir", "sub", 0o755), ("link", "link", "sub/new.json")]},
        {"name": "pipe whose reader comes late", "steps": [("fifo", "pipe")], "path": "pipe",
         "reader": "pipe"},
        {"name": "unix socket", "steps": [("socket", "sock")], "path": "sock"},
        {"name": "/proc/self/fd/N of a pipe", "steps": [], "path": "/proc/self/fd/{pipe}",
         "reader": "{pipe}"},
    ]


def test_a_save_leaves_what_opening_the_path_for_writing_leaves(flawed, reachable_tmp):
    tmp_path = pathlib.Path(reachable_tmp)
    old_umask = os.umask(0o002)  # a new file shows the mode it was made with
    skipped, differ = [], []
    try:
        for i, layout in enumerate(layouts(len(str(tmp_path / "100" / "save")))):
            if needs_root(layout["steps"]) and os.geteuid() != 0:
                skipped.append((layout["name"], "needs root"))
                continue
            try:
                opened = save_in_layout(layout, str(tmp_path / str(100 + i) / "open"),
                                        lambda path: open_road(flawed, path))
                saved = save_in_layout(layout, str(tmp_path / str(100 + i) / "save"),
                                       lambda path: save_road(flawed, path))
            except LayoutSkipped as e:
                skipped.append((layout["name"], str(e)))
                continue
            if saved != opened:
                differ.append((layout["name"], saved, opened))
    finally:
        os.umask(old_umask)
    print("skipped:", skipped)
    assert not differ, "\n".join(f"{name}:\n  save_json: {saved}\n  open():    {opened}"
                                  for name, saved, opened in differ)


# Saves through a link to a directory while a thread keeps switching it between
# two directories (a new link renamed over it): each lands whole in one of them,
# and nothing else is made.
def test_saves_through_a_directory_link_switched_meanwhile_all_land(flawed, tmp_path):
    for d in ("a", "b"):
        (tmp_path / d).mkdir()
        (tmp_path / d / "report.json").write_text("old")
    (tmp_path / "current").symlink_to("a")
    stop = threading.Event()

    def switch():
        i = 0
        while not stop.is_set():
            os.symlink("b" if i % 2 == 0 else "a", tmp_path / "next")
            os.rename(tmp_path / "next", tmp_path / "current")
            i += 1

    switcher = threading.Thread(target=switch)
    switcher.start()
    failures = []
    try:
        for _ in range(300):
            try:
                flawed.save_json(str(tmp_path / "current" / "report.json"))
            except ValueError as e:
                failures.append(str(e))
    finally:
        stop.set()
        switcher.join(EVENTUALLY)
    assert failures == []
    assert names_under(tmp_path) == [".", "a", "a/report.json", "b", "b/report.json", "current"]
    for d in ("a", "b"):
        assert (tmp_path / d / "report.json").read_text() in ("old", flawed.to_json())
