"""The C++ layer over the stable C API: binding, calls, classes, errors, arrays, exports."""

import glob
import inspect
import os
import subprocess
import sys

import numpy as np
import pytest

import _kxtest_core as core

BUILD = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "build")


def test_arguments_bind_as_python_binds_them():
    assert str(inspect.signature(core.bind)) == "(a, /, b=2, *args, c, d='x', **kw)"
    assert core.bind(1, c=3) == (1, 2, (), 3, "x", {})
    assert core.bind(1, 5, 6, 7, c=3, d=4, z=9) == (1, 5, (6, 7), 3, 4, {"z": 9})
    assert core.bind(1, c=3, a=8) == (1, 2, (), 3, "x", {"a": 8})  # positional-only a
    assert core.bind.__doc__ == "Returns its bound arguments."
    assert core.bind.__module__ == "_kxtest_core"
    for call, message in [
        (lambda: core.bind(), "missing 1 required positional argument: 'a'"),
        (lambda: core.bind(1), "missing 1 required keyword-only argument: 'c'"),
        (lambda: core.bind(1, b=2, c=3, **{"b": 4}), "multiple values"),
        (lambda: core.bind(1, 2, b=2, c=3), "multiple values for argument 'b'"),
    ]:
        with pytest.raises(TypeError, match=message):
            call()


def test_calls_from_cpp_with_keywords_and_unpacking():
    def f(*args, **kw):
        return args, kw

    assert core.call_with(f, 3, 4, x=5) == ((1, 3, 4), {"two": 2.5, "x": 5})
    with pytest.raises(TypeError, match="multiple values"):
        core.call_with(f, two=1)


@pytest.mark.parametrize("kind, exc, text", [
    ("value", ValueError, "bad value"),
    ("key", KeyError, "'missing'"),
    ("index", IndexError, "out of range"),
    ("zero", ZeroDivisionError, "float modulo"),
    ("runtime", RuntimeError, "boom"),
    ("file", FileNotFoundError, "/nonexistent-dir/x/y.json"),
    ("python", ValueError, "invalid literal for int"),
    ("custom", ValueError, "custom message"),
    ("latin1", ValueError, "caf\ufffd.msh: broken"),
    ("latin1_std", ValueError, "\ufffd\ufffd"),
    ("file_nul", FileNotFoundError, r"'/no/such\x00dir/\udcff'"),   # the whole path, as os.fsdecode gives it
    ("path", ValueError, "embedded null byte in the path '/tmp/a\\x00b'"),
])
def test_exceptions_cross_the_boundary(kind, exc, text):
    with pytest.raises(exc) as err:
        core.raise_kind(kind)
    assert text in str(err.value)
    if kind == "custom":
        assert type(err.value) is core.CustomError and core.CustomError.__module__ == "_kxtest_core"


@pytest.mark.parametrize("how", ["attr", "call", "eq", "item", "truth", "len", "type", "append"])
def test_an_absent_value_raises_instead_of_crashing(how):
    with pytest.raises(SystemError):
        core.use_absent(how)


def test_exception_from_a_python_callback_passes_through():
    class Mine(Exception):
        pass

    def boom(*args, **kw):
        raise Mine("inner")

    with pytest.raises(Mine, match="inner"):
        core.call_with(boom)


def test_classes_with_cpp_state():
    c = core.Counter(5)
    assert c.bump() == 6 and c.bump(by=4) == 10 and c.value == 10
    c.value = 1
    assert repr(c) == "Counter(1)"
    assert core.Counter.twice(21) == 42
    d = core.Counter.starting_at(7)
    assert type(d) is core.Counter and d.value == 7

    class Sub(core.Counter):
        def bump(self, by=1):
            return super().bump(by * 10)

    s = Sub.starting_at(1)
    assert type(s) is Sub and s.bump() == 11
    assert str(inspect.signature(core.Counter.bump)) == "(self, by=1)"
    assert core.Counter.bump.__qualname__ == "Counter.bump"


def test_arrays_zero_copy():
    x = np.arange(6.0).reshape(2, 3)
    y = core.scaled(x, 2.0)
    assert y.shape == (2, 3) and y.dtype == np.float64
    np.testing.assert_array_equal(y, x * 2)
    assert core.same_array(x)  # no copy of a C-contiguous float64 array
    assert not core.same_array(x.T)
    np.testing.assert_array_equal(core.scaled([1, 2], 0.5), [0.5, 1.0])
    ints = np.zeros(4, dtype=np.int64)
    core.fill_index(ints)
    assert ints.tolist() == [0, 1, 2, 3]
    with pytest.raises(ValueError):
        core.fill_index(np.zeros(4, dtype=np.int32))


def built_modules():
    mods = glob.glob(os.path.join(BUILD, "python", "**", "*.so"), recursive=True)
    mods += glob.glob(os.path.join(BUILD, "testmods", "*.so"))
    assert mods
    return mods


def test_every_module_exports_only_its_initialiser():
    for path in built_modules():
        assert path.endswith(".abi3.so"), path
        name = os.path.basename(path)[: -len(".abi3.so")]
        out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True)
        symbols = [line.split()[-1] for line in out.stdout.splitlines() if line.strip()]
        assert symbols == ["PyInit_" + name], (path, symbols)


def other_interpreters():
    found = []
    for path in sorted(glob.glob("/root/.pyenv/versions/3.*/bin/python3")) + ["/usr/bin/python3"]:
        try:
            version = subprocess.run([path, "-c", "import sys; print(sys.version_info[1])"],
                                     capture_output=True, text=True, timeout=20).stdout.strip()
        except (OSError, subprocess.TimeoutExpired):
            continue
        if version and int(version) >= 9 and os.path.realpath(path) != os.path.realpath(sys.executable):
            found.append(path)
    return found


def test_modules_import_under_other_python_versions():
    others = other_interpreters()
    if not others:
        pytest.skip("no other Python 3 interpreter on this machine")
    code = ("import kelmora.units as u, _kxtest_core as c; "
            "assert u.UnitSystem.preset('mm').fmt(2.5e8, 'stress') == '250 MPa'; "
            "assert c.bind(1, c=2) == (1, 2, (), 2, 'x', {}); print('ok')")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.join(BUILD, "python"), os.path.join(BUILD, "testmods")]))
    for path in others:
        out = subprocess.run([path, "-c", code], capture_output=True, text=True, env=env, timeout=60)
        assert out.stdout.strip() == "ok", (path, out.stderr)


# A daemon thread still running while the interpreter exits; the exit handler registered
# before the import runs after the layer's own, with the lock let go for the daemon thread.
AT_EXIT = """
import atexit, threading, time
atexit.register(time.sleep, 0.2)
import _kxtest_core as core
def work():
    while True:
        {body}
threading.Thread(target=work, daemon=True).start()
time.sleep(0.05)
print("done", flush=True)
"""


@pytest.mark.parametrize("body", [
    "core.Keeper(object())",  # C++ state dropped with the lock held takes it again
    "core.call_back(lambda: None)",  # a function takes the lock it holds
    "core.call_with(lambda *a, **k: sum(range(100000)))",  # Python code run from C++
    "core.call_back(lambda: None, released=True)",  # a kernel's callback: waits for the end
])
def test_a_daemon_thread_in_the_layer_at_exit_lets_the_script_end(body):
    """A thread that held the lock and asked for it again was parked for good, holding it: the
    exiting thread waited for ever. One running Python code from C++ as the interpreter ended
    it was unwound through the C++ frames: the process aborted (in about half the runs)."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.join(BUILD, "python"), os.path.join(BUILD, "testmods")]))
    for _ in range(4):
        r = subprocess.run([sys.executable, "-c", AT_EXIT.format(body=body)], capture_output=True, text=True,
                           env=env, timeout=30)
        assert (r.returncode, r.stdout, r.stderr) == (0, "done\n", "")
