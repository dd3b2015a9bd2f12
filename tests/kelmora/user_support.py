"""Running a piece of Python as an ordinary user, for the tests of files that cannot be read
(the tests run as root, who reads even files of mode 000), and in a child process whose memory
and file sizes are capped, for the tests of files that would otherwise fill the disk or the
memory when a reader or a copy goes wrong."""

import atexit
import os
import pathlib
import pwd
import shutil
import subprocess
import sys
import tempfile
import textwrap

import pytest


def _reachable(home):
    """A folder of home's files that another user can reach, with home made a link to it.
    The test's own folder lies under pytest's folder of mode 700, which any pytest run that
    starts meanwhile sets back to 700, so "nobody" cannot be let through it for good."""
    home.mkdir(exist_ok=True)
    if home.is_symlink():
        return home.resolve()
    # In /tmp itself: the tests' own TMPDIR lies under pytest's folder too.
    reach = pathlib.Path(tempfile.mkdtemp(prefix="kelmora-nobody-", dir="/tmp"))
    atexit.register(shutil.rmtree, reach, True)
    os.chmod(reach, 0o755)
    for entry in list(home.iterdir()):
        shutil.move(str(entry), str(reach / entry.name))
    home.rmdir()
    home.symlink_to(reach, target_is_directory=True)
    return reach


def run_as_nobody(code, home):
    """Runs the code as the user "nobody" with KELMORA_HOME=home (made theirs); returns its
    standard output. Skips when the tests do not run as root."""
    if os.geteuid() != 0:
        pytest.skip("needs root to run as another user")
    user = pwd.getpwnam("nobody")
    home = _reachable(home)
    os.chown(home, user.pw_uid, user.pw_gid)
    for entry in home.iterdir():
        os.chown(entry, user.pw_uid, user.pw_gid)

    def drop():
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)

    env = dict(os.environ, KELMORA_HOME=str(home), PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-W", "always", "-c", textwrap.dedent(code)], env=env, cwd=str(home),
                          preexec_fn=drop, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout + done.stderr


def run_capped(code, env=None, memory=1 << 30, file_size=16 << 20, timeout=120):
    """Runs the code in a child process limited to `memory` bytes of address space and files
    of `file_size` bytes (writing more fails with EFBIG instead of ending the process);
    returns the finished process (its output as text)."""
    import resource
    import signal

    def cap():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))

    env = dict(os.environ, **(env or {}), PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, preexec_fn=cap,
                          capture_output=True, text=True, timeout=timeout)
