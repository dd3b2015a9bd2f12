"""The whole program laid out: every step panel of every analysis kind, the bottom panel's tabs,
the design workspace with every feature's property panel, the drawing workspace and the
dialogs, under the system's monospace face and under each other common one (in a process of
its own), in the real main
window: at 1280x800 in every language, at 1600x1000 in English and in the two catalogues with
the longest texts, and at 1600x1000 with the interface at 150 % in English, the longest
catalogue and a script of its own (Devanagari), and at 150 % in a window as large as a 1366x768
screen (a screen of its own) in every language (the step panels of one analysis kind only in
those whose texts others stand for), and the bottom panel's tabs on a 1024x768 screen at 150 %
and 200 %. Nothing may be cut off or covered
(layout_support.problems); each view that fits the screen is grabbed to build/grabs/layout/
for the eye."""
import json
import os
import re
import shutil
import time
import tkinter

import pytest

from kelmora.gui import app as A
from kelmora.gui import design as D
from kelmora.gui import project
from kelmora.gui import settings as S
from layout_support import problems
from tk_support import GRABS, click, grab, pump, pump_until
import xvfb_support

# Its cases run a minute or more each: `make test` shares them out over its workers on their own.
pytestmark = pytest.mark.spread

LOCALE = os.path.join(os.path.dirname(A.__file__), "locale")


def longest_catalogues(n=2):
    """The n catalogues whose translations are longest in all, in characters."""
    sizes = {}
    for name in (n for n in os.listdir(LOCALE) if n.endswith(".json")):
        with open(os.path.join(LOCALE, name), encoding="utf-8") as f:
            sizes[name[:-5]] = sum(len(v) for v in json.load(f).values() if isinstance(v, str))
    return sorted(sizes, key=sizes.get, reverse=True)[:n]


LANGUAGES = ["en"] + longest_catalogues()
ALL_LANGUAGES = ["en"] + sorted(name[:-5] for name in os.listdir(LOCALE) if name.endswith(".json"))
# (window size, interface size, language): the smallest window in every language (a text
# that is only a little longer in one language pushes a button out), the larger one in the
# longest, and the larger one at 150 % (the panels grow with the interface, the window does not).
# A laptop's 1366x768 screen at 150 %: the window takes what the screen leaves of it below its
# title bar and the desktop's panel, in every language. The three scripts and the longest Latin
# catalogue walk every view there; the other languages, whose texts those stand for, walk one
# analysis kind's steps, the design workspace, the drawing and every dialog, which keeps the
# run short.
SMALL_SCREEN = (1366, 768)
SMALL_FULL = ("en", "de", "ja", "hi")
CASES = [((1280, 800), 1.0, lang) for lang in ALL_LANGUAGES] + \
        [((1600, 1000), 1.0, lang) for lang in LANGUAGES] + \
        [((1600, 1000), 1.5, lang) for lang in LANGUAGES[:2] + ["hi"]] + \
        [((1366, 698), 1.5, lang) for lang in ALL_LANGUAGES]


@pytest.fixture
def small_screen():
    """An Xvfb server of 1366x768 at 96 dpi, shared by the cases of that size. It lasts as long
    as the test process: ended after the cases, it would take down the process at the next
    window test's first event pass (see xvfb_support.lasting)."""
    return xvfb_support.lasting("-screen", "0", "%dx%dx24" % SMALL_SCREEN, "-dpi", "96")
KINDS = [("static", 2), ("static", 3), ("modal", 3), ("buckling", 2), ("transient", 2), ("thermal", 3),
         ("cfd", 2), ("cfd", 3)]


# An older laptop's or a projector's screen, where a large interface size leaves the view
# between the panels little room.
SMALLEST_SCREEN = (1024, 768)


@pytest.fixture
def smallest_screen():
    """An Xvfb server of 1024x768 at 96 dpi, as small_screen is."""
    return xvfb_support.lasting("-screen", "0", "%dx%dx24" % SMALLEST_SCREEN, "-dpi", "96")


@pytest.fixture
def window(keep_look, tmp_path, monkeypatch, request):
    monkeypatch.setenv("KELMORA_HOME", str(tmp_path))
    (w, h), scale, lang = request.param
    if w <= SMALLEST_SCREEN[0]:
        monkeypatch.setenv("DISPLAY", request.getfixturevalue("smallest_screen"))
    elif h < SMALL_SCREEN[1]:  # a window of the small screen opens there (its root too)
        monkeypatch.setenv("DISPLAY", request.getfixturevalue("small_screen"))
    root = request.getfixturevalue("root")
    s = S.load()
    s["language"] = lang
    s["ui_scale"] = scale
    s["geometry"] = "%dx%d+0+0" % (w, h)
    a = A.App(root, s)
    root.geometry("%dx%d+0+0" % (w, h))
    pump(root, 100)
    yield a
    shutil.rmtree(a.work, ignore_errors=True)
    from kelmora.gui import translations
    translations.set_language("en")


class Looker:
    """Checks one view after another; keeps what is wrong, tagged with the view."""

    def __init__(self, root, tag):
        self.root, self.tag, self.faults = root, tag, []

    def __call__(self, view, top=None):
        top = top or self.root

        def found():
            out = problems(top)
            # A dialog keeps its buttons on the screen, whatever its language and interface size.
            if top is not self.root and top.winfo_rooty() + top.winfo_height() > top.winfo_screenheight():
                out.append("%d px tall at %d, below the screen's %d px" % (
                    top.winfo_height(), top.winfo_rooty(), top.winfo_screenheight()))
            return out

        # Measured once the window has reached its final size: the layout and a dialog's fit
        # to the screen settle within a few passes.
        end = time.monotonic() + 3
        faults = found()
        while faults and time.monotonic() < end:
            pump(self.root, 40)
            faults = found()
        self.faults += ["%s %s: %s" % (self.tag, view, p) for p in faults]
        # Grabbed for the eye where the window lies on the screen (run under a screen of
        # 1600x1000 or more to grab the larger size too).
        if top.winfo_rootx() + top.winfo_width() <= top.winfo_screenwidth() and \
                top.winfo_rooty() + top.winfo_height() <= top.winfo_screenheight():
            grab(top, os.path.join("layout", "%s_%s" % (self.tag, view)))


    def commands(self, view, app):
        """Every command of the toolbar row is within reach: shown, or in its More menu."""
        group = app.context
        names = list(group.widgets)
        hidden = names[len(names) - group.overflow:] if group.overflow else []
        more = group._more
        for name in names:
            if name in hidden:
                if more is None or not more.winfo_ismapped():
                    self.faults.append("%s %s: %s is in a More menu that is not shown" % (self.tag, view, name))
            elif not group.widgets[name].winfo_ismapped():
                self.faults.append("%s %s: command %s is neither shown nor in the More menu" % (self.tag, view, name))


def open_design(app):
    """Opens a new designed 3D part's design workspace in the main window; gives the workspace."""
    p = project.new_project("static", 3)
    p["geometry"] = {"source": "build", "features": []}
    app.load_project(p, None)
    app.show_step("geometry")
    return app.panel.ws


def new_toplevels(root, before):
    return [w for w in root.winfo_children() if isinstance(w, tkinter.Toplevel) and w not in before]


@pytest.mark.parametrize("window", CASES, indirect=True,
                         ids=["%dx%d-%d%%-%s" % (size + (round(scale * 100), lang)) for size, scale, lang in CASES])
def test_every_view_is_whole(window, root):
    a = window
    os.makedirs(os.path.join(GRABS, "layout"), exist_ok=True)
    look = Looker(root, "%dx%d_%d_%s%s" % (root.winfo_width(), root.winfo_height(),
                                           round(a.settings["ui_scale"] * 100), A.language(), FONT_TAG))

    small = root.winfo_height() < SMALL_SCREEN[1]
    for analysis, dim in KINDS if not small or A.language() in SMALL_FULL else [("static", 3)]:
        a.load_project(project.new_project(analysis, dim), None)
        for key, *_ in A.STEPS:
            a.show_step(key)
            pump(root, 30)
            look("%s%d_%s" % (analysis, dim, key))

    # The bottom panel's tabs under the last step: the messages, the residuals and the Python
    # prompt, whose entry row stays in reach however tall the fixed-width font's lines are.
    a.toggle_bottom(True)
    for i, tab in enumerate(a.bottom.tabs()):
        a.bottom.select(i)
        pump(root, 30)
        look("bottom_%d" % i)
    a.toggle_bottom(False)

    # The design workspace with every feature's property panel, then the drawing.
    open_design(a)
    pump(root, 30)
    look("design")
    look.commands("design", a)
    ws = a.panel.ws
    # The sketch editor's tools.
    ws.new_sketch()
    ws._plane_chosen("XY")
    pump(root, 30)
    look("sketch")
    look.commands("sketch", a)
    ws.exit_sketch()
    pump(root, 30)
    for command, row in D.COMMANDS.items():
        ws.open_property(D.new_feature(row[0], row[1], ws.feats, None), len(ws.feats), False)
        pump(root, 30)
        look("property_" + command)
        ws.prop.cancel()
    ws.tab_changed("drawing")
    pump(root, 30)
    look("drawing")
    ws.tab_changed("model")

    # Dialogs and help windows, each checked as a window of its own.
    from kelmora.gui import keltunnel, library, panels, preferences, starter, tutorials, welcome
    makers = [
        ("welcome", lambda: welcome.Welcome(a).run()),
        ("preferences", lambda: preferences.Preferences(a)),
        ("new_project", lambda: starter.StarterDialog(a).run()),
        ("library", lambda: library.LibraryDialog(root, "solid").run()),
        ("custom_material", lambda: library.CustomDialog(root, "fluid", {"name": "", "kind": "fluid"})),
        ("tutorial", lambda: tutorials.TutorialWindow(a, 0)),
        ("local_size", lambda: panels.LocalDialog(a)),
        ("box_refinement", lambda: panels.BoxDialog(root, 3)),
        ("boundary_refinement", lambda: panels.RefineDialog(root, ["left", "right"])),
        ("naming", lambda: panels.NameDialog(root, 3)),
        ("keltunnel", lambda: keltunnel.TunnelDialog(a)),
        ("shortcuts", a.show_shortcuts),
        ("cheatsheet", a.show_cheatsheet),
    ]
    for name, make in makers:
        before = set(root.winfo_children())
        seen = []

        timer = [None]

        def inspect(name=name, before=before, seen=seen):
            # Run from a timer, so that a dialog that waits in a modal loop is looked at and
            # closed too; a dialog that shows itself later than the first look (a busy
            # machine, a list read in the background) is waited for.
            tops = new_toplevels(root, before)
            if not tops:
                timer[0] = root.after(100, inspect)
                return
            for i, top in enumerate(tops):
                look("%s%s" % (name, i or ""), top)
                seen.append(top)
                top.destroy()

        timer[0] = root.after(150, inspect)
        made = make()
        end = time.monotonic() + 30
        while not seen and time.monotonic() < end:
            pump(root, 20)
        root.after_cancel(timer[0])
        assert seen, name
        if isinstance(made, tkinter.Misc) and made.winfo_exists():
            made.destroy()
        pump(root, 10)
    assert not look.faults, "\n".join(look.faults)


# The common monospace faces of desktops: the system's choice among them is walked above; each
# other one installed is walked in a process of its own whose fontconfig puts it first (Tk
# reads the fonts once per process). Noto Sans Mono's lines are 19 px where DejaVu's are 17.
MONOSPACE = ("DejaVu Sans Mono", "Noto Sans Mono")
FONT_TAG = os.environ.get("KELMORA_LAYOUT_FONT_TAG", "")
FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="strong"><family>monospace</family><prefer><family>%s</family></prefer></alias>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
</fontconfig>
"""


def fc_match(family, env=None):
    import subprocess
    out = subprocess.run(["fc-match", "-f", "%{family[0]}", family], capture_output=True, text=True, env=env)
    return out.stdout.strip()


def other_monospace():
    """The faces of MONOSPACE installed here that the system does not choose for monospace."""
    if not shutil.which("fc-match"):
        return []
    own = fc_match("monospace")
    return [f for f in MONOSPACE if f != own and fc_match(f) == f]


@pytest.mark.timeout(900)
@pytest.mark.parametrize("family", MONOSPACE)
@pytest.mark.parametrize("case", ["1280x800-100%-en", "1366x698-150%-en"])
def test_every_view_is_whole_with_another_monospace_face(family, case, tmp_path):
    import subprocess
    import sys
    if family not in other_monospace():
        pytest.skip("%s is the system's own monospace face, or not installed "
                    "(tools/install-deps.sh installs fonts-noto-mono)" % family)
    conf = tmp_path / "fonts.conf"
    conf.write_text(FONTS_CONF % family)
    tag = "_" + family.replace(" ", "")
    env = dict(os.environ, FONTCONFIG_FILE=str(conf), KELMORA_LAYOUT_FONT_TAG=tag)
    assert fc_match("monospace", env) == family
    here = os.path.dirname(os.path.abspath(__file__))
    test = "%s::test_every_view_is_whole[%s]" % (os.path.join(here, "test_layout.py"), case)
    out = subprocess.run([sys.executable, "-m", "pytest", "-q", "--xvfb", test], cwd=os.path.dirname(os.path.dirname(os.path.dirname(here))),
                         env=env, capture_output=True, text=True, timeout=840)
    assert out.returncode == 0, out.stdout[-6000:] + out.stderr[-2000:]


def events_in(root, seconds):
    """The Tk events and timers handled in the next `seconds`, one at a time (an update()
    would never return from a layout that keeps changing)."""
    import _tkinter
    count, end = 0, time.monotonic() + seconds
    while time.monotonic() < end:
        if root.tk.dooneevent(_tkinter.DONT_WAIT):
            count += 1
        else:
            time.sleep(0.002)
    return count


def comes_to_rest(root, within=30.0):
    """Whether the window comes to rest within `within` seconds: a quarter of a second with
    fewer than 25 events (a busy machine only delays it; a layout that keeps changing never
    gets there)."""
    end = time.monotonic() + within
    while time.monotonic() < end:
        if events_in(root, 0.25) < 25:
            return True
    return False


@pytest.mark.timeout(600)
@pytest.mark.parametrize("window", [((1366, 698), 1.5, "pt")], indirect=True)
def test_every_step_comes_to_rest(window, root):
    # A combo box that moves under its label when its values do not fit beside it once moved
    # back and forth for ever in the Mesh step (its move brought a scroll bar that narrowed
    # the form): the window never came to rest.
    a = window
    restless = []
    for analysis, dim in KINDS:
        a.load_project(project.new_project(analysis, dim), None)
        for key, *_ in A.STEPS:
            a.show_step(key)
            if not comes_to_rest(root):
                restless.append("%s%d %s" % (analysis, dim, key))
    assert not restless, restless


@pytest.mark.parametrize("window", [((1366, 698), 1.5, "ja")], indirect=True)
def test_every_property_panel_comes_to_rest(window, root):
    # A message that wraps in a narrow panel once set the panel's fitter and the message's
    # own width rule against each other, and the window laid itself out for ever.
    a = window
    ws = open_design(a)
    restless = []
    for command, row in D.COMMANDS.items():
        ws.open_property(D.new_feature(row[0], row[1], ws.feats, None), len(ws.feats), False)
        if not comes_to_rest(root):
            restless.append(command)
        ws.prop.cancel()
        events_in(root, 0.2)
    assert not restless, restless


@pytest.mark.parametrize("window", [((1280, 800), 1.0, "en")], indirect=True)
def test_escape_cancels_an_open_property_panel(window, root):
    a = window
    ws = open_design(a)
    ws.open_property(D.new_feature("chamfer", "add", ws.feats, None), 0, False)
    pump(root, 30)
    assert ws.prop is not None
    a.inspector.focus_force()
    root.event_generate("<Escape>")
    pump(root, 30)
    assert ws.prop is None and ws.feats == [] and ws.mode == "model"


def frame_titles(widget):
    out = []
    for w in widget.winfo_children():
        if w.winfo_class() == "TLabelframe":
            out.append(str(w.cget("text")))
        out += frame_titles(w)
    return out


@pytest.mark.parametrize("window", [((1280, 800), 1.0, "en")], indirect=True)
def test_a_new_language_reaches_everything_with_the_drawing_open(window, root):
    """The menu bar, the status bar, the command bar and the drawing's own panel all speak the
    new language at once; the drawing stays open with its settings."""
    import copy
    a = window
    open_design(a)
    a.panel.ws.tab_changed("drawing")
    pump(root, 50)
    assert "Title block" in frame_titles(a.form.inner) and a.status_left.cget("text") == "Ready."
    bar = a.menubar
    new = copy.deepcopy(a.settings)
    new["language"] = "de"
    a.apply_settings(new)
    pump(root, 50)
    ws = a.panel.ws
    assert a.menubar is not bar and a.menubar.entrycget(0, "label") == "Datei"
    assert ws.mode == "drawing" and ws.sheet is not None
    assert {"Blatt", "Ansichten", "Schriftfeld"} <= set(frame_titles(a.form.inner))
    assert a.status_left.cget("text") == "Bereit." == a.solve_status
    look = Looker(root, "language_de")
    look("drawing")
    assert not look.faults, "\n".join(look.faults)


@pytest.mark.parametrize("window", [((1280, 800), 1.0, "en")], indirect=True)
def test_preferences_speak_a_new_language_after_apply_and_stay_in_place(window, root):
    from kelmora.gui import preferences
    a = window
    d = preferences.Preferences(a)
    pump(root, 50)
    d.nb.select(1)
    where = (d.winfo_rootx(), d.winfo_rooty())
    def ok_button(d):
        found = []

        def walk(w):
            for c in w.winfo_children():
                if c.winfo_class() == "TButton" and str(c.cget("style")) == "Primary.TButton":
                    found.append(c)
                walk(c)
        walk(d)
        return found[0]
    row_y = ok_button(d).winfo_rooty()
    d.language.set("Deutsch")
    d.apply()
    pump(root, 80)
    again = [w for w in root.winfo_children() if isinstance(w, preferences.Preferences)]
    assert len(again) == 1 and again[0] is not d
    d = again[0]
    assert d.title() == "Einstellungen" and d.nb.index("current") == 1
    assert (d.winfo_rootx(), d.winfo_rooty()) == where
    assert abs(ok_button(d).winfo_rooty() - row_y) <= 2
    look = Looker(root, "preferences_again")
    look("de", d)
    assert not look.faults, "\n".join(look.faults)
    d.destroy()


def wrapped_labels(widget):
    out = []
    for w in widget.winfo_children():
        if w.winfo_class() == "TLabel" and w.winfo_ismapped() and str(w.cget("wraplength")) not in ("", "0"):
            out.append(w)
        out += wrapped_labels(w)
    return out


@pytest.mark.parametrize("window", [((1280, 800), 1.0, "ja")], indirect=True)
def test_wrapped_notes_of_the_step_panels_break_by_the_language_rules(window, root):
    # Tk broke them at any character: a line could start with "。" or "）".
    from tkinter import font
    from tkinter import ttk
    a = window
    a.load_project(project.new_project("static", 3), None)
    checked, faults = 0, []
    for key, *_ in A.STEPS:
        a.show_step(key)
        pump(root, 30)
        for w in wrapped_labels(root):
            text, wrap = str(w.cget("text")), w.winfo_fpixels(w.cget("wraplength"))
            style = str(w.cget("style")) or "TLabel"
            measure = font.Font(root=root, font=ttk.Style(root).lookup(style, "font") or "TkDefaultFont").measure
            if not text or measure(text) <= wrap:
                continue
            checked += 1
            lines = text.split("\n")
            if len(lines) < 2 or any(line[:1] in ("。", "、", "）") for line in lines):
                faults.append("%s: %r" % (key, text))
    assert checked >= 4 and not faults, faults


# Texts with every place Tk breaks wrongly in Chinese and Japanese: "。", "、" and "）" after
# a full line, "（" before a line's end, Latin runs ("3D", "ISO") and numbers with their units.
HAZARDS = {
    "ja": "この面を選ぶと、3D ビューで ISO 規格の穴が 100 mm の深さで開きます。" * 3 + "（20 °C）で確認します。",
    "zh": "选择此面后，在 3D 视图中按 ISO 标准钻一个 100 mm 深的孔。" * 3 + "（20 °C）下检查。",
}


LATIN = r"[0-9A-Za-z°%µ²³.+\-]+"


def shown_lines_faults(w, whole=None):
    """What is wrong with the lines a wrapped label shows: wider than its wrap length, a line
    that starts with a closing mark or ends with an opening one, a Latin run or a number and
    its unit split over two lines, or (given whole, the text the program gave it or a part of
    it) text lost."""
    from tkinter import font
    from tkinter import ttk
    text, wrap = str(w.cget("text")), w.winfo_fpixels(w.cget("wraplength"))
    named = w.cget("font") if w.winfo_class() == "Label" else \
        ttk.Style(w).lookup(str(w.cget("style")) or w.winfo_class(), "font")
    measure = font.Font(root=w, font=named or "TkDefaultFont").measure
    lines = text.split("\n")
    original = whole or getattr(w, "_kx_whole", (text,))[0]  # as the program gave it
    faults = []
    if whole is not None and whole.replace(" ", "") not in "".join(lines).replace(" ", ""):
        faults.append("text lost")
    for i, line in enumerate(lines):
        if measure(line) > wrap:
            faults.append("line %d wider than %d px" % (i, wrap))
        if line[:1] in ("。", "、", "，", "）"):
            faults.append("line %d starts with %r" % (i, line[0]))
        if line[-1:] == "（":
            faults.append("line %d ends with %r" % (i, line[-1]))
        tail, head = re.search(LATIN + "$", lines[i - 1]) if i else None, re.match(LATIN, line)
        if tail and head and (tail[0] + head[0] in original or
                              tail[0][-1].isdigit() and not head[0][0].isdigit() and
                              "%s %s" % (tail[0], head[0]) in original):
            faults.append("%r split from %r" % (tail[0], head[0]))
    return ["%s %r: %s" % (w.winfo_class(), text, f) for f in faults]


def wrapped_in(top):
    out = []
    for w in top.winfo_children():
        if w.winfo_class() in ("TLabel", "Label") and str(w.cget("wraplength")) not in ("", "0") and \
                str(w.cget("text")):
            out.append(w)
        out += wrapped_in(w)
    return out


def _given(labels, text):
    return [(w, text) for w in labels]


def _own(labels):
    return [(w, None) for w in labels]


# Each case shows its windows one after another: it yields (view, [(label, the text given it
# or None where the program writes its own)]) for each, and moves on when resumed.
def _shape_info(a, root, text, monkeypatch):
    from kelmora.gui import features
    p = project.new_project("static", 2)
    p["geometry"].update(source="build", features=[{"kind": "rect", "name": "r", "op": "add"}])
    a.load_project(p, None)
    a.show_step("geometry")
    monkeypatch.setattr(features, "summary", lambda f: text)
    a.panel.shapes.selection_set("0")
    a.panel._shape_selected()
    yield "shape_info", _given([a.panel.shape_info], text)


def _material_name(a, root, text, monkeypatch):
    p = project.new_project("static", 3)
    p["material"]["name"] = text
    a.load_project(p, None)
    a.show_step("material")
    yield "material_name", _given([a.panel.name_label], text)


def _solve_status(a, root, text, monkeypatch):
    a.load_project(project.new_project("static", 3), None)
    a.show_step("solve")
    a.solve_status = text
    a.sync_running()
    yield "solve_status", _given([a.panel.status], text)


def _library(a, root, text, monkeypatch):
    from kelmora.gui import library
    d = library.LibraryDialog(root, "solid", "Structural steel (A36 type)")
    yield "library", _own(wrapped_in(d))
    d.destroy()


def _new_project(a, root, text, monkeypatch):
    from kelmora.gui import starter
    d = starter.StarterDialog(a)
    yield "new_project", _own(wrapped_in(d))
    d.destroy()


def _design(a, root, text, monkeypatch):
    # The feature tree's lines, the plane choice, every property panel (its notes, its row
    # labels, the hole's note of standard sizes, the message of a value it cannot read) and
    # the drawing workspace with its status line.
    from design_support import box
    p = project.new_project("static", 3)
    p["geometry"] = {"source": "build", "features": [box()]}
    a.load_project(p, None)
    a.show_step("geometry")
    ws = a.panel.ws
    pump_until(root, lambda: not ws.builder.busy(), "the part to be built")
    pump(root, 30)
    monkeypatch.setattr(D, "summary", lambda f: text)
    ws.tree.selection_set("f:0")
    ws.tree_selected()
    ws._error_line = text
    ws._show_marks()
    yield "tree", _given([ws.info, ws.status], text)
    ws.tree.selection_remove("f:0")
    ws.new_sketch()
    pump(root, 30)
    yield "plane_choice", _own(wrapped_in(a.form.inner))
    ws.cancel_plane()
    for command, row in D.COMMANDS.items():
        ws.open_property(D.new_feature(row[0], row[1], ws.feats, None), len(ws.feats), False)
        pump(root, 30)
        yield "property_" + command, _own(wrapped_in(a.form.inner))
        ws.prop.cancel()
    ws.open_property(D.new_feature("extrude", "add", ws.feats, None), len(ws.feats), False)

    def unreadable(self, *args, **kw):
        raise ValueError(text)
    with monkeypatch.context() as m:
        m.setattr(type(ws.prop), "read", unreadable)
        ws.prop.preview()
        yield "property_message", _given([ws.prop.msg], text)
        ws.prop.cancel()
    ws.tab_changed("drawing")
    sheet = pump_until(root, lambda: ws.sheet is not None and ws.sheet.sheet is not None and ws.sheet,
                       "the drawing to be laid out")
    sheet._begin("section", text)
    yield "drawing", _own(wrapped_in(a.form.inner)) + [(sheet.status, text)]
    sheet.cancel_tool()
    ws.tab_changed("model")


def _sketch_editor(a, root, text, monkeypatch):
    from types import SimpleNamespace
    from kelmora.gui import sketcher
    d = sketcher.SketchEditor(root, None, 2)
    pump(root, 30)
    monkeypatch.setitem(sketcher.TOOL_TIPS, d.tool.get(), text)
    d._motion(SimpleNamespace(x=10, y=10))
    yield "sketch_editor", _given([d.status], text) + _own(wrapped_in(d))
    d.destroy()


def _tooltip(a, root, text, monkeypatch):
    from kelmora.gui import widgets
    tip = widgets.Tooltip(a.status_left, text)
    tip._show()
    yield "tooltip", _given(tip.tip.winfo_children(), text)
    tip._hide()


def _help(a, root, text, monkeypatch):
    from kelmora.gui import tutorials
    a.show_shortcuts()
    yield "shortcuts", _own(wrapped_in(a._shortcuts))
    a._shortcuts.destroy()
    t = tutorials.TutorialWindow(a, 0)
    yield "tutorial", _own(wrapped_in(t))
    t.destroy()


WRAPPED = [_shape_info, _material_name, _solve_status, _library, _new_project, _design, _sketch_editor, _tooltip,
           _help]


@pytest.mark.timeout(600)
@pytest.mark.parametrize("window", [((1280, 800), 1.0, "ja"), ((1280, 800), 1.0, "zh")], indirect=True,
                         ids=["ja", "zh"])
def test_labels_of_steps_and_dialogs_break_by_the_language_rules(window, root, monkeypatch):
    # Tk wrapped these itself: a line started with "。" and "3D" or "100 mm" was split.
    a = window
    lang = A.language()
    faults, broken, given = [], set(), set()
    for case in WRAPPED:
        for view, labels in case(a, root, HAZARDS[lang], monkeypatch):
            pump(root, 30)
            for w, text in labels:
                if text is not None:
                    given.add(view)
                if "\n" in str(w.cget("text")):
                    broken.add(view)
                faults += ["%s: %s" % (view, f) for f in shown_lines_faults(w, text)]
            grab(labels[0][0].winfo_toplevel(), os.path.join("layout", "wrapped_%s_%s" % (view, lang)))
    # Each given text is long enough to break, as are many of the program's own.
    assert given <= broken and len(broken) >= 10 and not faults, ("\n".join(faults), given - broken)


@pytest.mark.parametrize("window", [((1366, 698), 1.5, "en")], indirect=True, ids=["1366x698-150%-en"])
def test_colour_bar_of_a_3d_picture_keeps_clear_of_the_view_buttons(window, root, monkeypatch):
    # At 150 % the column of buttons reached down past the top of the bar and its "1e7".
    from kelmora.model import Elasticity, Mesh
    a = window
    a.load_project(project.new_project("static", 3), None)
    a.show_step("results")
    pump(root, 30)
    v = a.viewer
    monkeypatch.setattr(type(v), "gl_wanted", lambda self: False)  # the Matplotlib picture
    mesh = Mesh.cuboid(2, 1, 1, 8, 4, 4, "hex8")
    s = Elasticity(mesh, 200e9, 0.3)
    s.fix("left", x=0.0, y=0.0, z=0.0)
    s.traction("right", [0, 0, -1e6])
    v.result(mesh, s.solve().von_mises, "von Mises stress", label="Pa")
    pump(root, 50)
    v.canvas.draw()
    canvas, bar = v.canvas.get_tk_widget(), v.viewbar
    left = bar.winfo_rootx() - canvas.winfo_rootx()
    bottom = v.fig.bbox.height - (bar.winfo_rooty() - canvas.winfo_rooty() + bar.winfo_height())
    cbar = [ax for ax in v.fig.axes if hasattr(ax, "_colorbar")]
    assert len(cbar) == 1
    tight = cbar[0].get_tightbbox(v.fig.canvas.get_renderer())
    grab(v, os.path.join("layout", "colour_bar_3d_150"))
    assert tight.x1 <= left or tight.y1 < bottom, (tight.bounds, left, bottom)
    assert cbar[0].get_position().height > 0.3  # the bar keeps most of its height


@pytest.mark.parametrize("window", [((1024, 698), 1.5, "en"), ((1024, 698), 2.0, "en")], indirect=True,
                         ids=["1024x698-150%-en", "1024x698-200%-en"])
def test_the_bottom_tabs_on_the_smallest_screen(window, root):
    # At 150 % the tabs read "Message", "Residual", "Pythor"; at 200 % the view shrank to about
    # 100 px and the Python tab could not be clicked.
    a = window
    a.load_project(project.new_project("static", 3), None)
    a.show_step("loads")
    a.toggle_bottom(True)
    look = Looker(root, "%dx%d_%d_bottom" % (root.winfo_width(), root.winfo_height(), round(a.settings["ui_scale"] * 100)))
    from tkinter import font
    from layout_support import cut_tabs, tab_spans
    for i, _ in enumerate(a.bottom.tabs()):
        a.bottom.select(i)
        pump(root, 30)
        look("tab_%d" % i)
    assert not cut_tabs(a.bottom, font.nametofont("TkDefaultFont", root=root).measure)
    lo, hi = tab_spans(a.bottom)[2]
    click(a.bottom, (lo + hi) // 2, 8)        # the Python tab, by the pointer
    pump(root, 30)
    assert a.bottom.index("current") == 2
    assert not look.faults, "\n".join(look.faults)


@pytest.mark.parametrize("window", [((w, 698), scale, "en") for w in (1024, 1366) for scale in (1.0, 1.5, 2.0)],
                         indirect=True, ids=["%dx698-%d%%-en" % (w, s) for w in (1024, 1366) for s in (100, 150, 200)])
def test_the_results_step_shows_its_choices_whole_on_small_screens(window, root, monkeypatch):
    # At 1024x768 and 200 % the Quantity box read "Von Mises stres": the inspector was narrower
    # than its longest value, which a read-only combobox cannot end in "...". The inspector
    # takes the width its boxes need; the view's title, the colour bar's title and its tick
    # labels stay clear of each other in the room left.
    import matplotlib.text
    from tkinter import font, ttk
    from steps_support import solved
    a = window
    monkeypatch.setattr(type(a.viewer), "gl_wanted", lambda self: False)  # the Matplotlib picture
    p, mesh, result = solved("bracket")
    a.load_project(p, None)
    a.mesh = a.result_mesh = mesh
    a.result, a.result_key = result, a.solve_key()
    a.show_step("results")
    pump(root, 150)
    tag = "%dx%d_%d_results" % (root.winfo_width(), root.winfo_height(), round(a.settings["ui_scale"] * 100))
    grab(root, os.path.join("layout", tag))
    scale = a.settings["ui_scale"]

    def walk(w):
        for c in w.winfo_children():
            yield c
            yield from walk(c)
    boxes = [b for b in walk(a.inspector) if isinstance(b, ttk.Combobox) and b.winfo_ismapped()]
    assert len(boxes) >= 4
    cut = []
    for b in boxes:
        f = font.nametofont(str(ttk.Style(b).lookup("TCombobox", "font") or "TkDefaultFont"), root=root)
        longest = max(b.tk.splitlist(b.cget("values")), key=f.measure)
        if f.measure(longest) + round(34 * scale * 96 / 72 / 1.333) > b.winfo_width():  # the arrow and borders
            cut.append((longest, f.measure(longest), b.winfo_width()))
    assert not cut, cut
    v = a.viewer
    v.canvas.draw()
    renderer = v.fig.canvas.get_renderer()
    cbar = next(ax for ax in v.fig.axes if hasattr(ax, "_colorbar"))
    shown = lambda t: t.get_visible() and t.get_text()
    ticks = [t for t in cbar.get_yticklabels() if shown(t)]
    bar = [t for t in cbar.findobj(matplotlib.text.Text) if shown(t)]
    bar_titles = [t for t in bar if all(t is not k for k in ticks)]
    titles = [t for t in list(v.fig.texts) + [ax.title for ax in v.fig.axes if ax is not cbar] if shown(t)]
    extent = lambda t: t.get_window_extent(renderer)
    assert len(ticks) >= 3 and bar_titles and titles
    canvas, buttons = v.canvas.get_tk_widget(), v.viewbar     # the view's buttons at its top right
    left = buttons.winfo_rootx() - canvas.winfo_rootx()
    bottom = v.fig.bbox.height - (buttons.winfo_rooty() - canvas.winfo_rooty() + buttons.winfo_height())
    clear = lambda box: box.x1 <= left or box.y1 < bottom
    assert clear(cbar.get_tightbbox(renderer)) and all(clear(extent(t)) for t in titles), \
        (cbar.get_tightbbox(renderer).bounds, [extent(t).bounds for t in titles], left, bottom)
    assert not any(extent(s).overlaps(extent(t)) for i, s in enumerate(ticks) for t in ticks[i + 1:])
    assert not any(extent(s).overlaps(extent(t)) for s in titles for t in bar_titles + ticks), \
        [(s.get_text(), t.get_text()) for s in titles for t in bar_titles + ticks if extent(s).overlaps(extent(t))]
