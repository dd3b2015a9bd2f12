"""What one module of window tests leaves behind for the next ones in the same test process:
each case runs two small modules in a pytest of its own, with this folder's fixtures, and the
second module must find the process as a fresh one would be."""
import os
import subprocess
import sys
import textwrap

import kelmora

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))


def run_modules(tmp_path, **modules):
    """Runs the modules (name -> source), in the order given, in one pytest process with the
    window tests' fixtures; returns (exit code, output)."""
    for name, text in modules.items():
        (tmp_path / (name + ".py")).write_text(textwrap.dedent(text))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [os.path.dirname(os.path.dirname(kelmora.__file__)), HERE, TESTS]))
    out = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-p", "no:random_order", "-p", "no:xdist",
                          "-p", "conftest", *(name + ".py" for name in modules)],
                         cwd=tmp_path, env=env, capture_output=True, text=True, timeout=300)
    return out.returncode, out.stdout + out.stderr


NEXT_MODULE_PUMPS = """
    import time
    import tkinter

    def test_a_window_on_the_main_screen(root):
        tkinter.Label(root, text="next").pack()
        for _ in range(20):
            root.update()
            time.sleep(0.01)
"""


def test_a_second_screen_outlives_the_module_that_used_it(tmp_path):
    # Tk stays connected to every display it opened: had the module's server gone at its end,
    # the next module's first event pass would end the process ("fatal IO error").
    code, out = run_modules(tmp_path, test_a_small_screen="""
        import tkinter
        import pytest
        import xvfb_support

        @pytest.fixture(scope="module")
        def small():
            return xvfb_support.lasting("-screen", "0", "640x480x24", "-dpi", "96")

        def test_a_window_there(small):
            r = tkinter.Tk(screenName=small)
            tkinter.Label(r, text="small").pack()
            r.update()
            assert r.winfo_screenwidth() == 640
            r.destroy()
    """, test_b_next=NEXT_MODULE_PUMPS)
    assert code == 0 and "2 passed" in out, out[-3000:]
