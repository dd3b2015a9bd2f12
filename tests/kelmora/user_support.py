"""Running a piece of Python as an ordinary user, for the tests of files that cannot be read:
the tests run as root, who reads even files of mode 000."""

import os
import pwd
import subprocess
import sys
import textwrap

import pytest


def run_as_nobody(code, home):
    """Runs the code as the user "nobody" with KELMORA_HOME=home (made theirs); returns its
    standard output. Skips when the tests do not run as root."""
    if os.geteuid() != 0:
        pytest.skip("needs root to run as another user")
    user = pwd.getpwnam("nobody")
    home.mkdir(exist_ok=True)
    for folder in (home, *home.parents):
        if str(folder) in ("/", "/tmp"):
            break
        os.chmod(folder, os.stat(folder).st_mode | 0o755)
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
