"""The main window's menu bar read back entry by entry (File with Open recent, Examples and
Tutorials, Edit, Run, View, Help), the project menu under the title, the recent-files list,
the window icon, and settings applied in place or by rebuilding the window."""
import copy
import json
import os
import pathlib
import tempfile
import tkinter

import pytest

from kelmora.gui import app as A
from kelmora.gui import templates, translations, tutorials
from tk_support import grab, pump


@pytest.fixture
def win(root, make_app):
    a = make_app()
    root.deiconify()
    pump(root, 80)
    yield a
    translations.set_language("en")


def entries(menu):
    """(type, label, accelerator) of every entry of a Tk menu."""
    out = []
    end = menu.index("end")
    for i in range(0 if end is None else end + 1):
        t = menu.type(i)
        if t == "separator":
            out.append(("separator", "", ""))
        else:
            out.append((t, menu.entrycget(i, "label"), menu.entrycget(i, "accelerator")))
    return out


def submenu(menu, label):
    for i in range(menu.index("end") + 1):
        if menu.type(i) == "cascade" and menu.entrycget(i, "label") == label:
            return menu.nametowidget(menu.entrycget(i, "menu"))
    raise KeyError(label)


def invoke(menu, label):
    for i in range(menu.index("end") + 1):
        if menu.type(i) not in ("separator", "cascade") and menu.entrycget(i, "label") == label:
            return menu.invoke(i)
    raise KeyError(label)


def record(a, *names):
    calls = []
    for name in names:
        setattr(a, name, lambda *args, _n=name, **kw: calls.append((_n, args, kw)))
    return calls


FILE = [
    ("command", "Start a new drawing", ""),
    ("command", "New ...", "Ctrl+N"),
    ("command", "Open ...", "Ctrl+O"),
    ("command", "Welcome window ...", ""),
    ("cascade", "Open recent", ""),
    ("cascade", "Examples", ""),
    ("cascade", "Tutorials", ""),
    ("command", "Save", "Ctrl+S"),
    ("command", "Save as ...", "Ctrl+Shift+S"),
    ("separator", "", ""),
    ("command", "Import geometry (STEP, IGES, BREP, STL) ...", "Ctrl+I"),
    ("command", "Open geometry file (.kxgeo) ...", ""),
    ("command", "Save geometry file (.kxgeo) ...", ""),
    ("command", "Export mesh (Gmsh or VTK) ...", ""),
    ("separator", "", ""),
    ("command", "Save image ...", ""),
    ("command", "Export results to VTK (ParaView) ...", ""),
    ("command", "Export results to CSV ...", ""),
    ("separator", "", ""),
    ("command", "Quit", "Ctrl+Q"),
]
MENUS = {
    "Edit": [("command", "Undo", "Ctrl+Z"), ("command", "Redo", "Ctrl+Y"), ("separator", "", ""),
             ("command", "Preferences ...", "Ctrl+,")],
    "Run": [("command", "Generate mesh", "Ctrl+M"), ("command", "Show mesh quality", ""),
            ("command", "Name faces ...", ""), ("command", "Solve", "F5"), ("command", "Stop", "Shift+F5")],
    "View": [("command", "Analysis", "Ctrl+1"), ("command", "Geometry", "Ctrl+2"), ("command", "Mesh", "Ctrl+3"),
             ("command", "Material", "Ctrl+4"), ("command", "Loads and supports", "Ctrl+5"),
             ("command", "Solve", "Ctrl+6"), ("command", "Results", "Ctrl+7"), ("separator", "", ""),
             ("command", "Fit the model in the view", "F"), ("cascade", "3D view direction", ""),
             ("checkbutton", "Free rotation (trackball)", "T"), ("command", "Full screen", "F11"),
             ("command", "Show or hide the navigator", "F9"), ("command", "Show or hide the inspector", "Shift+F9"),
             ("command", "Show or hide the messages, residuals and Python panel", "F10"), ("separator", "", ""),
             ("command", "Python prompt", "")],
    "Help": [("command", "Search commands and help ...", "Ctrl+K"), ("separator", "", ""),
             ("command", "Mouse and keyboard shortcuts", "F1"), ("command", "Show a tip", ""), ("separator", "", ""),
             ("command", "Abilities and results", ""), ("command", "Coding cheat sheet", ""),
             ("command", "References", ""), ("separator", "", ""), ("command", "Credits", ""),
             ("command", "About Kelmora", "")],
}


def test_menu_bar_entries(win):
    a = win
    bar = a.menubar
    assert str(a.root.cget("menu")) == str(bar)
    assert [e[1] for e in entries(bar)] == ["File", "Edit", "Run", "View", "Help"]
    assert entries(submenu(bar, "File")) == FILE
    for name, want in MENUS.items():
        assert entries(submenu(bar, name)) == want, name
    directions = submenu(submenu(bar, "View"), "3D view direction")
    assert entries(directions) == [("command", "Isometric", "I"), ("command", "Along X", "X"),
                                   ("command", "Along Y", "Y"), ("command", "Along Z", "Z")]
    for m in [bar] + [submenu(bar, n) for n in ("File", "Edit", "Run", "View", "Help")]:
        assert not m.cget("tearoff")


def test_project_menu_lists_the_same_entries(win):
    a = win
    menu = tkinter.Menu(a.root, tearoff=False)
    a._file_items(menu)
    assert entries(menu) == FILE


def test_a_click_on_the_title_pops_up_the_project_menu(win, monkeypatch):
    a = win
    shown = []
    monkeypatch.setattr(tkinter.Menu, "tk_popup", lambda self, x, y, entry="": shown.append((self, x, y)))
    a.title_name.event_generate("<Button-1>", x=3, y=3)
    pump(a.root, 20)
    menu, x, y = shown[0]
    assert entries(menu) == FILE
    assert (x, y) == (a.title_name.winfo_rootx(), a.title_name.winfo_rooty() + a.title_name.winfo_height() + 16)


def test_a_failing_pop_up_whose_grab_release_fails_too_is_reported_once(win, monkeypatch):
    # The release runs while the pop-up's error is pending: that error is the one reported,
    # not one made by calling Python with it still set, and the next click works again.
    a = win
    errors, shown = [], []
    a.root.report_callback_exception = lambda *exc: errors.append(exc[1])

    def refuse(self, x, y, entry=""):
        raise tkinter.TclError("no pop-up here")

    def release_fails(self):
        raise RuntimeError("grab release failed")

    release = tkinter.Menu.grab_release
    monkeypatch.setattr(tkinter.Menu, "tk_popup", refuse)
    monkeypatch.setattr(tkinter.Menu, "grab_release", release_fails)
    a.title_name.event_generate("<Button-1>", x=3, y=3)
    pump(a.root, 20)
    assert [(type(e), str(e)) for e in errors] == [(tkinter.TclError, "no pop-up here")]
    monkeypatch.setattr(tkinter.Menu, "grab_release", release)
    monkeypatch.setattr(tkinter.Menu, "tk_popup", lambda self, x, y, entry="": shown.append(self))
    a.title_name.event_generate("<Button-1>", x=3, y=3)
    pump(a.root, 20)
    assert len(errors) == 1 and len(shown) == 1 and entries(shown[0]) == FILE


def test_examples_and_tutorials_menus(win):
    a = win
    file = submenu(a.menubar, "File")
    examples, guided = submenu(file, "Examples"), submenu(file, "Tutorials")
    assert [e[1] for e in entries(examples)] == ["2D", "3D"] == [e[1] for e in entries(guided)]
    calls = record(a, "open_template", "start_tutorial")
    labels = list(templates.CATEGORY_LABEL.values())
    for dim in (2, 3):
        ex = submenu(examples, "%dD" % dim)
        assert [e[1] for e in entries(ex)] == labels
        want_tu = []
        for key, label in templates.CATEGORY_LABEL.items():
            sub = submenu(ex, label)
            idx = templates.templates_for(dim, key)
            assert [e[1] for e in entries(sub)] == [templates.TEMPLATES[i][0] for i in idx]
            for j, i in enumerate(idx):
                del calls[:]
                sub.invoke(j)
                assert calls == [("open_template", (i,), {})]
            want_tu += [(label + ": " + tutorials.TUTORIALS[i]["title"], i) for i in tutorials.tutorials_for(dim, key)]
        tu = submenu(guided, "%dD" % dim)
        assert [e[1] for e in entries(tu)] == [w[0] for w in want_tu]
        for j, (_, i) in enumerate(want_tu):
            del calls[:]
            tu.invoke(j)
            assert calls == [("start_tutorial", (i,), {})]


def test_menu_commands_reach_the_window(win):
    a = win
    calls = record(a, "save_project", "undo", "preferences", "solve", "go_step", "toggle_fullscreen",
                   "focus_console", "show_doc", "show_cheatsheet", "about", "search_commands", "open_geometry",
                   "show_tip")
    bar = a.menubar
    invoke(submenu(bar, "File"), "Save as ...")
    invoke(submenu(bar, "File"), "Save")
    invoke(submenu(bar, "File"), "Open geometry file (.kxgeo) ...")
    invoke(submenu(bar, "Edit"), "Undo")
    invoke(submenu(bar, "Edit"), "Preferences ...")
    invoke(submenu(bar, "Run"), "Solve")
    invoke(submenu(bar, "View"), "Results")
    invoke(submenu(bar, "View"), "Analysis")
    invoke(submenu(bar, "View"), "Full screen")
    invoke(submenu(bar, "View"), "Python prompt")
    invoke(submenu(bar, "Help"), "Show a tip")
    invoke(submenu(bar, "Help"), "Abilities and results")
    invoke(submenu(bar, "Help"), "References")
    invoke(submenu(bar, "Help"), "Coding cheat sheet")
    invoke(submenu(bar, "Help"), "About Kelmora")
    invoke(submenu(bar, "Help"), "Search commands and help ...")
    assert calls == [("save_project", (), {"as_new": True}), ("save_project", (), {}),
                     ("open_geometry", (), {}), ("undo", (), {}),
                     ("preferences", (), {}), ("solve", (), {}), ("go_step", ("results",), {}),
                     ("go_step", ("analysis",), {}), ("toggle_fullscreen", (), {}), ("focus_console", (), {}),
                     ("show_tip", (), {}),
                     ("show_doc", ("CAPABILITIES.md", "Abilities and results"), {}),
                     ("show_doc", ("REFERENCES.md", "References"), {}), ("show_cheatsheet", (), {}),
                     ("about", (), {}), ("search_commands", (), {})]


def test_view_direction_and_fit_entries(win, monkeypatch):
    a = win
    calls = []
    monkeypatch.setattr(A.Viewer, "view_preset", lambda self, name: calls.append(name))
    monkeypatch.setattr(A.Viewer, "home", lambda self: calls.append("home"))
    view = submenu(a.menubar, "View")
    invoke(view, "Fit the model in the view")
    directions = submenu(view, "3D view direction")
    for i in range(4):
        directions.invoke(i)
    assert calls == ["home", "iso", "x", "y", "z"]


def test_free_rotation_check_item(win, home):
    a = win
    view = submenu(a.menubar, "View")
    assert a.free_rotation.get() is False
    invoke(view, "Free rotation (trackball)")
    assert a.free_rotation.get() is True and a.settings["view"]["orbit"] == "free"
    assert json.loads((home / "settings.json").read_text())["view"]["orbit"] == "free"
    invoke(view, "Free rotation (trackball)")
    assert a.free_rotation.get() is False and a.settings["view"]["orbit"] == "turntable"


# ---- Open recent ---------------------------------------------------------------------------

def fill_recent(a, file=None):
    recent = submenu(file or submenu(a.menubar, "File"), "Open recent")
    a.root.tk.eval(recent.cget("postcommand"))
    return recent


def shown(path):
    """A recent file's label: paths of 70 characters and more keep their last 67."""
    path = str(path)
    return path if len(path) < 70 else "..." + path[-67:]


def test_open_recent(win, home, tmp_path):
    a = win
    calls = record(a, "open_project")
    assert entries(fill_recent(a)) == [("command", "(none yet)", "")]
    assert fill_recent(a).entrycget(0, "state") == "disabled"
    one, three = tmp_path / "one.kelmora", tmp_path / "three.kelmora"
    one.write_text("{}")
    three.write_text("{}")
    gone = str(tmp_path / "gone.kelmora")
    a.settings["recent"] = [gone]
    assert entries(fill_recent(a)) == [("command", "(none yet)", "")]
    a.settings["recent"] = [str(one), gone, str(three)]
    recent = fill_recent(a)
    assert entries(recent) == [("command", "1  " + shown(one), ""), ("command", "2  " + shown(three), ""),
                               ("separator", "", ""), ("command", "Clear the list", "")]
    recent.invoke(1)
    assert calls == [("open_project", (str(three),), {})]
    assert a.settings["recent"] == [str(one), gone, str(three)]
    invoke(recent, "Clear the list")
    assert a.settings["recent"] == [] and json.loads((home / "settings.json").read_text())["recent"] == []
    menu = tkinter.Menu(a.root, tearoff=False)     # the project menu fills its own list
    a._file_items(menu)
    assert entries(fill_recent(a, menu)) == [("command", "(none yet)", "")]


@pytest.fixture
def short_tmp():
    """A folder with a short path: the test's own folder may be longer than the paths needed."""
    with tempfile.TemporaryDirectory(dir="/tmp") as folder:
        yield pathlib.Path(folder)


def test_long_recent_paths(win, short_tmp):
    a, tmp_path = win, short_tmp
    paths = []
    for n in (69, 70, 90):
        d = tmp_path / ("d%d" % n)
        d.mkdir()
        name = "x" * (n - len(str(d)) - 1)
        p = d / name
        p.write_text("{}")
        assert len(str(p)) == n
        paths.append(str(p))
    paths += [str(tmp_path / ("f%d.kelmora" % i)) for i in range(5)]
    for p in paths[3:]:
        open(p, "w").close()
    a.settings["recent"] = paths
    calls = record(a, "open_project")
    recent = fill_recent(a)
    labels = [e[1] for e in entries(recent)]
    assert labels[0] == "1  " + paths[0]
    assert labels[1] == "2  ..." + paths[1][-67:] and len(labels[1]) == 3 + 70
    assert labels[2] == "3  ..." + paths[2][-67:]
    assert len(labels) == 8 + 2 and labels[-1] == "Clear the list"
    recent.invoke(1)
    assert calls == [("open_project", (paths[1],), {})]


# ---- the window icon -----------------------------------------------------------------------

def test_window_icon(win, monkeypatch, tmp_path):
    a = win
    first = a._icon_img
    assert len(first) == 2 and first[0].width() > first[1].width() == 64
    monkeypatch.setattr(A, "ICON_DIR", str(tmp_path))          # no pictures there
    a._set_window_icon()
    assert a._icon_img is first
    monkeypatch.setattr(A.sys, "platform", "win32")            # X11 refuses iconbitmap: ignored
    a._set_window_icon()
    assert a._icon_img is first


# ---- settings applied ----------------------------------------------------------------------

def test_settings_applied_in_place(win, home):
    a = win
    viewer, bar, panel = a.viewer, a.menubar, a.panel
    new = copy.deepcopy(a.settings)
    new["view"]["cmap"] = "plasma"
    new["view"]["orbit"] = "free"
    a.apply_settings(new)
    assert a.settings is new and a.viewer is viewer and a.menubar is bar
    assert a.viewer.view is new["view"] and a.panel is not panel and a.free_rotation.get() is True
    assert json.loads((home / "settings.json").read_text())["view"]["cmap"] == "plasma"
    new = copy.deepcopy(a.settings)
    new["view"].update(range="manual", vmin="1", vmax="2")
    new["units"]["preset"] = "mm" if new["units"]["preset"] != "mm" else "si"
    a.apply_settings(new)
    saved = json.loads((home / "settings.json").read_text())["view"]
    assert (saved["range"], saved["vmin"], saved["vmax"]) == ("auto", "", "")
    assert a.menubar is bar


def test_a_new_look_rebuilds_the_window_in_place(win, home):
    a = win
    a.show_step("material")
    a.log("first line")
    a.log("an error", "err")
    a.shell.ns["x"] = 42
    a.shell.history.append("x = 42")
    ns, history = a.shell.ns, a.shell.history
    dialog = tkinter.Toplevel(a.root)
    viewer, bar, project = a.viewer, a.menubar, a.project
    a.set_theme("dark")
    pump(a.root, 80)
    assert a.settings["theme"] == "dark" and a.viewer is not viewer and a.menubar is not bar
    assert a.project is project and a.step == "material" and dialog.winfo_exists()
    assert a.shell.ns is ns and a.shell.ns["x"] == 42 and a.shell.history is history
    text = a.msg.get("1.0", "end")
    assert "first line" in text and "an error" in text and str(a.msg.cget("state")) == "disabled"
    start = a.msg.search("an error", "1.0")
    assert "err" in a.msg.tag_names(start) and "sel" not in a.msg.tag_names(start)
    assert a.viewer.view is a.settings["view"]
    grab(a.root, "app_window_dark")
    bar = a.menubar
    a.set_theme("dark")                                  # the same theme: in place
    assert a.menubar is bar
    dialog.destroy()


def test_a_new_language_rebuilds_the_menus(win):
    a = win
    new = copy.deepcopy(a.settings)
    new["language"] = "fr"
    a.apply_settings(new)
    pump(a.root, 50)
    labels = [e[1] for e in entries(a.menubar)]
    assert labels[0] == translations.tr("File") != "File"
    run = entries(submenu(a.menubar, labels[2]))
    assert run[3][2] == "F5" and run[4][2] == A.keys("Shift+F5") != "Shift+F5"
    file = entries(submenu(a.menubar, labels[0]))
    assert file[5][1] == translations.tr("Examples") and file[1][2] == A.keys("Ctrl+N")
    assert "2D" in [e[1] for e in entries(submenu(submenu(a.menubar, labels[0]), file[5][1]))]


class Busy:
    def __init__(self, mode):
        self.mode = mode

    def close(self):
        pass


def test_a_new_look_waits_for_an_open_sketch(win):
    a = win
    a.show_step("geometry")
    ws = Busy("sketch")
    a.panel.ws = ws
    bar = a.menubar
    a.set_theme("dark")
    assert a.menubar is bar and a.settings["theme"] == "dark"
    assert "The new look is applied when the sketch or the feature's settings are closed." in a.msg.get("1.0", "end")
    a.show_step("geometry", save=False)
    assert a.menubar is bar
    ws.mode = "model"
    a.show_step("mesh")
    assert a.menubar is not bar and a.step == "mesh" and a.viewer.view is a.settings["view"]
    assert "The new look" in a.msg.get("1.0", "end")


def test_new_units_show_at_once_in_an_open_sketch(win):
    # The sketch stayed open through the change, still saying "Lengths in m" while it read
    # what was typed in inches.
    a = win
    a.new_drawing()
    pump(a.root, 100)
    ws = a.panel.ws
    if ws.mode != "sketch":
        ws.selected_plane = "XY"
        ws.start("extrude")
        pump(a.root, 100)
    ed = ws.editor
    assert ws.mode == "sketch" and "Lengths in m" in ed.status_label.cget("text")
    new = copy.deepcopy(a.settings)
    new["units"] = {"preset": "us", "custom": {}}
    a.apply_settings(new)
    pump(a.root, 50)
    assert ws.mode == "sketch" and a.panel.ws.editor is ed
    assert "Lengths in in" in ed.status_label.cget("text")


def test_preferences_and_search_commands(win, monkeypatch):
    a = win
    made = []
    import kelmora.gui.preferences as prefs
    monkeypatch.setattr(prefs, "Preferences", lambda app: made.append(app))
    a.preferences()
    a.preferences()
    assert made == [a, a]
    focused = []
    a.command_search = type("CS", (), {"focus": lambda self: focused.append(1)})()
    a.search_commands()
    assert focused == [1]


def test_applying_preferences_keeps_the_camera(win, monkeypatch):
    from kelmora import sketch
    from kelmora.geometry import find_gmsh
    from kelmora.gui import panels
    if find_gmsh() is None:
        pytest.skip("the gmsh program is not installed")
    if not hasattr(panels.GeometryPanel, "_build_rest"):
        monkeypatch.setattr(panels.GeometryPanel, "_build_rest", lambda self, parent, dim: None, raising=False)
    a = win
    sk = sketch.new("XY")
    sketch.rectangle(sk, 0, 0, 0.08, 0.05)
    from kelmora.gui import project
    a.project = project.new_project("static", 3)
    a.project["geometry"] = {"source": "build", "features": [
        {"name": "Block", "kind": "extrude", "op": "add", "params": {"sketch": sk, "depth": 0.02}}]}
    a.show_step("geometry")

    def part_shown():
        a.panel.ws.view()
        for _ in range(600):
            pump(a.root, 50)
            if a.panel.ws._shown_key is not None:
                return
        raise AssertionError("the part was not shown: %s" % a.panel.ws.error)
    part_shown()
    a.viewer.rotate(35, 20)
    turned = a.viewer.camera.angles()
    new = copy.deepcopy(a.settings)
    new["view"]["cmap"] = "plasma"
    a.apply_settings(new)
    part_shown()
    assert a.viewer.camera.angles() == pytest.approx(turned)
    a.set_theme("dark")  # a new look builds the window anew
    part_shown()
    assert a.viewer.camera.angles() == pytest.approx(turned)
