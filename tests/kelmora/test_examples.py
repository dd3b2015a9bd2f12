"""Every bundled example runs as `python -m kelmora --example NAME` and passes its own check."""
import os
import subprocess

import pytest

import kelmora
from kelmora import guides

PACKAGE = os.path.dirname(os.path.dirname(kelmora.__file__))


@pytest.mark.parametrize("name", [f[:-3] for f in guides._example_files()])
def test_example_passes_its_check(name, tmp_path):
    env = dict(os.environ, PYTHONPATH=PACKAGE, KELMORA_OUT=str(tmp_path / "out"), MPLBACKEND="Agg")
    r = subprocess.run(["/usr/bin/python3", "-m", "kelmora", "--example", name], capture_output=True,
                       text=True, env=env, cwd=tmp_path, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr
    assert r.stdout.strip()
    assert not (tmp_path / "kelmora_output").exists()      # pictures go to KELMORA_OUT only


def test_every_example_describes_itself(capsys):
    guides.examples()
    lines = capsys.readouterr().out.splitlines()
    names = [f[:-3] for f in guides._example_files()]
    assert {"cantilever", "plate_modes", "cooling_fin", "channel_flow", "units_materials",
            "mesh_quality", "frame", "plate"} <= set(names)
    for line, name in zip(lines, names):
        assert line.startswith("  " + name.ljust(28) + " ") and len(line) > 32
