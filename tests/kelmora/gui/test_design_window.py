"""The design workspace in the real main window: on the angle bracket example the feature
tree takes the navigator's room and scrolls, and a new feature's row and a moved one stay in
sight (the Geometry step is made afresh under them); a part that falls into separate solids
is said under the tree, in the status line and before a solve."""
import copy
import os

import pytest

from kelmora import sketch
from kelmora.geometry import find_gmsh
from kelmora.gui import app as A, project, translations
from app_window_support import log_text, wait
from tk_support import grab, pump, pump_until

pytestmark = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")

ANGLE_BRACKET = 20


def opened(a, height):
    errors = []
    a.root.report_callback_exception = lambda *exc: errors.append(exc[1])
    a.root.geometry("1280x%d+0+0" % height)
    a.open_template(ANGLE_BRACKET)
    wait(a, lambda: not a.meshing)
    a.show_step("geometry")
    pump(a.root, 200)
    return a.panel.ws, errors


def in_sight(tree, row):
    """Whether the row is shown (at least its upper half: Tk's see() may leave the last row of
    the view cut by the frame's edge)."""
    box = tree.bbox(row)
    return bool(box) and box[1] >= 0 and box[1] + box[3] // 2 <= tree.winfo_height()


def test_the_tree_fills_the_navigator_and_every_feature_can_be_seen(win):
    ws, errors = opened(win, 1000)
    tree, n = ws.tree, len(ws.feats)
    rows = ["part", "origin", "plane:XY", "plane:XZ", "plane:YZ"] + ["f:%d" % i for i in range(n)]
    # The tree reaches down to the lines under it rather than stopping at ten rows.
    row_height = tree.bbox("part")[3]
    assert tree.winfo_height() > 12 * row_height
    assert all(in_sight(tree, r) for r in rows) and not ws.tree_bar.winfo_manager()
    grab(win.root, "design_window_tree_tall")
    # In a low window the rows scroll, with a bar, and the last one can be brought into sight.
    win.root.geometry("1280x560+0+0")
    pump_until(win.root, lambda: ws.tree_bar.winfo_manager() != "", "the tree's scroll bar")
    tree.see(rows[-1])
    pump(win.root, 50)
    assert in_sight(tree, rows[-1]) and not in_sight(tree, "part")
    grab(win.root, "design_window_tree_low")
    assert errors == []


def test_a_new_feature_and_a_moved_one_stay_in_sight(win):
    a = win
    ws, errors = opened(a, 560)
    n = len(ws.feats)
    ws.start("axis")
    pump(a.root, 50)
    ws.prop.ok()
    pump(a.root, 200)
    ws = a.panel.ws
    assert len(ws.feats) == n + 1
    pump_until(a.root, lambda: in_sight(ws.tree, "f:%d" % n), "the new feature's row in sight")
    # Moved up from the foot of the tree: still selected and in sight.
    ws.tree.selection_set("f:%d" % n)
    pump(a.root, 50)
    ws.move(-1)
    pump(a.root, 200)
    ws = a.panel.ws
    assert ws.tree.selection() == ("f:%d" % (n - 1),) and ws.feats[n - 1]["kind"] == "axis"
    pump_until(a.root, lambda: in_sight(ws.tree, "f:%d" % (n - 1)), "the moved row in sight")
    assert errors == []


def block(name, x0, y0, x1, y1, depth, offset=0.0):
    sk = sketch.new("XY", offset)
    sketch.rectangle(sk, x0, y0, x1 - x0, y1 - y0)
    return {"name": name, "kind": "extrude", "op": "add", "params": {"sketch": sk, "mode": "blind", "depth": depth}}


def in_pieces(fz):
    """A part of two solids apart, a boss left floating 2 mm above its base, held at the
    bottom and pushed at the top by fz newtons."""
    p = project.new_project("static", 3)
    feats = [block("Base", 0, 0, 0.02, 0.01, 0.004), block("Boss", 0.005, 0.002, 0.01, 0.008, 0.003, 0.006)]
    p["geometry"] = dict(p["geometry"], source="build", features=feats)
    p["mesh"]["size"] = 0.004
    p["bcs"] = {"bottom": {"type": "fixed"}, "top": {"type": "force", "fx": "0", "fy": "0", "fz": fz}}
    return p


def test_a_part_in_pieces_is_said_in_the_tree_the_status_line_and_before_the_solve(win, monkeypatch):
    a = win
    a.load_project(in_pieces("-10"), None)
    a.show_step("geometry")
    ws = a.panel.ws
    said = "The part falls into 2 separate solids that do not touch"
    pump_until(a.root, lambda: ws.status.cget("text").startswith(said), "the tree's line on the pieces")
    assert a.status_mid.cget("text").startswith(said)
    grab(a.root, "design_window_pieces")
    asked = []
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *q, **k: asked.append(q[1]) or False)
    a.solve()
    wait(a, lambda: not a.meshing and a.proc is None)
    assert len(asked) == 1 and said in asked[0] and asked[0].endswith("Solve anyway?") and a.result is None
    assert said in log_text(a)
    # One solid: nothing asked.
    a.project["geometry"]["features"][1]["params"]["sketch"]["offset"] = 0.004
    a.changed()
    a.generate_mesh()
    wait(a, lambda: not a.meshing)
    assert a.mesh.pieces() == 1


def test_an_open_feature_panel_follows_a_change_of_units(win):
    a = win
    p = project.new_project("static", 3)
    p["geometry"] = dict(p["geometry"], source="build", features=[block("Base", 0, 0, 0.02, 0.01, 0.004)])
    a.load_project(p, None)
    in_units(a, "mm")
    a.show_step("geometry")
    ws = a.panel.ws
    ws.start("chamfer")
    pump(a.root, 50)
    prop = ws.prop
    prop.v["distance"].set("3")                      # typed, not yet kept: 3 mm
    in_units(a, "si")
    assert ws.prop is prop and ws.mode == "property"
    assert float(prop.v["distance"].get()) == pytest.approx(0.003)
    grab(a.root, "design_window_units_changed")


def in_units(a, preset):
    new = copy.deepcopy(a.settings)
    new["units"]["preset"] = preset
    a.apply_settings(new)
    pump(a.root, 50)


def answered_box(a, answer, name):
    """Runs a.solve() while Tk's own question boxes come up: each is grabbed (the first as
    name.png), its text kept and answered by a click on `answer`; the texts."""
    texts, done = [], []
    box = ".__tk__messagebox"

    def answer_it():
        tk = a.root.tk
        if done:
            return
        if not tk.getboolean(tk.call("winfo", "exists", box)) or not tk.getboolean(tk.call("winfo", "viewable", box)):
            a.root.after(30, answer_it)
            return
        tk.call("update")
        texts.append(str(tk.call(box + ".msg", "cget", "-text")))
        if len(texts) == 1:
            from PIL import ImageGrab
            x, y = int(tk.call("winfo", "rootx", box)), int(tk.call("winfo", "rooty", box))
            w, h = int(tk.call("winfo", "width", box)), int(tk.call("winfo", "height", box))
            image = ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=os.environ["DISPLAY"])
            os.makedirs(os.path.join("build", "grabs"), exist_ok=True)
            image.save(os.path.join("build", "grabs", name + ".png"))
        button = box + "." + answer
        tk.call("event", "generate", button, "<ButtonPress-1>", "-x", 5, "-y", 5)
        tk.call("event", "generate", button, "<ButtonRelease-1>", "-x", 5, "-y", 5)
        a.root.after(30, answer_it)
    a.root.after(30, answer_it)
    a.solve()
    done.append(True)
    return texts


def test_every_question_before_a_solve_is_asked_in_one_box(win):
    # A load of 0 N on a part in pieces: "Solve anyway?" came twice, one box after the other.
    a = win
    a.load_project(in_pieces("0"), None)
    a.generate_mesh()
    wait(a, lambda: not a.meshing)
    texts = answered_box(a, "no", "solve_questions_in_one_box")
    pump(a.root, 50)
    assert len(texts) == 1 and a.proc is None and a.result is None
    lines = texts[0].splitlines()
    assert lines[0] == "Please check these first:" and lines[-1] == "Solve anyway?"
    items = [l for l in lines if l.startswith("- ")]
    assert len(items) == 2 and items[0].startswith("- No load acts: every force, traction and pressure is zero")
    assert items[1] == ("- The part falls into 2 separate solids that do not touch. Each needs supports of its own, "
                        "or the solve fails; join them to the rest of the part where they should be one.")
    # One yes answers all: the solve goes on, and the pieces of this mesh are not asked again.
    texts = answered_box(a, "yes", "solve_questions_yes")
    wait(a, lambda: a.proc is None)
    assert len(texts) == 1 and a._pieces_asked == a.mesh_key
    texts = answered_box(a, "no", "solve_questions_again")
    pump(a.root, 50)
    assert len(texts) == 1 and "No load acts" in texts[0] and "separate solids" not in texts[0]


def tree_buttons(ws):
    row = [w for w in ws.tree.master.master.winfo_children() if w.winfo_class() == "TFrame" and
           any(c.winfo_class() == "TButton" for c in w.winfo_children())][0]
    return row, row.winfo_children()


@pytest.mark.parametrize("lang, width", [("en", 1366), ("de", 1202)])
def test_the_feature_tree_buttons_stay_whole_in_a_narrow_navigator(make_app, root, lang, width, request):
    # At 150 % in the window of a 1366 x 768 screen the down arrow was cut at the panel's edge;
    # in German the words of Edit and Delete did not fit beside the arrows either.
    from tkinter import font, ttk
    from kelmora.gui import translations
    request.addfinalizer(lambda: translations.set_language("en"))
    a = make_app(ui_scale=1.5, geometry="%dx698+0+0" % width, language=lang)
    root.geometry("%dx698+0+0" % width)
    p = project.new_project("static", 3)
    p["geometry"] = {"source": "build", "features": []}
    a.load_project(p, None)
    a.show_step("geometry")
    pump(root, 100)
    row, buttons = tree_buttons(a.panel.ws)
    measure = font.Font(root=root, font=ttk.Style(root).lookup("Nav.TButton", "font") or "TkDefaultFont").measure
    edge = a.side.winfo_rootx() + a.side.winfo_width()
    for b in buttons:
        assert b.winfo_rootx() + b.winfo_width() <= min(edge, row.winfo_rootx() + row.winfo_width()), b.cget("text")
        text = str(b.cget("text"))
        need = b.winfo_reqwidth() if len(text) == 1 else measure(text) + 2 * 9  # the style's padding

        assert b.winfo_width() >= need, (text, b.winfo_width(), need)
    grab(root, "tree_buttons_150_%s" % lang)


def test_a_build_left_unfinished_leaves_no_building_hint(win):
    a = win
    ws, errors = opened(a, 1000)
    building = translations.tr("Building the part ...")
    ws.rebuild()
    assert a.status_mid.cget("text") == building
    a.show_step("mesh")
    pump_until(a.root, lambda: not ws.builder.waiting, "the build's end")
    pump(a.root, 100)
    assert a.status_mid.cget("text") != building
    assert errors == []
