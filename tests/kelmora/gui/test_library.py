"""The materials library: its tables and value display, the library window (search, list,
details, choosing) and the custom-material dialog, on the real materials library with the
user's folder in a temporary place."""
import json
import math
import tkinter
from tkinter import messagebox

import pytest

import kelmora.materials as M
from kelmora import units
from kelmora.gui import library as L, translations, widgets
from skin_gallery import apply_look
from tk_support import click, grab, pump, pump_until

P = widgets.PAL
MM = units.UnitSystem(units.PRESETS["mm"])


@pytest.fixture(autouse=True)
def si():
    widgets.set_units(units.SI)
    yield
    widgets.set_units(units.SI)
    translations.set_language("en")
    P.clear()
    P.update(widgets.make_palette())


# ---- tables -----------------------------------------------------------------------------

@pytest.mark.parametrize("value, kind, system, want", [
    (None, "density", None, "not given"), ("", None, None, "not given"), (0, "density", None, "0 kg/m³"),
    (7850, "density", None, "7850 kg/m³"), (1.2e-5, "expansion", None, "1.2e-05 1/K"),
    (0.2, "percent", None, "20 %"), (0.058, "percent", None, "5.8 %"), (0.123456, "percent", None, "12.3 %"),
    (1, "percent", None, "100 %"), (13.5, "percent", None, "1.35e+03 %"), (0.29, None, None, "0.29"),
    (3, None, None, "3"), (3.0, None, None, "3"), ("2.5e8", "stress", None, "250 MPa"),
    (1.5e9, "stress", None, "1500 MPa"), (2.1e11, "modulus", None, "210 GPa"), (123456, None, None, "1.235e+05"),
    (2.5e8, "stress", MM, "250 MPa"), (20.0, "temperature", None, "20 °C"),
])
def test_show_value(value, kind, system, want):
    if system:
        widgets.set_units(system)
    assert L.show_value(value, kind) == want


def test_show_value_refuses_what_is_no_number():
    for bad in ("abc", [1]):
        with pytest.raises((ValueError, TypeError)):
            L.show_value(bad, "density")


def test_rows_and_texts():
    assert [r[0] for r in L.SOLID_ROWS] == list(M.SOLID_KEYS)
    assert [r[0] for r in L.FLUID_ROWS] == list(M.FLUID_KEYS)
    assert dict((r[0], r[2]) for r in L.SOLID_ROWS)["hardening"] == "stress"
    assert L.rows_for("solid") is L.SOLID_ROWS
    assert all(L.rows_for(k) is L.FLUID_ROWS for k in ("fluid", "gas", None))
    assert list(L.CATEGORY_TEXT.items()) == list(M.SOLID_CATEGORIES) + list(M.FLUID_CATEGORIES) + [
        ("custom", "Custom materials")]
    library = M.solids() + M.fluids()
    notes = sorted({m["note"] for m in library if m.get("note")})
    assert L.MATERIAL_TEXT == [m["name"] for m in library] + notes and len(L.MATERIAL_TEXT) == 58


def test_apply_to():
    fluid = M.find("Air at 27 °C")
    target = {"name": "old", "E": 1.0}
    L.apply_to(target, fluid)
    assert target == dict({"name": "Air at 27 °C", "E": 1.0}, **{k: fluid.get(k) for k in M.FLUID_KEYS})
    solid = {"name": "S", "kind": "solid", "hardening": None, "density": 1.0, "note": "n"}
    target = {}
    L.apply_to(target, solid)
    assert list(target) == ["name"] + list(M.SOLID_KEYS) and target["hardening"] is None and "note" not in target
    for broken in ({"name": "x"}, {"kind": "solid"}):
        target = {"name": "keep"}
        with pytest.raises(KeyError):
            L.apply_to(target, broken)
        assert target == {"name": "keep"}


# ---- the library window -------------------------------------------------------------------

@pytest.fixture
def lib(root, home):
    root.geometry("1000x800+0+0")
    apply_look(root)
    pump(root, 50)
    opened = []

    def make(kind="solid", current=None):
        d = L.LibraryDialog(root, kind, current)
        opened.append(d)
        return d
    yield make
    for d in opened:
        if d.winfo_exists():
            d.destroy()


def rows(d):
    """(category text, [material texts]) of the tree."""
    from kelmora.gui.widgets import whole_text
    return [(whole_text(d.tree, c), [whole_text(d.tree, r) for r in d.tree.get_children(c)])
            for c in d.tree.get_children()]


def props(d):
    return [(d.props.item(i, "text"), d.props.item(i, "values")[0]) for i in d.props.get_children()]


def test_the_list_and_the_search(lib):
    d = lib()
    assert [c for c, _ in rows(d)] == ["Steels", "Aluminium alloys", "Titanium, copper, nickel and magnesium alloys",
                                       "Polymers", "Ceramics and glass", "Construction materials"]
    assert sum(len(r) for _, r in rows(d)) == len(M.solids()) and len(d.items) == len(M.solids())
    assert d.selected()["name"] == "Structural steel (A36 type)"
    d.query.set("alumin")
    assert dict(rows(d))["Aluminium alloys"][0] == "Aluminium alloy 6061-T6"
    for text in ("steel 304", "304 STEEL"):
        d.query.set(text)
        assert rows(d) == [("Steels", ["Stainless steel 304 (annealed)"])]
    d.query.set("nothing like it")
    assert rows(d) == [] and d.items == {} and d.selected() is None
    assert d.name.cget("text") == "No material matches the search." and props(d) == []
    assert d.del_btn.instate(["disabled"])
    d.use()
    assert d.winfo_exists()
    assert len(d.props.get_children()) == 0 and int(d.props.cget("height")) == 11
    assert int(lib("fluid").props.cget("height")) == 6


def test_the_selection_survives_a_narrower_search(lib):
    d = lib(current="Stainless steel 304")  # a former name
    assert d.selected()["name"] == "Stainless steel 304 (annealed)"
    d.query.set("stain")
    assert d.selected()["name"] == "Stainless steel 304 (annealed)"
    d.query.set("stainless 316")
    assert d.selected()["name"] == "Stainless steel 316 (annealed)"  # the first of the new list
    d.query.set("")
    assert d.selected()["name"] == "Stainless steel 316 (annealed)"
    d.tree.selection_set(d.tree.get_children()[1])  # a category row
    d.update()
    assert d.name.cget("text") == "No material matches the search."
    d.fill()
    assert d.selected()["name"] == "Structural steel (A36 type)"


def test_an_english_source_says_so_in_another_language(lib):
    translations.set_language("de")
    try:
        d = lib(current="Structural steel (S275 / A36 type)")
        assert d.source.cget("text").startswith("Quelle (auf Englisch): E 200 GPa")
    finally:
        translations.set_language("en")


def test_details_in_the_display_units(lib):
    widgets.set_units(MM)
    d = lib(current="Structural steel (A36 type)")
    got = dict(props(d))
    assert got["Yield strength"] == "250 MPa" and got["Hardening modulus"] == "757.6 MPa  (estimate)"
    assert got["Elongation at break"] == "20 %" and "Flexural strength" not in got
    assert d.source.cget("text").startswith("Source: E 200 GPa")
    assert d.note.cget("text").split("\n") == [
        "Minimum specified strengths, so plastic results are conservative.",
        "Hardening modulus estimated from yield, tensile strength and elongation (bilinear fit); use a measured "
        "stress-strain curve when plastic strains matter.", "Typical values; use certified data for design."]
    d.query.set("glass")
    assert dict(props(d))["Flexural strength"] != "not given"
    assert len(props(d)) == 11


def test_marks_and_sources_of_a_custom_record(lib):
    M.add_custom({"name": "Mine", "kind": "solid", "E": 1e9, "nu": None, "hardening": 5e6})
    d = lib(current="Mine")
    d.items[d.tree.selection()[0]].update(assumed=["nu", "E", "hardening"], source=None)
    d.show()
    got = dict(props(d))
    assert got["Poisson's ratio"] == "not given" and got["Young's modulus"] == "1 GPa  (assumed)"
    assert got["Hardening modulus"] == "5 MPa  (estimate)" and d.source.cget("text") == "Source: "
    translations.set_language("ja")
    d.show()
    got = dict(props(d))
    assert got["ヤング率"].endswith("  （仮定値）") and got["硬化係数"].endswith("  （推定値）")
    assert d.del_btn.instate(["!disabled"])
    assert rows(d)[-1] == ("Custom materials", ["Mine"])


def soon(window, action):
    """Runs action() from the event loop once a modal wait has begun; when it fails, every
    dialog of the window is closed (so the wait ends) and the error is raised later by
    check()."""
    def run():
        try:
            action()
        except BaseException as e:  # noqa: B902 - handed to the test
            ERRORS.append(e)
            if not window.winfo_exists():
                return
            for w in window.winfo_children():
                if isinstance(w, tkinter.Toplevel):
                    w.destroy()
            window.destroy()
    window.after(150, run)


ERRORS = []


def check():
    if ERRORS:
        raise ERRORS.pop()


def modal(d, action):
    soon(d, lambda: action(d))
    result = d.run()
    check()
    return result


def test_choosing_and_leaving(lib):
    def by_return(d):
        d._search.focus_force()
        d.update()
        d._search.event_generate("<Return>")
    assert modal(lib(current="PTFE (virgin)"), by_return)["name"] == "PTFE (virgin)"

    def by_double_click(d):
        d.query.set("6063")
        d.update()
        row = d.tree.selection()[0]
        x, y, w, h = d.tree.bbox(row)
        d.tree.event_generate("<ButtonPress-1>", x=x + 20, y=y + h // 2, time=10000)
        d.tree.event_generate("<ButtonRelease-1>", x=x + 20, y=y + h // 2, time=10020)
        d.tree.event_generate("<ButtonPress-1>", x=x + 20, y=y + h // 2, time=10100)  # closes the window
    assert modal(lib(), by_double_click)["name"] == "Aluminium alloy 6063-T6"

    def by_escape(d):
        d._search.focus_force()
        d.update()
        d._search.event_generate("<Escape>")
    assert modal(lib(), by_escape) is None


@pytest.mark.parametrize("main, rule", [
    ("1000x800+30+20", lambda w, h: (30 + (1000 - w) // 2, 20 + (800 - h) // 4)),
    ("200x150+10+5", lambda w, h: (max(0, 10 + (200 - w) // 2), max(0, 5 + (150 - h) // 4))),
])
def test_library_placement(lib, root, main, rule):
    root.geometry(main)
    pump(root, 100)
    seen = {}

    def look(d):
        pump(root, 300)  # the window manager's move reaches Tk
        seen["at"], seen["size"] = (d.winfo_rootx(), d.winfo_rooty()), (d.winfo_width(), d.winfo_height())
        d.destroy()
    modal(lib(), look)
    assert seen["at"] == rule(*seen["size"])


@pytest.fixture
def boxes(monkeypatch):
    """Message boxes answered by the test: errors recorded, yes/no from `answer`."""
    seen = {"errors": [], "questions": [], "answer": True}
    monkeypatch.setattr(messagebox, "showerror", lambda title, text, **kw: seen["errors"].append((title, text)))

    def ask(title, text, **kw):
        seen["questions"].append((title, text))
        return seen["answer"]
    monkeypatch.setattr(messagebox, "askyesno", ask)
    return seen


def test_a_long_list_fills_in_pieces_while_the_window_runs(lib, root, home):
    """200,000 user materials froze the window for minutes: the list shows its first rows at
    once and gets the rest a piece at a time from the event loop; the material asked for is
    chosen when its row comes, and a new search stops the rows of the old one."""
    n = 12000
    home.mkdir(exist_ok=True)
    (home / "materials.json").write_text(json.dumps(
        [{"name": f"Grade {i}", "kind": "solid", "density": 7000 + i} for i in range(n)]))
    d = lib("solid", f"Grade {n - 3}")
    assert 0 < len(d.items) < n and d.selected() is not None
    pump_until(root, lambda: len(d.items) == n + 27, "every row to be added")
    assert d.selected()["name"] == f"Grade {n - 3}"
    assert rows(d)[-1][1][:2] == ["Grade 0", "Grade 1"]
    d.query.set("grade")
    assert len(d.items) < n
    d.query.set("grade 11999")
    pump_until(root, lambda: not d._kx_more, "the search's rows to be added")
    assert [r["name"] for r in d.items.values()] == ["Grade 11999"]


def custom_file(home):
    return json.loads((home / "materials.json").read_text())


def dialogs(root):
    return [w for w in root.winfo_children() if isinstance(w, L.CustomDialog)]


def test_create_copy_and_delete_custom_materials(lib, root, home, boxes):
    d = lib()

    def fill_new():
        c = [w for w in d.winfo_children() if isinstance(w, L.CustomDialog)][0]
        assert c.name.get() == "" and all(v.get() == "" for v in c.vars.values())
        c.name.set("  Bronze  ")
        c.vars["density"].set("8800")
        c.vars["elongation"].set("12.5")
        c.ok()
    d.query.set("steel")
    soon(d, fill_new)
    d.new_custom()
    check()
    assert d.query.get() == "" and d.selected()["name"] == "Bronze"
    stored = custom_file(home)
    assert [m["name"] for m in stored] == ["Bronze"] and stored[0]["elongation"] == 0.125
    assert stored[0]["E"] is None and stored[0]["source"] == "User-defined"

    d.fill(select="Aluminium alloy 6061-T6")

    def save_copy():
        c = [w for w in d.winfo_children() if isinstance(w, L.CustomDialog)][0]
        assert c.name.get() == "Aluminium alloy 6061-T6 (custom)" and c.vars["E"].get() == "6.9e+10"
        c.ok()
    soon(d, save_copy)
    d.copy_custom()
    check()
    stored = custom_file(home)
    assert [m["name"] for m in stored] == ["Bronze", "Aluminium alloy 6061-T6 (custom)"]
    assert stored[1]["E"] == M.find("Aluminium alloy 6061-T6")["E"] and stored[1]["source"] == "User-defined"
    assert d.selected()["name"] == "Aluminium alloy 6061-T6 (custom)" and d.del_btn.instate(["!disabled"])

    boxes["answer"] = False
    d.delete_custom()
    assert len(custom_file(home)) == 2
    boxes["answer"] = True
    d.delete_custom()
    assert boxes["questions"][-1] == ("Delete material",
                                      "Delete the custom material 'Aluminium alloy 6061-T6 (custom)'?")
    assert [m["name"] for m in custom_file(home)] == ["Bronze"] and d.selected() is not None
    d.fill(select="Structural steel (A36 type)")
    d.delete_custom()  # a library material: nothing
    assert len(boxes["questions"]) == 2


def test_cancelling_the_custom_dialog_keeps_the_window(lib, boxes):
    d = lib()
    d.query.set("6061")

    def cancel():
        c = [w for w in d.winfo_children() if isinstance(w, L.CustomDialog)][0]
        c.focus_force()
        c.update()
        c.event_generate("<Escape>")
    soon(d, cancel)
    d.new_custom()
    check()
    assert d.query.get() == "6061" and d.selected()["name"] == "Aluminium alloy 6061-T6"


# ---- the custom-material dialog -------------------------------------------------------------

@pytest.fixture
def dialog(root, home):
    apply_look(root)
    made = []

    def make(kind="solid", base=None):
        c = L.CustomDialog(root, kind, base if base is not None else {"name": "", "kind": kind})
        made.append(c)
        return c
    yield make
    for c in made:
        if c.winfo_exists():
            c.destroy()


def test_fields_in_display_units(dialog):
    widgets.set_units(MM)
    c = dialog(base={"name": "B", "elongation": 0.2, "yield_stress": 2.75e8, "density": 7850.0, "E": 2.1e11,
                     "source": "s", "note": "n", "kind": "fluid"})
    assert c.vars["elongation"].get() == "20" and c.vars["yield_stress"].get() == "275"
    c.vars["elongation"].set("12.5")
    c.vars["yield_stress"].set(" 300 ")
    c.vars["nu"].set("   ")
    record, bad = c.values()
    assert bad == [] and record["elongation"] == 0.125 and record["yield_stress"] == 3e8 and record["nu"] is None
    assert list(record) == ["name", "kind"] + list(M.SOLID_KEYS) and record["kind"] == "solid"
    assert c.vars["density"].get() == "7850" or float(c.vars["density"].get()) > 0


@pytest.mark.parametrize("text", ["7,85", "abc", "inf", "-inf", "nan", "1e999"])
def test_what_is_not_a_number(dialog, boxes, home, text):
    c = dialog(base={"name": "N"})
    c.vars["density"].set(text)
    c.vars["E"].set("abc")
    c.vars["nu"].set("0.3")
    record, bad = c.values()
    assert bad == ["Density", "Young's modulus"]
    c.ok()
    assert boxes["errors"] == [("Custom material", "Not a number: Density, Young's modulus")]
    assert c.winfo_exists() and c.result is None and not (home / "materials.json").exists()


@pytest.mark.parametrize("typed, stored, code", [
    (" Laiton dore\u0301 ", "Laiton dor\u00e9", None),
    ("Bronze\u2028B", None, "U+2028"), ("\u202eeznorB", None, "U+202E"), ("Bronze\nB", None, "U+000A"),
])
def test_custom_names_are_held_composed_and_one_line(dialog, boxes, home, typed, stored, code):
    c = dialog()
    c.name.set(typed)
    c.vars["density"].set("8800")
    c.ok()
    if code:
        assert boxes["errors"] == [("Custom material",
                                    "A name is one line of visible text and cannot hold the character " + code)]
        assert c.winfo_exists() and not (home / "materials.json").exists()
    else:
        assert boxes["errors"] == [] and [m["name"] for m in custom_file(home)] == [stored]


def test_overflow_after_conversion_is_refused(dialog, boxes):
    widgets.set_units(MM)
    c = dialog(base={"name": "N"})
    c.vars["E"].set("1e308")  # GPa: beyond the float range in pascals
    assert c.values()[1] == ["Young's modulus"]


def test_store_errors_are_shown(dialog, boxes, home, monkeypatch, tmp_path):
    c = dialog(base={"name": "  "})
    c.ok()
    assert boxes["errors"] == [("Custom material", "a custom material needs a name")]
    c.name.set("Structural steel (A36 type)")
    c.ok()
    assert boxes["errors"][-1][1] == "'Structural steel (A36 type)' is a library material; choose another name"
    blocker = tmp_path / "file"
    blocker.write_text("x")
    monkeypatch.setenv("KELMORA_HOME", str(blocker / "home"))
    c.name.set("Fine")
    c.ok()
    assert len(boxes["errors"]) == 3 and c.result is None and c.winfo_exists()
    monkeypatch.setenv("KELMORA_HOME", str(home))
    c.ok()
    assert not c.winfo_exists() and c.result["name"] == "Fine" and c.result["category"] == "custom"
    assert all(v is None or math.isfinite(v) for v in custom_file(home)[0].values() if not isinstance(v, str))


def test_store_refusals_in_the_window_language(dialog, boxes):
    # The library's refusals once stood in English in a Japanese window.
    translations.set_language("ja")
    try:
        c = dialog(base={"name": "  "})
        c.ok()
        c.name.set("Structural steel (A36 type)")
        c.ok()
    finally:
        translations.set_language("en")
    assert [text for _, text in boxes["errors"]] == [
        "カスタム材料には名前が必要です",
        "「Structural steel (A36 type)」はライブラリの材料です。別の名前を選んでください"]
    assert c.winfo_exists() and c.result is None


def test_a_copy_kept_of_a_damaged_file_is_said_in_the_window_language(lib, dialog, boxes, home, monkeypatch):
    # The copy the store kept of a file holding materials it could not read was told only as a
    # warning in English on the console; removing a material when no copy could be kept ended
    # in an error out of the window's command.
    warned = []
    monkeypatch.setattr(messagebox, "showwarning", lambda title, text, **kw: warned.append((title, text)))
    home.mkdir(exist_ok=True)
    damaged = [{"name": "Mine", "kind": "solid"}, {"name": "Other", "kind": "solid"}, 42]
    (home / "materials.json").write_text(json.dumps(damaged))
    translations.set_language("de")
    try:
        c = dialog(base={"name": "Bronze"})
        c.ok()
        assert not c.winfo_exists() and c.result["name"] == "Bronze"
        (home / "materials.json").write_text(json.dumps(damaged))
        d = lib("solid", "Mine")
        boxes["answer"] = True
        d.delete_custom()
        copy = json.loads((home / "materials.json.bak2").read_text())
        for n in range(1, 1000):   # every name a copy could take is taken
            (home / ("materials.json.bak" + (str(n) if n > 1 else ""))).write_text("")
        (home / "materials.json").write_text(json.dumps(damaged))
        d.fill(select="Other")
        d.delete_custom()
    finally:
        translations.set_language("en")
    kept = ("die Datei der eigenen Werkstoffe enthielt Werkstoffe, die sich nicht lesen ließen; eine Kopie von ihr "
            "wurde als '%s' aufbewahrt")
    assert warned == [("Eigener Werkstoff", kept % (home / "materials.json.bak")),
                      ("Werkstoff löschen", kept % (home / "materials.json.bak2"))]
    assert copy == damaged
    assert len(boxes["errors"]) == 1 and boxes["errors"][0][0] == "Werkstoff löschen"
    assert "jeder Name für eine Kopie ist vergeben" in boxes["errors"][0][1] and "nichts wurde geändert" in boxes["errors"][0][1]
    assert json.loads((home / "materials.json").read_text()) == damaged and d.winfo_exists()


def test_the_custom_dialog_placement_and_ranges(root, dialog, boxes, home):
    parent = tkinter.Toplevel(root)
    parent.geometry("200x100-100+20")
    parent.geometry("+-100+20")
    pump(root, 100)
    c = L.CustomDialog(parent, "fluid", {"name": "Z"})
    c.vars["density"].set("0")
    c.vars["viscosity"].set("-1")
    seen = {}

    def look():
        pump(root, 300)
        seen["at"] = (c.winfo_rootx(), c.winfo_rooty())
        c.ok()  # what a flow run would refuse is refused at Save
        seen["open"] = c.winfo_exists()
        c.vars["density"].set("998")
        c.vars["viscosity"].set("0.001")
        c.ok()
    soon(c, look)
    c.run()
    check()
    assert seen["at"] == (0, 60) and seen["open"]
    assert boxes["errors"] == [("Custom material", "Density: must be greater than zero\n"
                                                   "Dynamic viscosity: must be greater than zero")]
    assert custom_file(home)[0]["density"] == 998 and custom_file(home)[0]["viscosity"] == 0.001
    parent.destroy()


@pytest.mark.parametrize("typed, refused", [
    ({"density": "-5"}, ["Density: must be greater than zero"]),
    ({"nu": "0.6", "E": "0"}, ["Young's modulus: must be greater than zero",
                               "Poisson's ratio: must be greater than -1 and less than 0.5 (both excluded)"]),
    ({"hardening": "-1", "conductivity": "0"}, ["Hardening modulus: must be zero or more",
                                                "Thermal conductivity: must be greater than zero"]),
])
def test_the_dialog_refuses_at_save_what_a_solve_would_refuse(dialog, boxes, home, typed, refused):
    # A density of -5 kg/m3 and a Poisson's ratio of 0.6 were saved and shown without a word.
    c = dialog(base={"name": "Odd"})
    for key, text in typed.items():
        c.vars[key].set(text)
    c.ok()
    assert boxes["errors"] == [("Custom material", "\n".join(refused))]
    assert c.winfo_exists() and c.result is None and not (home / "materials.json").exists()


def test_the_dialog_asks_about_a_value_beyond_every_material_and_about_replacing_one(dialog, boxes, home):
    c = dialog(base={"name": "Steel in the wrong unit"})
    c.vars["E"].set("2e20")
    boxes["answer"] = False
    c.ok()
    assert boxes["questions"] == [("Custom material", "Young's modulus is 2e+20 Pa, more than any real material has "
                                                      "(about 1.5e+12 Pa at most): was it typed in another unit?"
                                                      "\n\nSave anyway?")]
    assert c.winfo_exists() and not (home / "materials.json").exists()
    boxes["answer"] = True
    c.ok()
    assert not c.winfo_exists() and custom_file(home)[0]["E"] == 2e20
    # "Copy as custom" under the name of a custom material replaced it without a word.
    c = dialog(base={"name": "Steel in the wrong unit", "E": 2e11})
    boxes["answer"] = False
    c.ok()
    assert boxes["questions"][-1][1] == ("A custom material named 'Steel in the wrong unit' exists already: saving "
                                         "replaces it.\n\nSave anyway?")
    assert c.winfo_exists() and custom_file(home)[0]["E"] == 2e20
    boxes["answer"] = True
    c.ok()
    assert not c.winfo_exists() and [m["E"] for m in custom_file(home)] == [2e11] and len(boxes["questions"]) == 4
    assert not boxes["errors"]


@pytest.mark.parametrize("theme", ["light", "dark"])
def test_grabs(root, home, theme):
    root.geometry("1000x800+0+0")
    apply_look(root, theme)
    widgets.set_units(MM)
    d = L.LibraryDialog(root, "solid", "Aluminium alloy 6061-T6")
    d.geometry("+0+0")
    pump(root, 150)
    grab(d, "library_%s" % theme)
    c = L.CustomDialog(d, "solid", dict(M.find("Aluminium alloy 6061-T6"), name="Copy"))
    c.geometry("+40+40")
    pump(root, 150)
    image = grab(c, "custom_%s" % theme)
    assert "#%02X%02X%02X" % image.getpixel((2, 2))[:3] == P["panel"]
    d.destroy()


def test_on_a_narrow_screen_the_window_fits_with_its_choice_and_cancel_whole(lib, root, monkeypatch):
    # At 150 % on a 1024 pixel screen the window (1285 pixels wide) put "Use this material"
    # and Cancel past the screen's right side.
    monkeypatch.setattr(L.LibraryDialog, "winfo_screenwidth", lambda self: 640, raising=False)
    seen = {}

    def look(d):
        pump(root, 300)
        seen["window"] = (d.winfo_rootx(), d.winfo_width(), d.winfo_reqwidth())
        seen["buttons"] = [(b.winfo_rootx(), b.winfo_width(), b.winfo_reqwidth())
                           for b in d.winfo_children()[0].winfo_children()[-1].winfo_children()
                           if b.winfo_class() == "TButton" and b.cget("text") in ("Use this material", "Cancel")]
        d.destroy()
    modal(lib(), look)
    x, w, asked = seen["window"]
    assert asked > 640 - 25 and 0 <= x and x + w <= 640
    assert len(seen["buttons"]) == 2
    for bx, bw, breq in seen["buttons"]:
        assert bw >= breq and x <= bx and bx + bw <= x + w


def test_a_large_interface_opens_the_window_at_its_final_size(root, home):
    # At 150 % on a 1000 px screen it was shown at its full height, taller than the screen, and
    # shrank a moment later. The test's screen is taller: a larger interface makes it so.
    root.geometry("1000x800+0+0")
    apply_look(root, f=2.5)
    pump(root, 50)
    shown = []

    def seen(event):
        w = event.widget
        if isinstance(w, L.LibraryDialog):
            shown.append(w.winfo_height())
    for sequence in ("<Map>", "<Configure>"):
        root.bind_class("Toplevel", sequence, seen, add="+")
    try:
        d = L.LibraryDialog(root, "solid")
        pump(root, 100)
        room = root.winfo_screenheight() - round(60 * 2.5)
        assert d.winfo_reqheight() > room                  # the window would not fit whole
        assert shown and max(shown) <= room and d.winfo_height() <= room
        d.destroy()
    finally:
        for sequence in ("<Map>", "<Configure>"):
            root.unbind_class("Toplevel", sequence)
        apply_look(root)


@pytest.mark.parametrize("f", [1.0, 2.5])
def test_the_window_appears_where_it_stays(root, home, f):
    # It was shown at the screen's corner and moved over its parent a moment later.
    root.geometry("1000x800+40+30")
    apply_look(root, f=f)
    pump(root, 50)
    seen = []

    def mapped(event):
        w = event.widget
        if isinstance(w, L.LibraryDialog):
            seen.append(("map", w.winfo_rootx(), w.winfo_rooty(), w.winfo_width(), w.winfo_height()))

    def moved(event):
        if isinstance(event.widget, L.LibraryDialog) and seen:  # from the first map on
            seen.append(("configure", event.x, event.y, event.width, event.height))
    root.bind_class("Toplevel", "<Map>", mapped, add="+")
    root.bind_class("Toplevel", "<Configure>", moved, add="+")
    final = {}

    def look(d):
        pump(root, 200)
        final["at"] = (d.winfo_rootx(), d.winfo_rooty(), d.winfo_width(), d.winfo_height())
        d.destroy()
    try:
        modal(L.LibraryDialog(root, "solid"), look)
    finally:
        root.unbind_class("Toplevel", "<Map>")
        root.unbind_class("Toplevel", "<Configure>")
        apply_look(root)
    assert seen and seen[0][0] == "map"
    assert {g[1:] for g in seen} == {final["at"]}, seen
    x, y, w, h = final["at"]
    if f == 1.0:
        assert x > 40 and abs((x + w / 2) - (40 + 500)) <= 2  # over its parent, centred across it
    assert x >= 0 and y >= 0 and x + w <= root.winfo_screenwidth()


@pytest.mark.parametrize("code", ["ja", "kn"])
def test_on_a_low_screen_the_custom_dialog_scrolls_and_keeps_save_in_sight(root, dialog, home, monkeypatch, code):
    # At 150 % on a 1366 x 768 screen the dialog ended past the screen's bottom in Japanese,
    # Chinese and Kannada: it was neither fitted nor scrolled like the other dialogs.
    from kelmora.gui import translations
    translations.set_language(code)
    monkeypatch.setattr(L.CustomDialog, "winfo_screenheight", lambda self: 420, raising=False)
    try:
        parent = tkinter.Toplevel(root)
        parent.geometry("300x200+200+300")
        pump(root, 100)
        c = L.CustomDialog(parent, "solid", dict(M.find("Aluminium alloy 6061-T6"), name="Copy"))
        seen = {}

        def look():
            pump(root, 300)
            save = [b for b in descendants(c) if b.winfo_class() == "TButton" and b.cget("style") == "Primary.TButton"]
            seen["window"] = (c.winfo_rooty(), c.winfo_height(), c.winfo_reqheight())
            seen["save"] = save[0].winfo_rooty() + save[0].winfo_height()
            grab(c, f"custom_low_screen_{code}")
            c.destroy()
        soon(c, look)
        c.run()
        check()
        y, h, asked = seen["window"]
        assert y >= 0 and y + h <= 420 and seen["save"] <= y + h
        parent.destroy()
    finally:
        translations.set_language("en")


def descendants(w):
    for c in w.winfo_children():
        yield c
        yield from descendants(c)
