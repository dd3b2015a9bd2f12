"""The desktop entry point: the command line (shortcut actions, project, example, splash and
welcome switches) with the main window stood in for, and real start-ups in a subprocess
under Xvfb through `python -m kelmora.gui` and `kelmora.gui.start.main`."""
import json
import os
import subprocess
import sys
import textwrap
import time
import tkinter

import pytest

from kelmora.gui import start, templates
from conftest import StandInApp

BUILD_PY = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))), "build", "python")


def test_loading_start_imports_nothing_heavy():
    code = ("import sys; import kelmora.gui.start; "
            "print(sorted(m for m in ('numpy', 'matplotlib', 'kelmora.gui.app', 'kelmora.gui.look', "
            "'kelmora.gui.splash', 'kelmora._core') if m in sys.modules))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=BUILD_PY), check=True).stdout
    assert out.strip() == "[]"


def test_command_line_help_and_refusals(capsys):
    with pytest.raises(SystemExit) as e:
        start.main(["--help"])
    assert e.value.code == 0 and "usage: kelmora-gui" in capsys.readouterr().out
    for bad in (["--example", "x"], ["a", "b"], ["--nope"]):
        with pytest.raises(SystemExit) as e:
            start.main(bad)
        assert e.value.code == 2


@pytest.mark.parametrize("argv, call", [
    (["--create-shortcut", "--remove-shortcut"], ("remove",)),
    (["--create-shortcut", "--no-desktop", "--no-menu"], ("create", False, False)),
    (["--create-shortcut", "--no-menu"], ("create", True, False)),
])
def test_shortcut_actions_print_and_return(monkeypatch, capsys, argv, call):
    from kelmora.gui import shortcut
    calls = []
    monkeypatch.setattr(shortcut, "remove_shortcut", lambda: calls.append(("remove",)) or "Removed x.")
    monkeypatch.setattr(shortcut, "create_shortcut", lambda d, m: calls.append(("create", d, m)) or "Made.")
    monkeypatch.setattr(tkinter, "Tk", lambda *a, **k: pytest.fail("no window on this path"))
    assert start.main(argv) == 0
    assert calls == [call] and capsys.readouterr().out in ("Removed x.\n", "Made.\n")


class FakeApp(StandInApp):
    """The main window, recording what start-up asks of it."""
    OWN = ("styled", "calls", "shown_when_built", "made")
    made = []

    def __init__(self, root, settings, styled=False):
        self.root, self.settings, self.styled, self.calls = root, settings, styled, []
        self.shown_when_built = root.state()
        FakeApp.made.append(self)

    def _read_project(self, path):
        self.calls.append(("read_project", path))

    def open_template(self, i):
        self.calls.append(("open_template", i))

    def start_window(self):
        self.calls.append(("start_window",))

    def log(self, text, tag=None):
        self.calls.append(("log", text, tag))

    def offer_recovery(self):
        return False


@pytest.fixture
def started(monkeypatch, tmp_path, keep_look):
    """started(argv, **settings) runs start.main with the main window stood in for and the
    main loop ended at once; returns (app, what happened)."""
    from kelmora.gui import app as A, splash
    import matplotlib
    import matplotlib.pyplot as plt
    backend = matplotlib.get_backend()
    monkeypatch.setenv("KELMORA_HOME", str(tmp_path))
    FakeApp.made.clear()
    monkeypatch.setattr(A, "App", FakeApp)
    seen = {"splash": [], "after": [], "errors": [], "order": []}

    class FakeSplash:
        def __init__(self, root, version, show_tip=True):
            seen["splash"].append(("new", version, show_tip))

        def step(self, text, percent):
            seen["splash"].append((text, percent))

        def close(self):
            seen["order"].append("close")

    monkeypatch.setattr(splash, "Splash", FakeSplash)
    real_after = tkinter.Misc.after

    def after(self, ms, func=None, *args):
        if ms == 300:
            seen["after"].append(func)
        return real_after(self, ms, func, *args)
    monkeypatch.setattr(tkinter.Misc, "after", after)
    real_deiconify = tkinter.Wm.deiconify
    monkeypatch.setattr(tkinter.Wm, "deiconify", lambda self: seen["order"].append("deiconify") or real_deiconify(self))
    monkeypatch.setattr(tkinter.Misc, "mainloop", lambda self, n=0: self.destroy())
    monkeypatch.setattr(start.messagebox, "showerror", lambda *a, **k: seen["errors"].append((a, k)))

    def run(argv, **entries):
        with open(tmp_path / "settings.json", "w") as f:
            json.dump(entries, f)
        assert start.main(argv) == 0
        a = FakeApp.made[-1]
        for f in seen["after"]:
            f()
        return a, seen
    yield run
    plt.switch_backend(backend)      # start.main chose TkAgg for the whole process


def names(a):
    return [c[0] for c in a.calls]


def test_stages_and_order(started):
    a, seen = started([])
    assert seen["splash"] == [("new", start.__version__, True), ("Loading the solvers ...", 15),
                              ("Loading the plotting library ...", 40), ("Looking for Gmsh ...", 60),
                              ("Building the window ...", 75), ("Ready.", 100)]
    assert seen["order"] == ["close", "deiconify"] and a.styled and a.shown_when_built == "withdrawn"
    assert names(a) == ["start_window"]
    import matplotlib
    assert matplotlib.get_backend() == "TkAgg"


@pytest.mark.parametrize("argv, entries, splash, calls", [
    (["--no-splash"], {}, [], ["start_window"]),
    ([], {"splash": False}, [], ["start_window"]),
    ([], {"tips": 0}, [("new", start.__version__, False)], ["start_window"]),
    (["--example", "3"], {}, None, [("open_template", 2)]),
    (["--example", "0"], {}, None, ["start_window"]),
    (["--example", "0"], {"start_window": False}, None, []),
    ([""], {}, None, ["start_window"]),                         # an empty project counts as none
    (["--no-desktop", "--no-menu"], {}, None, ["start_window"]),
])
def test_command_lines(started, argv, entries, splash, calls):
    a, seen = started(argv, **entries)
    if splash is not None:
        assert seen["splash"][:1] == splash
    assert [c if c[0] != "start_window" else "start_window" for c in a.calls] == \
        [c if isinstance(c, tuple) else c for c in calls]


@pytest.mark.parametrize("n", [-1, len(templates.TEMPLATES) + 1, 10 ** 30])
def test_example_out_of_range_is_refused(started, n):
    a, seen = started(["--example", str(n)])
    (name, text, tag), rest = a.calls[0], names(a)[1:]
    assert name == "log" and tag == "err" and "1 to %d" % len(templates.TEMPLATES) in text and str(n) in text
    assert rest == ["start_window"]


def test_project_on_the_command_line(started, tmp_path):
    """A project named on the command line was read on the window's thread, however large,
    with nothing drawn meanwhile: it is read as File > Open reads one (off the window's thread
    when large, its errors said by the window), and the example asked for as well waits."""
    a, seen = started([str(tmp_path / "plate.kelmora"), "--example", "2"])
    assert a.calls == [("read_project", str(tmp_path / "plate.kelmora"))] and seen["errors"] == []


def test_the_main_window_is_drawn_before_the_welcome_window_is_built(started, monkeypatch):
    # The main window's first layout and drawing may still be pending when the welcome window's
    # 300 ms are up (a busy machine): it is done first, not half a second later.
    order = []
    monkeypatch.setattr(FakeApp, "start_window", lambda self: order.append("welcome"))

    def mainloop(self, n=0):
        def busy():
            self.after_idle(lambda: order.append("drawn"))
            time.sleep(0.08)  # the welcome window's time comes meanwhile
        self.after(250, busy)
        end = time.monotonic() + 10
        while "welcome" not in order and time.monotonic() < end:
            self.tk.dooneevent(tkinter._tkinter.DONT_WAIT)
            time.sleep(0.001)
        self.destroy()
    monkeypatch.setattr(tkinter.Misc, "mainloop", mainloop)
    started([])
    assert order[:2] == ["drawn", "welcome"]


def test_dpi_aware_does_nothing_here():
    assert start._dpi_aware() is None and start.APP_ID == "Halvek27.Kelmora"


# ---- real start-ups in a subprocess -----------------------------------------------------------

DRIVER = textwrap.dedent("""
    import json, os, sys, time, tkinter
    from PIL import ImageGrab
    out = {"t0": time.time()}
    grabs = os.environ["GRABS"]

    def hex_at(img, x, y):
        return "#%02X%02X%02X" % img.getpixel((x, y))[:3]

    from kelmora.gui import splash
    real_step = splash.Splash.step

    def step(self, text, percent):
        real_step(self, text, percent)
        if percent == 15:
            img = ImageGrab.grab(xdisplay=os.environ["DISPLAY"])
            x, y = self.win.winfo_rootx(), self.win.winfo_rooty()
            img.crop((x, y, x + 600, y + 400)).save(os.path.join(grabs, "start_loading.png"))
            out["ground"] = hex_at(img, x + 10, y + 390)
            out["track"] = hex_at(img, x + 560, y + 305)
            out["splash_at"] = time.time() - out["t0"]
    if os.environ.get("GRAB_SPLASH"):
        splash.Splash.step = step

    real_loop = tkinter.Misc.mainloop

    def mainloop(self, n=0):
        def drive():
            from kelmora.gui import app as A
            import gc
            a = [o for o in gc.get_objects() if isinstance(o, A.App)][0]
            out["shown"] = time.time() - out["t0"]
            out["state"] = self.state()
            out["title"] = self.title()
            out["log"] = a.msg.get("1.0", "end")
            out["work"] = a.work
            sys.path.insert(0, os.environ["SUPPORT"])
            from layout_support import problems
            out["problems"] = problems(self)
            ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).save(os.path.join(grabs, "start_main.png"))
            self.tk.call(self.protocol("WM_DELETE_WINDOW"))
        self.after(int(os.environ.get("WAIT", "1500")), drive)
        real_loop(self, n)
        out["ended"] = True
    tkinter.Misc.mainloop = mainloop
    from kelmora.gui import start
    code = start.main(sys.argv[1:])
    out["code"] = code
    json.dump(out, open(os.environ["OUT"], "w"))
""")


def run_program(tmp_path, argv, **env):
    home = tmp_path / "home"
    home.mkdir(exist_ok=True)
    grabs = os.path.join(os.path.dirname(BUILD_PY), "grabs")
    os.makedirs(grabs, exist_ok=True)
    out = tmp_path / "out.json"
    e = dict(os.environ, PYTHONPATH=BUILD_PY, KELMORA_HOME=str(home), HOME=str(home), OUT=str(out),
             GRABS=grabs, SUPPORT=os.path.dirname(os.path.abspath(__file__)), **env)
    r = subprocess.run([sys.executable, "-c", DRIVER] + argv, env=e, capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return json.loads(out.read_text()), home


def test_program_starts_with_the_loading_screen_and_quits(tmp_path):
    out, home = run_program(tmp_path, [], GRAB_SPLASH="1")
    assert out["ground"] == "#23284C" and out["track"] == "#323866"
    assert out["state"] == "normal" and out["code"] == 0 and out["ended"]
    assert "Kelmora" in out["log"] and not os.path.exists(out["work"])
    # Built while withdrawn behind the loading screen, the window is still laid out to the
    # size it is shown at (the inspector's content once stayed wider than the inspector).
    assert out["problems"] == []
    s = json.loads((home / "settings.json").read_text())
    assert s["geometry"] and "side_width" in s


def test_program_opens_a_project_from_the_command_line(tmp_path):
    from kelmora.gui import project
    p = tmp_path / "plate.kelmora"
    q = project.new_project("static", 2)
    q["name"] = "plate"
    p.write_text(json.dumps(q))
    out, home = run_program(tmp_path, ["--no-splash", str(p)], WAIT="3000")
    assert out["code"] == 0 and "plate" in out["title"]


def test_python_m_kelmora_gui_help():
    r = subprocess.run([sys.executable, "-m", "kelmora.gui", "--help"], capture_output=True, text=True,
                       env=dict(os.environ, PYTHONPATH=BUILD_PY))
    assert r.returncode == 0 and r.stdout.startswith("usage: kelmora-gui")
    assert "--no-splash" in r.stdout and "open example number N (1-based)" in r.stdout


# A SIGTERM while a window waits for an answer inside Tk, where Python runs no handler of its
# own: the program's only Python timer below stops once the window is up.
WAITING = textwrap.dedent("""
    import os, sys, tkinter
    real_loop = tkinter.Misc.mainloop

    def watch(self):
        def up():
            names = self.tk.splitlist(self.tk.call("grab", "current"))   # Tk's own dialogs: no widget object
            grabbed = str(names[0]) if names else ""
            if not grabbed or not self.tk.getboolean(self.tk.call("winfo", "viewable", grabbed)):
                self.after(50, up)
                return
            with open(os.environ["UP"], "w") as f:
                f.write(grabbed)
        self.after(50, up)

    if os.environ["WHAT"] == "recovery":   # asked before the main loop runs
        real_init = tkinter.Tk.__init__

        def init(self, *a, **k):
            real_init(self, *a, **k)
            watch(self)
        tkinter.Tk.__init__ = init

    def mainloop(self, n=0):
        def act():
            from kelmora.gui import app as A
            import gc
            a = [o for o in gc.get_objects() if isinstance(o, A.App)][0]
            what = os.environ["WHAT"]
            if what == "question":
                a.project["bcs"]["edge"] = {"type": "fixed"}   # a real change: quitting asks
                a.changed()
                self.tk.call(self.protocol("WM_DELETE_WINDOW"))
            elif what == "open":
                a.open_project()
            elif what == "new":
                a.new_project()
            elif what in ("sigint", "stuck"):
                a.project["bcs"]["edge"] = {"type": "fixed"}
                a.changed()
                with open(os.environ["READY"], "w") as f:
                    f.write("changed")
                if what == "stuck":
                    self.tk.call("after", 30000)   # inside Tcl, where no Python handler runs
            elif what in ("busy", "thread"):
                import threading, time
                a.project["bcs"]["edge"] = {"type": "fixed"}
                a.changed()
                if what == "thread":   # a worker the interpreter's end would wait for
                    threading.Thread(target=time.sleep, args=(30,)).start()
                else:                  # a program it started, as gmsh or the solver process
                    import subprocess
                    child = subprocess.Popen(["sleep", "600"], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
                    with open(os.environ["CHILD"], "w") as f:
                        f.write(str(child.pid))
                with open(os.environ["READY"], "w") as f:
                    f.write("busy")
                if what == "busy":     # a long call on the main thread that runs Python now and then
                    end = time.monotonic() + 30
                    while time.monotonic() < end:
                        time.sleep(0.01)
            elif what == "held":   # a long native call that holds the interpreter throughout
                with open(os.environ["READY"], "w") as f:
                    f.write("held")
                sum(range(10 ** 12))
            elif what == "large":
                a.project["bcs"]["edge"] = {"type": "fixed"}
                a.changed()
                a.confirm_discard = lambda: True   # the question is answered: the file opens
                with open(os.environ["READY"], "w") as f:
                    f.write("opening")
                a.open_project(os.environ["LARGE"])
        if os.environ["WHAT"] != "recovery":
            watch(self)
        if os.environ["WHAT"] not in ("welcome", "recovery"):
            self.after(300, act)
        real_loop(self, n)
    tkinter.Misc.mainloop = mainloop
    from kelmora.gui import start
    sys.exit(start.main(["--no-splash"]))
""")


def start_waiting(tmp_path, home, what, **env):
    e = dict(os.environ, PYTHONPATH=BUILD_PY, KELMORA_HOME=str(home), HOME=str(home), UP=str(tmp_path / "up"),
             WHAT=what, TMPDIR=str(tmp_path), READY=str(tmp_path / "ready"), **env)
    return subprocess.Popen([sys.executable, "-c", WAITING], env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)


def wait_for(path, proc, seconds=60):
    import time
    end = time.monotonic() + seconds
    while not path.exists() and proc.poll() is None and time.monotonic() < end:
        time.sleep(0.05)
    assert path.exists(), proc.communicate(timeout=10)


def terminated(proc, before, seconds):
    """Runs before(), sends SIGTERM and waits for the end (the process is killed if it is not
    over by then); returns what it wrote to stderr."""
    import signal
    try:
        before()
        proc.send_signal(signal.SIGTERM)
        return proc.communicate(timeout=seconds)[1]
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@pytest.mark.parametrize("what", ["welcome", "question", "open", "new"])
def test_sigterm_ends_the_program_while_a_window_waits_for_an_answer(tmp_path, what):
    import signal
    import time
    home = tmp_path / "home"
    home.mkdir()
    if what != "welcome":
        (home / "settings.json").write_text(json.dumps({"start_window": False}))
    proc = start_waiting(tmp_path, home, what)
    err = terminated(proc, lambda: wait_for(tmp_path / "up", proc), 30)
    assert proc.returncode == 128 + signal.SIGTERM, err
    assert "Traceback" not in err and "Error" not in err, err
    assert not [n for n in os.listdir(tmp_path) if n.startswith("kelmora_gui_")]   # the work folder went
    # The question was not answered Yes; unsaved work is kept for the next start.
    assert [f.name for f in home.glob("*.kelmora")] == (["recovery.kelmora"] if what == "question" else [])


@pytest.mark.parametrize("first", [None, "sigint"])
def test_sigterm_while_recovered_work_is_offered_keeps_it_for_the_next_start(tmp_path, first):
    """The question closed by the end was taken for No, and the recovery copy went with it.
    Ctrl+C while it waited quit the window under it: the program failed with a traceback of
    the destroyed application; the request now waits for the answer."""
    import signal
    import time
    from kelmora.gui import project, templates
    home = tmp_path / "home"
    home.mkdir()
    (home / "settings.json").write_text(json.dumps({"start_window": False}))
    p = templates.cantilever_2d()
    p["name"] = "kept beam"
    project.save(p, str(home / "recovery.kelmora"))
    (home / "recovery.json").write_text(json.dumps({"path": None}))
    kept = (home / "recovery.kelmora").read_bytes()
    proc = start_waiting(tmp_path, home, "recovery")

    def before():
        wait_for(tmp_path / "up", proc)
        if first:
            proc.send_signal(signal.SIGINT)
            time.sleep(1.0)
            assert proc.poll() is None, proc.communicate(timeout=10)   # the question still waits
    err = terminated(proc, before, 30)
    assert proc.returncode == 128 + signal.SIGTERM, err
    assert "Traceback" not in err, err
    assert (home / "recovery.kelmora").read_bytes() == kept and (home / "recovery.json").exists()


@pytest.mark.parametrize("what", ["sigint", "stuck"])
def test_ctrl_c_asks_and_sigterm_keeps_unsaved_work(tmp_path, what):
    """Ctrl+C ended the window at once with a KeyboardInterrupt traceback, the unsaved edit
    lost: it asks as Ctrl+Q does now. SIGTERM while the main thread is held inside Tcl (where
    no Python handler runs) waited for it, 30 s here; the window ends within a second or so,
    and either way the unsaved work is kept for the next start."""
    import signal
    home = tmp_path / "home"
    home.mkdir()
    (home / "settings.json").write_text(json.dumps({"start_window": False}))
    proc = start_waiting(tmp_path, home, what)

    def before():
        wait_for(tmp_path / "ready", proc)
        if what == "sigint":
            proc.send_signal(signal.SIGINT)
            wait_for(tmp_path / "up", proc)   # the question about the unsaved changes
        else:
            time.sleep(0.3)
    err = terminated(proc, before, 8)
    assert proc.returncode == 128 + signal.SIGTERM, err
    assert "Traceback" not in err and "KeyboardInterrupt" not in err, err
    kept = json.loads((home / "recovery.kelmora").read_text())
    assert kept["bcs"]["edge"] == {"type": "fixed"}


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except FileNotFoundError:
        return False


@pytest.mark.parametrize("what", ["busy", "thread", "large", "held"])
def test_sigterm_ends_the_program_within_its_deadline_whatever_runs(tmp_path, what):
    """The watchdog stood down once the handler had begun, after which a long call on the main
    thread, or the interpreter's end waiting for a thread, held the process for as long as they
    lasted (30 s here); SIGTERM while a project of 150,000 named face selections opened ran on
    to the end of the open and aborted ("FATAL: exception not rethrown"). The deadline holds
    now, with the process's own status and the unsaved work kept, also when a native call
    holds the interpreter all the while."""
    import signal
    import time
    env = {}
    if what == "large":
        from kelmora.gui import project, templates
        p = templates.bracket_3d()
        p["geometry"]["names"] = [{"name": f"face sel {i}", "how": "faces", "faces": [1 + i % 6]}
                                  for i in range(150000)]
        env["LARGE"] = str(tmp_path / "large.kelmora")
        project.save(p, env["LARGE"])
    home = tmp_path / "home"
    home.mkdir()
    (home / "settings.json").write_text(json.dumps({"start_window": False}))
    proc = start_waiting(tmp_path, home, what, CHILD=str(tmp_path / "child"), **env)
    sent = []

    def before():
        wait_for(tmp_path / "ready", proc)
        time.sleep(0.3)   # into the long call, the wait or the open
        sent.append(time.monotonic())
    err = terminated(proc, before, 40)
    took = time.monotonic() - sent[0]
    assert proc.returncode == 128 + signal.SIGTERM, err
    assert "FATAL" not in err and "Traceback" not in err, err
    assert took < 2.5, took
    assert not [n for n in os.listdir(tmp_path) if n.startswith("kelmora_gui_")]   # the work folder went
    if what == "held":   # nothing can be kept while the interpreter cannot be had; the end is on time
        assert not (home / "recovery.kelmora").exists()
        return
    kept = json.loads((home / "recovery.kelmora").read_text())
    assert kept["bcs"]["edge"] == {"type": "fixed"} and not kept["geometry"]["names"]   # the project before
    if what == "busy":   # the program it started went with it
        child = int((tmp_path / "child").read_text())
        end = time.monotonic() + 5
        while running(child):
            assert time.monotonic() < end, "the child runs on"
            time.sleep(0.05)
