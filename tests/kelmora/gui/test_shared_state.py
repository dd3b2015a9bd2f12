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


def test_a_module_s_shared_window_leaves_the_look_as_it_found_it(tmp_path):
    # The shared window of a module applies a dark look at a larger scale; the styles add
    # their roles (the toolbar's platter) to the live palette.
    code, out = run_modules(tmp_path, test_a_dark_window="""
        import pytest
        from kelmora.gui import look, widgets as w
        from tk_support import make_root

        @pytest.fixture(scope="module")
        def shared():
            root = make_root()
            look.apply_look(root, {"theme": "dark", "accent": "red", "ui_scale": 1.5})
            yield root
            root.destroy()

        def test_dark(shared):
            assert w.PAL["theme"] == "dark" and "platter" in w.PAL and w.PX["f"] != 1.0
    """, test_b_fresh="""
        from kelmora.gui import sketchpad, widgets as w

        PICK = sketchpad.PICK_PX

        def test_the_palette_of_a_fresh_process():
            assert w.PAL == w.make_palette() and w.PX["f"] == 1.0 and sketchpad.PICK_PX == PICK
    """)
    assert code == 0 and "2 passed" in out, out[-3000:]
