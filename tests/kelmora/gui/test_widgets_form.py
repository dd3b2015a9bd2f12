"""The labelled-field form, panel headings, groups and entry marks, on a real Tk root."""
import tkinter as tk
from tkinter import ttk

import pytest

from kelmora import units
from kelmora.gui import widgets as w
from tk_support import click, pump


pytestmark = pytest.mark.usefixtures("keep_look")


@pytest.fixture
def form(root):
    w.setup_style(root)
    w.set_units(units.UnitSystem.preset("mm"))
    f = w.Form(root).pack()
    yield f
    w.set_units(units.SI)


def cell(f, row, column):
    (widget,) = f.frame.grid_slaves(row=row, column=column)
    return widget


def test_length_field_shows_mm_and_stores_metres(root, form):
    v = tk.StringVar(root, "0.25")
    e = form.entry("Length", v, "length", tip="The length")
    assert (v.get(), v._kind, w.value_si(v)) == ("250", "length", 0.25)
    assert e.cget("width") == 14 and str(e.cget("textvariable")) == str(v)
    assert cell(form, 0, 2).cget("text") == "mm" and cell(form, 0, 2).cget("style") == "Muted.TLabel"
    label = cell(form, 0, 0)
    assert label.cget("style") == "Panel.TLabel" and label.cget("wraplength") == w.px(165)
    assert label.grid_info()["padx"] in ((0, 8), "0 8")
    # A rebuilt panel shows the same variable again: no second conversion.
    again = w.Form(root)
    again.entry("Length", v, "length")
    assert v.get() == "250" and w.value_si(v) == 0.25
    # Typed text is read back in mm.
    v.set("12.5")
    assert w.value_si(v) == 0.0125 and w.text_si(v) == "0.0125"
    assert form.row == 2 and form.entries == {"Length": e}  # the row under it is kept for a hint


def test_a_decimal_comma_is_said_under_the_field_as_it_is_typed(root, form):
    # "0,01" was taken silently and refused only at Solve.
    from app_window_support import keys
    v = tk.StringVar(root, "")
    e = form.entry("Thickness", v, "length")
    form.entry("Next", tk.StringVar(root, "1"))
    pump(root, 30)
    hint = "The decimal mark is a point: write 0.5, not 0,5."

    def said():
        shown = [x for x in form.frame.grid_slaves(row=1) if x.winfo_ismapped()]
        return shown[0].cget("text") if shown else None

    for typed, comma in (("0,01", True), ("0.01", False), ("1,000,5", False), ("abc,d", False), (" 2,5 ", True)):
        keys(e, typed)
        pump(root, 30)
        assert (said() == hint) == comma and (str(e.cget("style")) == "Invalid.TEntry") == comma, typed
    # Set from outside (a project read with the comma) it is said too; a mark another check
    # gave the entry is left alone once the comma is gone.
    v.set("3,5")
    pump(root, 30)
    assert said() == hint
    v.set("3")
    w.mark(e, False)
    v.set("4")
    pump(root, 30)
    assert said() is None and str(e.cget("style")) == "Invalid.TEntry"
    assert str(cell(form, 2, 0).cget("text")) == "Next"  # the next field's row is below the hint


@pytest.mark.parametrize("text, shown, si", [
    ("", "", ""),
    ("  abc ", "  abc ", "abc"),
    ("0.001", "1", 0.001),
    ("0.0003333333333333333", "0.3333333333", None),
])
def test_kind_conversion_of_texts(root, form, text, shown, si):
    v = tk.StringVar(root, text)
    form.entry("x", v, "length")
    assert v.get() == shown and v._kind == "length"
    if si is not None:
        assert w.value_si(v) == si


@pytest.mark.parametrize("unit", ["%", ""])
def test_plain_units_show_as_written_and_do_not_mark(root, form, unit):
    v = tk.StringVar(root, "0.5")
    form.entry("Share", v, unit)
    assert v.get() == "0.5" and not hasattr(v, "_kind") and w.value_si(v) == 0.5
    units_shown = form.frame.grid_slaves(row=0, column=2)
    assert [u.cget("text") for u in units_shown] == ([unit] if unit else [])


def test_a_marked_variable_changes_kind_through_its_si_value(root, form):
    # Once shown as a length (in mm), then as a stress (in MPa): the SI value stays.
    v = tk.StringVar(root, "2000000")
    form.entry("a", v, "length")
    assert v.get() == "2000000000"
    form.entry("b", v, "stress")
    assert v._kind == "stress" and v.get() == "2" and w.value_si(v) == 2e6
    # Shown later with a plain unit: back to its SI text, and no longer converted.
    form.entry("c", v, "%")
    assert v.get() == "2000000" and not hasattr(v, "_kind")
    v.set("3")
    assert w.value_si(v) == 3.0


def test_combo_command_runs_on_pick_only(root, form):
    v = tk.StringVar(root, "Static")
    calls = []
    box = form.combo("Analysis", v, ("Static", "Modal"), tip="Kind", command=lambda: calls.append(1))
    assert str(box.cget("state")) == "readonly" and list(box.cget("values")) == ["Static", "Modal"]
    assert box.grid_info()["columnspan"] == 2
    v.set("Modal")
    pump(root, 20)
    assert calls == []
    box.current(0)
    box.event_generate("<<ComboboxSelected>>")
    pump(root, 20)
    assert calls == [1] and v.get() == "Static"
    assert form.entries == {}


def test_check_vector_note_widget_rows(root, form):
    b = tk.BooleanVar(root, True)
    chk = form.check("Show", b, tip="tip")
    info = chk.grid_info()
    assert (info["column"], info["columnspan"], info["sticky"]) == (0, 3, "w")
    assert chk.cget("text") == "Show" and len(form.frame.grid_slaves(row=0)) == 1

    vs = [tk.StringVar(root, t) for t in ("1", "0", "0.5")]
    es = form.vector("Point", vs, "length", tip="xyz")
    assert [v.get() for v in vs] == ["1000", "0", "500"]
    assert [e.cget("width") for e in es] == [8, 8, 8]
    # The components share the row evenly (one uniform group), so they shrink evenly with it.
    assert [e.grid_info()["column"] for e in es] == [0, 1, 2]
    assert [str(es[0].master.grid_columnconfigure(c)["uniform"]) for c in range(3)] == ["component"] * 3
    assert cell(form, 1, 2).cget("text") == "mm"
    assert form.vector("Empty", [], "length") == []
    assert cell(form, 2, 1).winfo_children() == [] and cell(form, 2, 2).cget("text") == "mm"

    note = form.note("A long note " * 20)
    assert note.cget("wraplength") == 330 and note.grid_info()["columnspan"] == 3
    box = ttk.Frame(form.frame)
    assert form.widget(box) is box
    info = box.grid_info()
    assert (info["columnspan"], info["sticky"], info["pady"]) == (3, "ew", 4)
    assert form.row == 5


def test_same_label_twice_and_pack_options(root):
    f = w.Form(root, label_width=30)
    assert f.label_width == 30
    with pytest.raises(TypeError):
        f.pack(fill="both")
    assert f.pack(pady=4) is f
    info = f.frame.pack_info()
    assert info["fill"] == "x" and info["pady"] == 4
    first = f.entry("Same", tk.StringVar(root))
    second = f.entry("Same", tk.StringVar(root))
    assert f.entries["Same"] is second and first is not second


def test_section_and_groups(root):
    w.setup_style(root)
    panel = ttk.Frame(root)
    panel.pack(fill="both", expand=True)
    assert w.section(panel, "Mesh") is panel
    (heading,) = panel.pack_slaves()
    assert heading.cget("style") == "Heading.TLabel" and heading.pack_info()["anchor"] == "w"
    w.section(panel, "Loads", "A subtitle that goes on " * 10)
    sub = panel.pack_slaves()[-1]
    assert sub.cget("style") == "Muted.TLabel" and sub.cget("wraplength") == w.px(340)
    assert sub.pack_info()["pady"] in ((2, 10), "2 10")
    g1, g2 = w.group(panel, "Sizing"), w.group(panel, "Order")
    assert isinstance(g1, ttk.Labelframe) and g1.cget("text") == "Sizing"
    assert [str(p) for p in g1.cget("padding")] == ["10", "6"]
    assert g1.pack_info()["fill"] == "x" and g1.pack_info()["pady"] in ((8, 4), "8 4")
    w.Form(g1).pack().entry("Size", tk.StringVar(root, "1"))
    pump(root, 50)
    gap = g2.winfo_y() - (g1.winfo_y() + g1.winfo_height())
    assert gap == 12


def test_mark(root):
    w.setup_style(root)
    e = ttk.Entry(root, style="Search.TEntry")
    e.insert(0, "12 x")
    for ok, style in ((False, "Invalid.TEntry"), (True, "TEntry"), ("", "Invalid.TEntry"), (1, "TEntry")):
        w.mark(e, ok)
        assert e.cget("style") == style
    assert e.get() == "12 x"


def test_a_click_on_a_form_entry_keeps_its_text(root, form):
    v = tk.StringVar(root, "1")
    e = form.entry("a", v, "length")
    pump(root, 50)
    click(e)
    assert v.get() == "1000"


def test_elide_with_a_real_font(root):
    from tkinter import font
    f = font.Font(root=root, family="DejaVu Sans", size=10)
    text = "Export results to VTK (ParaView) ..."
    assert w.elide(text, f, 1000) == text and w.elide(text, f, 0) == text
    short = w.elide(text, f, 120)
    assert short.endswith("...") and f.measure(short) <= 120 and not short[:-3].endswith(" ")
    assert w.elide(text, f, 5) == "..."


def test_fit_rows_ends_long_rows_in_an_ellipsis(root):
    root.geometry("220x200+0+0")
    tree = ttk.Treeview(root, show="tree")
    tree.pack(fill="both", expand=True)
    long = "  Heated cavity, natural convection (2D CFD)"
    tree.insert("", "end", iid="a", text=long)
    tree.insert("a", "end", iid="b", text="  Short")
    tree.item("a", open=True)
    assert w.fit_rows(tree) is tree
    pump(root, 100)
    shown = tree.item("a", "text")
    assert shown != long and long.startswith(shown.rstrip(".…").rstrip()) and w.whole_text(tree, "a") == long
    assert tree.item("b", "text") == "  Short"
    tree.item("b", text="  Changed by its owner")          # fitted from its new text
    root.geometry("600x200")
    pump(root, 100)
    assert tree.item("a", "text") == long and w.whole_text(tree, "b") == "  Changed by its owner"
    # rows added later are fitted on their own, texts beyond ASCII measured as they are
    root.geometry("220x200")
    pump(root, 100)
    wide = "  Wärmeleitfähigkeit, natürliche Konvektion"
    tree.insert("a", "end", iid="c", text=wide)
    tree._kx_fit_rows(["c"])
    shown = tree.item("c", "text")
    assert shown != wide and wide.startswith(shown.rstrip(".…").rstrip()) and w.whole_text(tree, "c") == wide


@pytest.mark.parametrize("lang", ["ja", "zh", "en"])
def test_notes_in_chinese_and_japanese_break_by_their_own_rules(root, form, lang):
    # Tk started a line with "。" and left "3D" alone at the end of one.
    from tkinter import font
    from kelmora.gui import translations
    text = "面を選んで 3D ビューで確認します。" * 4 + "（ISO 273）の穴。"
    translations.set_language(lang)
    try:
        note = form.note(text, wrap=150)
    finally:
        translations.set_language("en")
    shown = note.cget("text")
    if lang == "en":
        assert shown == text  # other languages are left to Tk
        return
    lines = shown.split("\n")
    measure = font.Font(root=root, font=ttk.Style(root).lookup("Muted.TLabel", "font")).measure
    assert len(lines) > 3 and "".join(lines).replace(" ", "") == text.replace(" ", "")
    for line in lines:
        assert measure(line) <= 150 and line[0] not in "。、）" and line[-1] not in "（", line
        assert not line.endswith(" 3") and not line.startswith("D ")


def test_measuring_fonts_are_kept_loaded_and_follow_named_fonts(root):
    from tkinter import font as tkfont
    children = root.winfo_children()
    held = lambda: {root.tk.call(".__kx_fonts", "itemcget", i, "-font")  # noqa: E731
                    for i in root.tk.splitlist(root.tk.call(".__kx_fonts", "find", "all"))}
    # A named font is measured as itself, so a change of it shows at once.
    probe = tkfont.Font(root, name="KxProbe", family="DejaVu Sans", size=10)
    named = w._measuring_font(root, "KxProbe")
    assert named.name == "KxProbe" and "KxProbe" in held()
    narrow = named.measure("Solve to results")
    probe.configure(size=20)
    assert named.measure("Solve to results") > narrow
    assert w._measuring_font(root, None).name == "TkDefaultFont"
    # A description is copied once and held by the hidden canvas, which no widget list shows.
    bold = w._measuring_font(root, ("DejaVu Sans", 11, "bold"))
    assert w._measuring_font(root, ("DejaVu Sans", 11, "bold")) is bold and bold.name in held()
    assert bold.actual("weight") == "bold" and bold.actual("size") == 11
    assert root.winfo_children() == children
    # Another Tk scaling loads the description anew, at its new size in pixels.
    scaling = root.tk.call("tk", "scaling")
    try:
        root.tk.call("tk", "scaling", 2 * float(scaling))
        bigger = w._measuring_font(root, ("DejaVu Sans", 11, "bold"))
        assert bigger is not bold and bigger.measure("Solve") > bold.measure("Solve")
    finally:
        root.tk.call("tk", "scaling", scaling)
