"""tools/install-deps.sh against a stand-in package system (dpkg-query and apt-get on the
search path): it never removes a package. A package the project needs that would take another
away stops it with the reason; the optional one is left out with a note."""
import os
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "install-deps.sh")

# dpkg-query: every package is installed except those listed in $MISSING.
DPKG = """#!/bin/sh
pkg=$(eval echo \\${$#})
for m in $MISSING; do [ "$m" = "$pkg" ] && exit 1; done
printf 'install ok installed'
"""
# apt-get: logs each call; a dry run (-s) of a package listed in $CONFLICTS lists the removal
# of python3-paraview, as Debian's does for python3-vtk9.
APT = """#!/bin/sh
echo "$*" >> "$LOG"
case " $* " in *" -s "*)
  for c in $CONFLICTS; do case " $* " in *" $c "*) echo "Remv python3-paraview [5.11.0]";; esac; done
  echo "Inst $(eval echo \\${$#}) (1.0 Debian:12)";;
esac
"""


def run(tmp_path, missing, conflicts, script=SCRIPT, apt=APT):
    bin_ = tmp_path / "bin"
    bin_.mkdir()
    for name, body in (("dpkg-query", DPKG), ("apt-get", apt), ("id", "#!/bin/sh\necho 0\n")):
        (bin_ / name).write_text(body)
        (bin_ / name).chmod(0o755)
    log = tmp_path / "apt.log"
    log.write_text("")
    env = {**os.environ, "PATH": f"{bin_}:/usr/bin:/bin", "MISSING": " ".join(missing),
           "CONFLICTS": " ".join(conflicts), "LOG": str(log)}
    done = subprocess.run(["bash", script], env=env, capture_output=True, text=True, timeout=60)
    installs = [line for line in log.read_text().splitlines() if line.startswith("install") and " -s " not in f" {line} "]
    return done, installs


@pytest.mark.parametrize("missing, conflicts, code, said, installed", [
    # The optional VTK package would take a user's python3-paraview away: left out, said why.
    (["python3-vtk9", "gmsh"], ["python3-vtk9"], 0,
     "leaving out the optional python3-vtk9: installing it would remove python3-paraview", ["gmsh"]),
    # A package the project needs would: nothing is installed, and the reason is given.
    (["gmsh"], ["gmsh"], 1, "installing gmsh would remove python3-paraview; nothing was installed.", []),
    # No conflict: both installed, with apt-get told never to remove anything.
    (["python3-vtk9", "gmsh"], [], 0, "Installing: gmsh python3-vtk9", ["gmsh", "python3-vtk9"]),
])
def test_installing_never_removes_a_package(tmp_path, missing, conflicts, code, said, installed):
    done, installs = run(tmp_path, missing, conflicts)
    assert done.returncode == code, done.stderr
    assert said in done.stdout + done.stderr
    if installed:
        assert len(installs) == 1 and "--no-remove" in installs[0].split()
        assert installs[0].split()[-len(installed):] == installed
    else:
        assert installs == []


def test_benchmark_peers_are_installed_by_their_names(tmp_path):
    """A benchmark's package line may carry a comment after the name (bench/nonlinear lists
    "time  # GNU time..."): the name alone goes to apt-get, which refused the padded one."""
    # apt-get as above, each argument of its calls logged in brackets.
    apt = APT.replace('echo "$*" >> "$LOG"', 'for a in "$@"; do printf "[%s] " "$a"; done >> "$LOG"; echo >> "$LOG"')
    done, _ = run(tmp_path, ["time"], [], os.path.join(ROOT, "tools", "install-bench-deps.sh"), apt)
    assert done.returncode == 0, done.stderr
    calls = (tmp_path / "apt.log").read_text().splitlines()
    assert any(line.startswith("[install]") and "[-s]" not in line and line.endswith("[time] ") for line in calls), calls
