"""Mutation fuzzing of the file readers: a valid file is mutated a few hundred times with a
fixed seed (cut, bytes changed, numbers replaced by hostile ones, lines dropped or repeated),
and every mutant must either read or be refused with the reader's own ValueError whose
message names the file; endless files, devices and a FIFO are refused, and the valid file
followed by NUL bytes up to 300 MB is refused (or runs out of memory, naming the file) with
room for about one and a half times its size. The mutants are read in child processes, so
that a crash or a hang fails the test instead of ending the run."""

import json
import os
import random
import re
import subprocess
import sys

MUTATIONS = 300
TIMEOUT = 240

# Numbers and words that readers have mishandled: non-finite and out-of-range numbers,
# counts far beyond the file, tags beyond 32 bits, bytes that are not UTF-8, NUL, section
# tags and line ends in the wrong place.
HOSTILE = [b"nan", b"inf", b"-inf", b"1e999", b"-1e999", b"1000000000000", b"4294967297", b"2147483648",
           b"-2147483649", b"9" * 30, b"-1", b"0", b"x", b"\xff\xfe", b"\xc3", b"\x00", b"\n", b"\r", b"",
           b"$EndNodes", b"$Elements", b"$EndElements", b"endloop", b"endsolid", b"vertex", b"\"", b"1_0", b"0x10"]
NUMBER = re.compile(rb"-?\d+(\.\d*)?([eE][-+]?\d+)?")


def mutants(data, seed, count=MUTATIONS):
    """count mutated copies of data (bytes), the same for the same seed."""
    rng = random.Random(seed)
    numbers = [m.span() for m in NUMBER.finditer(data)]
    out = []
    for _ in range(count):
        b = bytearray(data)
        for _ in range(rng.randint(1, 3)):
            op = rng.randrange(6)
            i = rng.randrange(len(b) + 1)
            if op == 0:                                   # cut short
                del b[i:]
            elif op == 1 and numbers and len(b) == len(data):   # a number replaced
                s, e = rng.choice(numbers)
                b[s:e] = rng.choice(HOSTILE)
            elif op == 2:                                 # a hostile word inserted
                b[i:i] = rng.choice(HOSTILE)
            elif op == 3 and b:                           # a span removed
                del b[i:i + rng.randint(1, 40)]
            elif op == 4 and i < len(b):                  # a byte changed
                b[i] = rng.randrange(256)
            else:                                         # a line repeated
                lines = bytes(b).split(b"\n")
                k = rng.randrange(len(lines))
                lines.insert(k, lines[k])
                b = bytearray(b"\n".join(lines))
        out.append(bytes(b))
    return out


# Regular files that give more than the size they report (/proc/self/pagemap reports 0 and
# never ends, /proc/self/status reports 0 and ends after a few hundred bytes) and devices
# that never end.
ENDLESS = ("/proc/self/pagemap", "/proc/self/status", "/dev/zero", "/dev/urandom")
# A big wrong file: the valid file followed by NUL bytes up to this size (sparse, no room on
# the disk), read with room for about one and a half times its size.
BIG = 300 << 20
# The child's address space: a reader that reads an endless file whole fails with a
# MemoryError within seconds instead of taking the machine's memory.
MEMORY_CAP = 4 << 30


def endless_files(folder, suffix):
    """The endless files, also under links named like the reader's own files, and a FIFO
    nobody writes to."""
    out = list(ENDLESS)
    for k, target in enumerate(ENDLESS):
        link = folder / f"endless{k}{suffix}"
        link.symlink_to(target)
        out.append(str(link))
    fifo = folder / f"fifo{suffix}"
    os.mkfifo(fifo)
    return out + [str(fifo)]


BIG_CHILD = """
import json, resource
path = {path!r}
from kelmora.model import Mesh
import kelmora.triangles as triangles, kelmora.geometry as geometry, kelmora.meshmend as meshmend
import kelmora.drawing as drawing
used = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize")).split()[1]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (used + {room}, used + {room}))
try:
    {call}
    print(json.dumps(["read", ""]))
except BaseException as e:
    print(json.dumps([type(e).__name__, str(e)[:300]]))
"""


def big_file(tmp_path, call, data, suffix):
    """Reads the valid file followed by NUL bytes up to BIG bytes under a memory cap; returns
    the failure (anything but a ValueError or MemoryError that names the file) or None."""
    path = tmp_path / f"big{suffix}"
    with open(path, "wb") as f:
        f.write(data)
        f.truncate(BIG)
    code = BIG_CHILD.format(path=str(path), call=call, room=BIG * 3 // 2)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), OPENBLAS_NUM_THREADS="1")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=TIMEOUT, env=env)
    path.unlink()
    if done.returncode != 0:
        return [str(path), f"exit {done.returncode}", done.stderr[-300:]]
    kind, text = json.loads(done.stdout.strip().splitlines()[-1])
    if kind not in ("ValueError", "MemoryError") or path.name not in text:
        return [str(path), kind, text]
    return None


def capped():
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_CAP, MEMORY_CAP))


def run(tmp_path, call, data, seed, suffix, allowed=()):
    """Reads every mutant of data, and the endless files, with `call` (Python text of an
    expression of `path`, a str) in a child process; returns the failures: anything but a
    result or a ValueError whose message names the file or begins with one of `allowed`
    (an endless file must be refused)."""
    folder = tmp_path / "fuzz"
    folder.mkdir()
    paths = []
    for k, m in enumerate(mutants(data, seed)):
        p = folder / f"m{k:03d}{suffix}"
        p.write_bytes(m)
        paths.append(str(p))
    endless = endless_files(folder, suffix)
    paths += endless
    code = f"""
import json, sys
from kelmora.model import Mesh
import kelmora.triangles as triangles, kelmora.geometry as geometry, kelmora.meshmend as meshmend
import kelmora.drawing as drawing
allowed = {list(allowed)!r}
endless = {endless!r}
failures = []
for path in json.load(sys.stdin):
    try:
        {call}
        if path in endless:
            failures.append([path, "read", "an endless file was read"])
    except ValueError as e:
        text = str(e)
        if type(e) is not ValueError or not text.strip() or not (path in text or text.startswith(tuple(allowed))):
            failures.append([path, type(e).__name__, text[:300]])
    except BaseException as e:
        failures.append([path, type(e).__name__, str(e)[:300]])
print(json.dumps(failures))
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", code], input=json.dumps(paths), capture_output=True, text=True,
                          timeout=TIMEOUT, env=env, preexec_fn=capped)
    assert done.returncode == 0, f"the reader ended the process ({done.returncode}): {done.stderr[-2000:]}"
    failures = json.loads(done.stdout.strip().splitlines()[-1])
    big = big_file(tmp_path, call, data, suffix)
    return failures + ([big] if big else [])
