"""The sketch editor's property panel, built into a frame beside the editor and rebuilt by
the editor's change callback as the design workspace does: what it shows for each tool and
selection, the option fields typed into key by key, the snapping switch, the relation and
dimension controls, and the driven switch (found by its id when it acts; no undo step when
it changes nothing)."""
import tkinter
from tkinter import ttk

import pytest

from kelmora import constraints, sketch, units
from kelmora.gui import sketchpad as sp
from kelmora.gui import widgets
from conftest import StandInApp
from tk_support import event_time, grab, pump

MM_UNITS = units.UnitSystem(units.PRESETS["mm"])


@pytest.fixture
def make(root, keep_look):
    root.geometry("1100x640+0+0")
    widgets.setup_style(root)

    def build(sk=None, title="Bracket", settings=True):
        app = StandInApp(icons=widgets.Icons(root))
        if settings:
            app.settings = {}
        holder = []
        frame = ttk.Frame(root, style="Panel.TFrame", padding=10, width=360)
        frame.pack(side="right", fill="y")
        frame.pack_propagate(False)
        ed = sp.SketchEditor(root, app, sk or plate(), title=title, on_change=lambda: holder[0].build_panel(frame))
        holder.append(ed)
        ed.pack(side="left", fill="both", expand=True)
        ed.panel = frame
        ed.build_panel(frame)
        pump(root, 50)
        return ed
    yield build
    widgets.set_units(units.SI)


def plate():
    """A 30 x 10 mm rectangle (P1..P4, L1..L4) with its width D1 and height D2."""
    sk = sketch.new()
    sketch.rectangle(sk, 0, 0, 0.03, 0.01)
    sketch.dimension(sk, "hdistance", ["L1"], 0.03)
    sketch.dimension(sk, "vdistance", ["L2"], 0.01)
    return sk


def tree(w):
    """(class, text) of every widget under w, depth first."""
    out = []
    for c in w.winfo_children():
        try:
            text = c.cget("text")
        except tkinter.TclError:
            text = None
        out.append((c.winfo_class(), text))
        out.extend(tree(c))
    return out


def top_level(ed):
    return [(c.winfo_class(), c.cget("text") if c.winfo_class() != "TFrame" else None)
            for c in ed.panel.winfo_children()]


def groups(ed):
    return {c.cget("text"): c for c in ed.panel.winfo_children() if c.winfo_class() == "TLabelframe"}


def widgets_of(w, cls):
    return [c for c in w.winfo_children() if c.winfo_class() == cls] + \
        [x for c in w.winfo_children() for x in widgets_of(c, cls)]


def form_labels(ed):
    top = ed.panel.winfo_children()[0]
    form = [c for c in top.winfo_children() if c.winfo_class() == "TFrame"][0]
    return [c.cget("text") for c in form.winfo_children() if c.winfo_class() in ("TLabel", "TCheckbutton")]


HELP = "Delete removes the selection. Ctrl+Z undoes a step. Drag blue geometry to move it; black geometry is fully defined."


def test_idle_panel_and_rebuilding_it(make):
    ed = make()
    assert top_level(ed) == [("TFrame", None), ("TLabelframe", "Add relations"), ("TLabel", HELP)]
    top = ed.panel.winfo_children()[0]
    texts = [(c.winfo_class(), c.cget("text")) for c in top.winfo_children() if c.winfo_class() != "TFrame"]
    assert texts == [("TLabel", "Bracket"), ("TLabel", "Under defined  (2 degrees of freedom left)"),
                     ("TCheckbutton", "Snap automatically")]
    assert form_labels(ed) == []
    hint, = widgets_of(groups(ed)["Add relations"], "TLabel")
    assert hint.cget("text") == "Select one to three items (Ctrl-click to add) to see the relations that fit."
    before = len(tree(ed.panel))
    ed.build_panel(ed.panel)
    ed.build_panel(ed.panel)
    assert len(tree(ed.panel)) == before
    image = grab(ed.panel, "sketchpad_panel_idle")
    assert image.size[0] > 300


def test_title_and_status_lines(make):
    sk = sketch.new()
    sketch.add_line(sk, sketch.add_point(sk, 0, 0), sketch.add_point(sk, 0.01, 0))
    ed = make(sk, title="")
    top = ed.panel.winfo_children()[0]
    title, status = [c.cget("text") for c in top.winfo_children()[:2]]
    assert title == "Sketch" and status == "Under defined  (4 degrees of freedom left)"
    ed.status = {"status": "odd", "dof": 0}
    ed.build_panel(ed.panel)
    assert ed.panel.winfo_children()[0].winfo_children()[1].cget("text") == "odd"


def test_relation_buttons_and_existing_relations(make):
    ed = make()
    ed.selection = ["L1", "L3"]
    ed.on_change()
    box = groups(ed)["Add relations"]
    rows = [widgets_of(r, "TButton") for r in box.winfo_children()]
    fit = sp.relations_for(ed.sk, ["L1", "L3"])
    assert [len(r) for r in rows] == [min(3, len(fit) - i) for i in range(0, len(fit), 3)]
    assert rows[0][0].cget("text") == sp.BADGE[fit[0]] + "  " + sp.RELATION_LABEL[fit[0]]
    existing = groups(ed)["Existing relations"]
    listed = [widgets_of(r, "TLabel")[0].cget("text") for r in existing.winfo_children()]
    assert listed == ["H  Horizontal: L1", "H  Horizontal: L3"]
    n = len(ed.sk["relations"])
    equal = [b for r in rows for b in r if b.cget("text").endswith("Equal")][0]
    equal.invoke()
    assert len(ed.sk["relations"]) == n + 1 and ed.sk["relations"][-1]["type"] == "equal"
    rows = groups(ed)["Existing relations"].winfo_children()
    assert widgets_of(rows[-1], "TLabel")[0].cget("text") == "=  Equal: L1, L3"
    widgets_of(rows[-1], "TButton")[0].invoke()
    assert len(ed.sk["relations"]) == n


def test_existing_relations_list_twenty_with_unknown_types_raw(make):
    sk = plate()
    sk["relations"] += [{"type": "fix", "items": ["P1"]} for _ in range(24)] + [{"type": "weird", "items": ["P1"]}]
    sk["relations"].insert(0, {"type": "weird", "items": ["P1"]})
    ed = make(sk)
    ed.selection = ["P1"]
    ed.build_panel(ed.panel)
    rows = groups(ed)["Existing relations"].winfo_children()
    assert len(rows) == 20 and widgets_of(rows[0], "TLabel")[0].cget("text") == "?  weird: P1"


def test_dimension_group_and_kind_line(make):
    ed = make()
    ed.selection = ["dim:D2", "dim:D1"]
    ed.on_change()
    assert "Add relations" in groups(ed) and "Existing relations" not in groups(ed)
    box = groups(ed)["Dimension"]
    assert [(c.winfo_class(), c.cget("text")) for c in box.winfo_children()] == [
        ("TCheckbutton", "Driven (reference only)"), ("TButton", "Edit value ...")]
    box.winfo_children()[1].invoke()
    assert ed._entry is not None and ed._entry.get() == "0.01"  # D2, the first selected
    ed._close_entry()
    ed.selection = ["dim:D9"]
    ed.on_change()
    assert groups(ed)["Dimension"].winfo_children() == []
    for tool, line in [("dim_r", "Dimension: Radius dimension"),
                       ("dimension", "Dimension: Automatic (chosen by what you pick and where you place it)")]:
        ed.set_tool(tool)
        top = ed.panel.winfo_children()[0]
        assert [c.cget("text") for c in top.winfo_children() if c.winfo_class() == "TLabel"][2] == line
    ed.opts["dim_kind"] = "slant"
    ed.build_panel(ed.panel)
    top = ed.panel.winfo_children()[0]
    assert [c.cget("text") for c in top.winfo_children() if c.winfo_class() == "TLabel"][2] == "Dimension: slant"


@pytest.mark.parametrize("tool, labels", [
    ("fillet", ["Radius", "mm"]),
    ("chamfer", ["Distance", "mm"]),
    ("offset", ["Distance", "mm", "Reverse direction"]),
    ("pattern_linear", ["Instances (with the original)"]),
    ("pattern_circular", ["Instances (with the original)", "Total angle (degrees)"]),
    ("polygon", ["Number of sides"]),
    ("trim", []),
])
def test_option_rows_of_each_tool(make, tool, labels):
    widgets.set_units(MM_UNITS)
    ed = make()
    ed.set_tool(tool)
    assert form_labels(ed) == labels


def typed(ed, row, text, root=None):
    """Replaces the text of the form's entry of row `row` by keystrokes."""
    entry = widgets_of(ed.panel, "TEntry")[row]
    entry.focus_force()
    ed.update()
    entry.delete(0, "end")
    for ch in text:
        entry.event_generate("<KeyPress>", keysym=ch if ch.isalnum() else {".": "period", "-": "minus"}[ch])
    ed.update()
    return entry


def test_length_field_keeps_positive_lengths_in_metres(make):
    widgets.set_units(MM_UNITS)
    ed = make()
    ed.set_tool("fillet")
    entry = widgets_of(ed.panel, "TEntry")[0]
    assert entry.get() == "2"  # 0.002 m shown in millimetres
    for text, want in [("5", 0.005), ("", 0.005), ("0", 0.005), ("-1", 0.005), ("abc", 0.005), ("inf", 0.005),
                       ("2.5", 0.0025)]:
        typed(ed, 0, text)
        assert ed.opts["fillet"] == pytest.approx(want), text
    typed(ed, 0, "3").event_generate("<Return>")
    ed.update()
    assert ed.focus_get() == ed.canvas and ed.opts["fillet"] == pytest.approx(0.003)
    ed.set_tool("offset")
    rev, = [c for c in widgets_of(ed.panel, "TCheckbutton") if c.cget("text") == "Reverse direction"]
    rev.invoke()
    assert ed.opts["reverse"] is True and ed.opts["chamfer"] == 0.002
    import gc
    import weakref
    old = [weakref.ref(v) for v in ed._panel_vars]
    ed.build_panel(ed.panel)
    assert widgets_of(ed.panel, "TEntry")[0].get() == "2" and "selected" in widgets_of(ed.panel, "TCheckbutton")[-1].state()
    gc.collect()
    assert [r() for r in old] == [None] * len(old)  # a rebuild lets the old fields' variables go


def test_counts_angles_and_sides(make):
    ed = make()
    ed.set_tool("pattern_linear")
    entry = widgets_of(ed.panel, "TEntry")[0]
    assert entry.get() == "3"
    entry.focus_force()
    ed.update()
    entry.delete(0, "end")
    entry.event_generate("<KeyPress>", keysym="1")
    ed.update()
    assert ed.opts["count"] == 2  # 1 is raised to 2 at once
    entry.event_generate("<KeyPress>", keysym="5")
    ed.update()
    assert ed.opts["count"] == 15
    for text, want in [("2.9", 2), ("-4", 2), ("1e3", 1000), ("x", 1000)]:
        typed(ed, 0, text)
        assert ed.opts["count"] == want, text
    assert ed.opts["count_c"] == 6
    ed.set_tool("pattern_circular")
    assert [e.get() for e in widgets_of(ed.panel, "TEntry")] == ["6", "360"]
    typed(ed, 0, "4")
    assert (ed.opts["count_c"], ed.opts["count"]) == (4, 1000)
    # Each keystroke stores what stands in the field when it is acceptable: "400" keeps the 40.
    for text, want in [("-90", -90.0), ("360", 360.0), ("-360", -360.0), ("0", -360.0), ("400", 40.0),
                       ("nan", 40.0), ("45", 45.0)]:
        typed(ed, 1, text)
        assert ed.opts["angle"] == want and isinstance(ed.opts["angle"], float), text
    ed.set_tool("polygon")
    for text, want in [("2", 3), ("7.5", 7), ("", 7)]:
        typed(ed, 0, text)
        assert ed.opts["sides"] == want, text


def test_snapping_switch(make):
    ed = make()
    snap, = widgets_of(ed.panel.winfo_children()[0], "TCheckbutton")
    assert "selected" in snap.state()
    snap.invoke()
    assert ed.app.settings == {"sketch_snap": False} and not ed.snapping()
    ed.build_panel(ed.panel)
    snap, = widgets_of(ed.panel.winfo_children()[0], "TCheckbutton")
    assert "selected" not in snap.state()
    bare = make(settings=False)
    snap, = widgets_of(bare.panel.winfo_children()[0], "TCheckbutton")
    snap.invoke()  # nowhere to keep it: nothing happens
    assert not hasattr(bare.app, "settings")


def driven_switch(ed):
    return groups(ed)["Dimension"].winfo_children()[0]


def test_driven_switch_off_takes_the_present_size_and_undoes(make):
    sk = plate()
    sk["dims"][0].update(driven=True, value=0.01)  # a driven width showing a stale size
    ed = make(sk)
    ed.selection = ["dim:D1"]
    ed.on_change()
    driven_switch(ed).invoke()
    d = ed.sk["dims"][0]
    assert "driven" not in d and d["value"] == pytest.approx(0.03)
    assert sp.point_xy(ed.sk, "P2") == pytest.approx([0.03, 0])
    ed.undo()
    assert ed.sk["dims"][0]["driven"] is True
    assert "selected" in driven_switch(ed).state()
    driven_switch(ed).invoke()
    ed.redo()
    driven_switch(ed).invoke()  # driving to driven: the value stays
    assert ed.sk["dims"][0]["driven"] is True and ed.sk["dims"][0]["value"] == pytest.approx(0.03)
    ed.undo()
    assert "driven" not in ed.sk["dims"][0]


def test_driven_switch_finds_its_dimension_after_a_refused_change(make):
    ed = make()
    ed.selection = ["dim:D1"]
    ed.on_change()
    switch = driven_switch(ed)

    def fails():
        raise ValueError("no")
    assert ed.change(fails) is False  # the sketch is a copy now; the panel was not rebuilt
    steps = len(ed.undo_stack)
    switch.invoke()
    assert ed.sk["dims"][0]["driven"] is True and len(ed.undo_stack) == steps + 1
    # A switch showing a state the dimension already has changes nothing: no undo step.
    ed.change(fails)
    switch = driven_switch(ed)
    ed.sk["dims"][0].pop("driven")
    steps = len(ed.undo_stack)
    switch.invoke()  # was shown on: now off, as the dimension already is
    assert len(ed.undo_stack) == steps and "driven" not in ed.sk["dims"][0]


def test_driven_switch_refused_shows_the_dimension_as_it_is(make, monkeypatch):
    ed = make()
    ed.selection = ["dim:D1"]
    ed.on_change()
    switch = driven_switch(ed)
    monkeypatch.setattr(constraints, "solve", lambda *a, **k: (_ for _ in ()).throw(constraints.SketchError("x")))
    switch.invoke()
    assert "driven" not in ed.sk["dims"][0] and "selected" not in switch.state()


def test_panel_picture_with_a_selection(make):
    widgets.set_units(MM_UNITS)
    ed = make()
    ed.set_tool("pattern_circular")
    ed.selection = ["L1", "dim:D1"]
    ed.on_change()
    grab(ed.panel, "sketchpad_panel_pattern")
    assert set(groups(ed)) == {"Add relations", "Existing relations", "Dimension"}


def test_panel_in_french(make):
    from kelmora.gui import translations
    old = translations.language()
    try:
        translations.set_language("fr")
        ed = make(title="")
        ed.set_tool("dim_r")
        ed.selection = ["L1", "dim:D1"]
        ed.on_change()
        top = ed.panel.winfo_children()[0]
        labels = [c.cget("text") for c in top.winfo_children() if c.winfo_class() == "TLabel"]
        assert labels[0] == "Esquisse" and labels[2] == "Cote: " + translations.tr("Radius dimension")
        assert set(groups(ed)) == {"Ajouter des relations", "Relations existantes", "Cote"}
        assert widgets_of(groups(ed)["Cote"], "TCheckbutton")[0].cget("text") == "Pilotée (référence seulement)"
        grab(ed.panel, "sketchpad_panel_fr")
    finally:
        translations.set_language(old)


def status_line(ed):
    return ed.panel.winfo_children()[0].winfo_children()[1].cget("text")


def test_the_panel_and_the_status_line_agree(make):
    # Empty: neither fully defined nor under defined.
    ed = make(sketch.new(), title="")
    assert ed.status["status"] == "empty" and status_line(ed) == "Empty"
    assert ed.status_label.cget("text").startswith("Empty")
    # A dimension that repeats a fixed size is kept as driven: both lines say what the solve says.
    ed = make()
    ed.place_dimension(["L2"], [0.04, 0.005], edit=False)
    pump(ed, 20)
    assert ed.sk["dims"][-1]["driven"] is True and ed.status["status"] == "under defined"
    assert status_line(ed) == "Under defined  (2 degrees of freedom left)"
    assert ed.status_label.cget("text").startswith(status_line(ed))


@pytest.mark.parametrize("dof, text", [(1, "Under defined  (1 degree of freedom left)"),
                                       (3, "Under defined  (3 degrees of freedom left)")])
def test_one_degree_of_freedom_is_singular(make, dof, text):
    ed = make()
    ed.status = {"status": "under defined", "dof": dof}
    ed.build_panel(ed.panel)
    ed.update_status()
    assert status_line(ed) == text and ed.status_label.cget("text").startswith(text)


def test_an_inward_offset_too_large_is_said_in_the_interface_language(make):
    from kelmora.gui import translations
    ed = make()
    ed.set_tool("offset")
    ed.opts["offset"] = 0.02  # inwards by more than half the 10 mm height
    ed.opts["reverse"] = False
    translations.set_language("de")
    try:
        n = len(ed.sk["entities"])
        x, y = ed.to_screen([0.015, 0.0])
        ed.click(x, y)
        assert ed.message == ("Der Versatz ist für diese Kontur zu groß: Eine Seite würde verschwinden. "
                              "Geben Sie einen kleineren Abstand an.")
        assert len(ed.sk["entities"]) == n
    finally:
        translations.set_language("en")


def rounded_plate():
    """A fully defined 40 x 30 mm rectangle with R5 corners right of a vertical centreline."""
    from part_support import rounded_rectangle
    sk = sketch.new()
    rounded_rectangle(sk)
    return sk


def press(widget, x, y):
    t = event_time()
    widget.event_generate("<ButtonPress-1>", x=x, y=y, time=t)
    widget.event_generate("<ButtonRelease-1>", x=x, y=y, time=t + 40)


def test_mirror_keeps_a_fully_defined_sketch_fully_defined(make):
    ed = make(rounded_plate())
    ed.app.settings["sketch_snap"] = False
    assert ed.status["status"] == "fully defined"
    ed.canvas.focus_force()
    ed.update()
    ed.canvas.event_generate("<Control-a>")
    ed.set_tool("mirror")
    x, y = (int(round(c)) for c in ed.to_screen((0.0, 0.02)))
    press(ed.canvas, x, y)
    pump(ed, 20)
    assert sum(e["type"] == "arc" for e in ed.sk["entities"]) == 8
    assert ed.status["status"] == "fully defined" and ed.status["redundant"] == []
    assert "Redundant relations and dimensions" not in groups(ed)
    assert ed.selection == [] and "Existing relations" not in groups(ed)
    grab(ed.winfo_toplevel(), "sketchpad_mirrored")


def test_an_over_defined_sketch_names_what_repeats(make):
    sk = plate()
    sketch.relate(sk, "horizontal", ["L1"])         # L1 is horizontal already
    sketch.dimension(sk, "hdistance", ["L3"], 0.03)  # the width again, on the other side
    ed = make(sk)
    assert ed.status["status"] == "over defined"
    box = groups(ed)["Redundant relations and dimensions"]
    rows = [r for r in box.winfo_children() if r.winfo_class() == "TFrame"]
    assert [widgets_of(r, "TLabel")[0].cget("text") for r in rows] == \
        ["H  Horizontal: L1", "Horizontal dimension D3: L3"]
    assert [len(widgets_of(r, "TButton")) for r in rows] == [1, 0]
    assert box.winfo_children()[-1].cget("text") == \
        "Each repeats what the others already fix: remove it, or make the dimension driven (reference only)."
    grab(ed.winfo_toplevel(), "sketchpad_over_defined")
    remove = widgets_of(rows[0], "TButton")[0]
    ed.update()
    press(remove, 5, 5)
    pump(ed, 20)
    assert [r["type"] for r in ed.sk["relations"]].count("horizontal") == 2
    assert [tuple(p) for p in ed.status["redundant"]] == [("dimension", 2)]
    rows = [r for r in groups(ed)["Redundant relations and dimensions"].winfo_children() if r.winfo_class() == "TFrame"]
    assert len(rows) == 1
