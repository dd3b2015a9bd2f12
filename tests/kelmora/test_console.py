"""python -m kelmora: the command line, the namespace, the banner and the plain console,
run in subprocesses as a user runs them."""
import os
import subprocess
import sys

import pytest

import kelmora
import kelmora.console as console
from kelmora import guides

PY = "/usr/bin/python3"
PACKAGE = os.path.dirname(os.path.dirname(kelmora.__file__))


def run(args, tmp_path, stdin="", env=None, extra_path=None):
    e = dict(os.environ, HOME=str(tmp_path), KELMORA_OUT=str(tmp_path / "out"), MPLBACKEND="Agg")
    e["PYTHONPATH"] = os.pathsep.join(([str(extra_path)] if extra_path else []) + [PACKAGE])
    e.update(env or {})
    return subprocess.run([PY, "-m", "kelmora", *args], input=stdin, capture_output=True, text=True,
                          env=e, cwd=tmp_path, timeout=120)


@pytest.fixture
def script(tmp_path):
    path = tmp_path / "s.py"
    path.write_text("import sys\nprint('argv', sys.argv[1:])\nfrom_script = len(sys.argv)\n")
    return path


# Words after `-m kelmora`, and what stdout must hold (or, for the exit status, the status).
CASES = [
    (["--version"], "kelmora 0.1.0 (0.1)\n", 0),
    (["--version", "--examples"], "kelmora 0.1.0 (0.1)\n", 0),
    (["--examples"], "show_example('name') prints the source; run_example('name') runs it.", 0),
    (["--cheatsheet", "cfd"], "## ", 0),
    (["--references"], "## ", 0),
    (["-c", "1 + 1"], "", 0),
    # -c beats a script, and sys.argv stays the interpreter's own.
    (["-c", "import sys; print('argv', sys.argv[1:2])", "SCRIPT", "x"], "argv ['-c']\n", 0),
    (["-c", "print(sorted(k for k in ('kx', 'np', 'plot', 'Flow', 'run_example') if k in globals()))"],
     "['Flow', 'kx', 'np', 'plot', 'run_example']", 0),
    (["SCRIPT", "a", "-i"], "argv ['a', '-i']", 0),
    (["--bogus"], "", 2),
    (["-c"], "", 2),
    (["-c", "raise SystemExit(7)"], "", 7),
]


@pytest.mark.parametrize("args, out, status", CASES)
def test_command_lines(args, out, status, tmp_path, script):
    r = run([str(script) if a == "SCRIPT" else a for a in args], tmp_path)
    assert r.returncode == status, r.stderr
    assert out in r.stdout
    if status == 2:
        assert r.stderr.startswith("usage: python -m kelmora")
    assert "Kelmora 0.1 console" not in r.stderr          # none of these opens the console


def test_informational_options_stay_light(tmp_path):
    code = ("import sys, kelmora.console as c\n"
            "for argv in (['--version'], ['--examples'], ['--cheatsheet'], ['--references', 'x']):\n"
            "    c.main(argv)\n"
            "heavy = [m for m in ('numpy', 'kelmora.plot', 'matplotlib', 'IPython', 'readline') if m in sys.modules]\n"
            "print('HEAVY', heavy)\n")
    r = subprocess.run([PY, "-c", code], capture_output=True, text=True, cwd=tmp_path,
                       env=dict(os.environ, PYTHONPATH=PACKAGE), timeout=60)
    assert "HEAVY []" in r.stdout, r.stdout + r.stderr


def test_cheatsheet_option_without_value_prints_everything(tmp_path):
    whole, empty = run(["--cheatsheet"], tmp_path), run(["--cheatsheet="], tmp_path)
    assert whole.stdout == empty.stdout
    assert whole.stdout == guides.read_document("CHEATSHEET.md") + "\n"


def test_script_with_inspect_keeps_argv_and_names(tmp_path, script):
    r = run(["-i", "--plain", str(script), "a", "b"], tmp_path,
            stdin="print('console', sys.argv[1:], from_script, 'Flow' in dir())\n")
    assert r.returncode == 0, r.stderr
    assert "argv ['a', 'b']" in r.stdout
    assert "console ['a', 'b'] 3 True" in r.stdout
    assert r.stderr.startswith("Kelmora 0.1 console (Python ")


def test_code_string_with_inspect_opens_console_with_its_names(tmp_path):
    r = run(["-c", "z = 41", "-i", "--plain"], tmp_path, stdin="print(z + 1)\n")
    assert "42" in r.stdout


def test_failing_script_never_reaches_the_console(tmp_path):
    bad = tmp_path / "bad.py"
    bad.write_text("raise RuntimeError('broken')\n")
    r = run(["-i", "--plain", str(bad)], tmp_path, stdin="print('CONSOLE')\n")
    assert r.returncode == 1
    assert "RuntimeError: broken" in r.stderr
    assert "CONSOLE" not in r.stdout and "Kelmora 0.1 console" not in r.stderr


@pytest.mark.parametrize("args, said", [
    (["--example", "nope"], "python -m kelmora: no example 'nope'; examples(): ['"),
    (["missing.py", "-i"], "python -m kelmora: can't open file 'missing.py': no such file"),
])
def test_what_names_nothing_is_one_line(tmp_path, args, said):
    # A traceback once stood where every other console error is one line.
    r = run(args, tmp_path)
    assert r.returncode == 2 and r.stdout == ""
    assert r.stderr.startswith(said) and r.stderr.count("\n") == 1 and "Traceback" not in r.stderr


def test_empty_example_counts_as_not_given(tmp_path):
    r = run(["--example", "", "--plain"], tmp_path, stdin="print('OPEN', 'np' in dir())\n")
    assert "OPEN True" in r.stdout


def test_plain_console_runs_piped_statements_and_cuts_its_history(tmp_path):
    history = tmp_path / ".kelmora_history"
    history.write_text("".join(f"old_{i}\n" for i in range(6000)))
    r = run(["--plain"], tmp_path, stdin="x = 6\nprint(x * 7)\nfor i in range(2):\n    print('i', i)\n\n")
    assert r.returncode == 0, r.stderr
    assert "42" in r.stdout and "i 1" in r.stdout
    lines = history.read_text().splitlines()
    assert len(lines) == 5000 and lines[-1] == "old_5999"
    banner = r.stderr.splitlines()
    assert banner[0].startswith("Kelmora 0.1 console (Python ")
    assert banner[4] == "Ctrl+C interrupts a running solve and keeps the partial solution; Ctrl+D exits."


@pytest.fixture
def fake_ipython(tmp_path):
    """A recording IPython package: start_ipython writes its arguments and returns."""
    pkg = tmp_path / "fake" / "IPython"
    pkg.mkdir(parents=True)
    (pkg / "__init__.py").write_text(
        "def start_ipython(argv=None, user_ns=None):\n"
        "    print('IPYTHON', argv, sorted(k for k in ('kx', 'np', 'z') if k in user_ns))\n")
    return tmp_path / "fake"


def test_ipython_road(tmp_path, fake_ipython):
    r = run(["-c", "z = 1", "-i"], tmp_path, extra_path=fake_ipython)
    lines = r.stdout.splitlines()
    assert lines[0].startswith("Kelmora 0.1 console (Python ")
    assert lines[5] == "IPYTHON ['--no-banner'] ['kx', 'np', 'z']"
    plain = run(["--plain"], tmp_path, extra_path=fake_ipython, stdin="print('PLAIN')\n")
    assert "IPYTHON" not in plain.stdout and "PLAIN" in plain.stdout


def test_interact_without_banner(fake_ipython, monkeypatch, capsys):
    monkeypatch.syspath_prepend(str(fake_ipython))
    monkeypatch.setitem(sys.modules, "IPython", None)      # put back as it was afterwards
    del sys.modules["IPython"]
    try:
        console.interact({"kx": kelmora, "np": None}, show_banner=False)
    finally:
        sys.modules.pop("IPython", None)
    assert capsys.readouterr().out == "IPYTHON ['--no-banner'] ['kx', 'np']\n"


@pytest.mark.parametrize("found, wording", [
    (None, "not found (Geometry.mesh needs it; set KELMORA_GMSH)"),
    ("", "not found (Geometry.mesh needs it; set KELMORA_GMSH)"),
    ("/opt/gmsh", "/opt/gmsh"),
])
def test_banner_gmsh_line(found, wording, monkeypatch):
    monkeypatch.setattr(kelmora, "find_gmsh", lambda: found)
    lines = console.banner().split("\n")
    assert len(lines) == 5
    assert lines[3] == f"Gmsh: {wording}; matplotlib available"
    assert lines[1] == ("Preloaded: kx, np, plot, plt, Mesh, Geometry, open_geometry, mesh_quality, "
                        "Elasticity, Conduction, Flow")


def test_namespace_order_and_plt():
    ns = console.namespace()
    assert list(ns)[:6] == ["kx", "np", "plot", "Mesh", "Geometry", "open_geometry"]
    assert list(ns)[-1] == "plt" and ns["plot"] is kelmora.plot


def test_module_text():
    doc = console.__doc__
    assert doc.startswith("The Kelmora interactive console.\n\npython -m kelmora ")
    assert doc.endswith("\n")
    assert "\n" + " " * 34 + "standard Python console" in doc
    assert "python -m kelmora script.py".ljust(34) + "run a script" in doc
