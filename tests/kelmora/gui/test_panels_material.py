"""The Material step on a stand-in main window: the groups of each analysis, typing values in
display units (stored in SI at once, "Custom" once they leave the library's), the library
window, and the name and source line."""
import copy
from tkinter import ttk

import pytest

from kelmora import materials, units
from kelmora.gui import library, panels, project, translations
from kelmora.gui import widgets as w
from steps_support import StepApp, plate_mesh
from tk_support import grab


@pytest.fixture
def ui(root, keep_look, home):
    yield root
    w.set_units(units.SI)


def boxes(frame):
    return [c.cget("text") for c in frame.winfo_children() if isinstance(c, ttk.Labelframe)]


def typed(root, panel, key, text):
    """Replaces a field's text by keystrokes, as the user types it."""
    entry = next(e for e in entries(panel.app.inspector) if str(e.cget("textvariable")) == str(panel.vars[key]))
    entry.focus_force()
    root.update()
    entry.delete(0, "end")
    for ch in text:
        entry.event_generate("<KeyPress>", keysym=ch if ch.isalnum() else {".": "period", "-": "minus", " ": "space",
                                                                         "e": "e"}[ch])
    root.update()
    return entry


def entries(widget):
    out = []
    for c in widget.winfo_children():
        if isinstance(c, ttk.Entry):
            out.append(c)
        out.extend(entries(c))
    return out


@pytest.mark.parametrize("analysis, dim, shown, keys", [
    ("static", 2, ["Solid", "Elastic", "Plastic (von Mises, linear hardening)", "Thermal"],
     ["E", "nu", "density", "yield_stress", "hardening", "conductivity", "specific_heat", "thermal_expansion"]),
    ("thermal", 3, ["Solid", "Thermal", "Elastic"],
     ["conductivity", "specific_heat", "thermal_expansion", "E", "nu", "density"]),
    ("modal", 3, ["Solid", "Elastic", "Thermal"],
     ["E", "nu", "density", "conductivity", "specific_heat", "thermal_expansion"]),
    ("cfd", 2, ["Fluid"],
     ["density", "viscosity", "conductivity", "specific_heat", "expansion", "reference_temperature"]),
])
def test_groups_of_each_analysis_and_building_changes_nothing(ui, analysis, dim, shown, keys):
    w.set_units(units.UnitSystem.preset("mm"))
    app = StepApp(ui, analysis, dim)
    before = copy.deepcopy(app.project)
    panel = app.show_step("material")
    assert boxes(app.inspector) == shown and list(panel.vars) == keys
    assert panel.fluid == (analysis == "cfd") and panel._entry() is app.project["fluid" if panel.fluid else "material"]
    assert app.project == before and app.count("changed") == 0
    plastic = "Used when Elastoplastic is chosen in the Solve step (3D or plane strain)."
    texts = [c.cget("text") for c in _all(app.inspector) if isinstance(c, ttk.Label)]
    assert (plastic in texts) == (analysis == "static")
    if not panel.fluid:
        # Poisson's ratio has no unit; the modulus shows GPa in the "mm" preset.
        e = app.project["material"]["E"]
        assert panel.vars["E"].get() == w.num_text(e / 1e9) and "GPa" in texts
        assert panel.vars["nu"].get() == w.num_text(app.project["material"]["nu"])
    grab(app.inspector, "material_%s" % analysis)


def _all(widget):
    out = [widget]
    for c in widget.winfo_children():
        out.extend(_all(c))
    return out


def test_the_heated_cavity_material_is_named_in_the_window_language(ui):
    # The worked example's own fluid stood in English, "Custom (non-dimensional)", in German.
    from kelmora.gui import templates
    app = StepApp(ui, "cfd", 2, mesh=plate_mesh())
    app.project = templates.natural_convection_cfd()
    translations.set_language("de")
    try:
        panel = app.show_step("material")
        shown = panel.name_label.cget("text")
    finally:
        translations.set_language("en")
    assert app.project["fluid"]["name"] == "Custom (non-dimensional)" and shown == "Eigene Werte (dimensionslos)"


def test_typing_stores_si_at_each_keystroke_and_turns_custom(ui):
    w.set_units(units.UnitSystem.preset("mm"))
    app = StepApp(ui, "static", 2, mesh=plate_mesh())
    panel = app.show_step("material")
    m = app.project["material"]
    name, lib_e = m["name"], m["E"]
    # Within one part in a million of the library's value: still the library material.
    panel.vars["E"].set(w.num_text(lib_e / 1e9 * (1 + 5e-7)))
    assert m["name"] == name and m["E"] == pytest.approx(lib_e * (1 + 5e-7)) and app.count("changed") == 1
    assert panel.info.cget("text").startswith("Source: ")
    # Every keystroke saves (the clearing too) and counts as a change.
    typed(ui, panel, "E", "70.5")
    assert m["E"] == 70.5e9 and m["name"] == "Custom" and app.count("changed") == 1 + 1 + 4
    assert panel.name_label.cget("text") == "Custom values"
    assert panel.info.cget("text") == project.SOLID_NOTE
    grab(app.inspector, "material_custom")
    # Typing the library value back leaves "Custom"; a word is kept as typed; blank is None.
    typed(ui, panel, "E", w.num_text(lib_e / 1e9))
    assert m["name"] == "Custom"
    panel.vars["nu"].set("  abc ")
    panel.vars["yield_stress"].set("  ")
    assert m["nu"] == "abc" and m["yield_stress"] is None and m["E"] == pytest.approx(lib_e)


@pytest.mark.parametrize("key, text, library_has, renamed", [
    ("hardening", "", False, False),      # blank against a library blank: equal
    ("yield_stress", "", True, True),     # blank against a library value
    ("E", "stiff", True, True),           # a word
])
def test_rename_rules(ui, key, text, library_has, renamed):
    app = StepApp(ui, "static", 3)
    m = app.project["material"]
    name = "Nickel alloy 718 (aged)" if library_has else "Polycarbonate (PC, unfilled)"
    library.apply_to(m, materials.find(name))
    panel = app.show_step("material")
    panel.vars[key].set(text)
    assert m["name"] == ("Custom" if renamed else name)


def test_library_choice_writes_exact_values_once(ui):
    w.set_units(units.UnitSystem.preset("mm"))
    app = StepApp(ui, "static", 2)
    panel = app.show_step("material")
    chosen = "Aluminium alloy 6061-T6"
    seen = []

    def press():
        dlg = next(c for c in ui.winfo_children() if isinstance(c, library.LibraryDialog))
        seen.append(dlg.kind)
        dlg.fill(select=chosen)
        button = next(b for b in _all(dlg) if isinstance(b, ttk.Button) and b.cget("text") == "Use this material")
        button.invoke()

    ui.after(300, press)
    panel.open_library()
    rec = materials.find(chosen, "solid")
    m = app.project["material"]
    assert seen == ["solid"] and m["name"] == chosen and app.count("changed") == 1
    for k in materials.SOLID_KEYS:
        assert m[k] == rec.get(k)
    assert panel.vars["E"].get() == w.num_text(rec["E"] / 1e9) and not panel._loading
    assert panel.info.cget("text").startswith("Source: %s." % rec["source"].rstrip("."))
    # A window closed without a choice changes nothing.
    ui.after(300, lambda: next(c for c in ui.winfo_children() if isinstance(c, library.LibraryDialog)).destroy())
    panel.open_library()
    assert m["name"] == chosen and app.count("changed") == 1


def test_fluid_library_window_and_units(ui):
    w.set_units(units.UnitSystem.preset("us"))
    app = StepApp(ui, "cfd", 2)
    panel = app.show_step("material")
    fl = app.project["fluid"]
    panel.vars["reference_temperature"].set("68")
    assert fl["reference_temperature"] == pytest.approx(20.0)
    kinds = []
    ui.after(300, lambda: [kinds.append(c.kind) or c.destroy() for c in ui.winfo_children()
                           if isinstance(c, library.LibraryDialog)])
    panel.open_library()
    assert kinds == ["fluid"]


@pytest.mark.parametrize("lang, analysis, source, assumed, line", [
    ("en", "static", "Own tests.", ["hardening", "ultimate", "nu"],
     "Source: Own tests. Assumed or estimated: hardening modulus, Poisson's ratio. "),
    ("en", "thermal", "Handbook", ["hardening"], "Source: Handbook. "),
    ("en", "modal", "", None, "Source: . "),
    # German nouns keep their capital inside the sentence; French labels go to lower case.
    ("de", "static", "Own tests.", ["hardening", "E"],
     "Quelle: Own tests. Angenommen oder geschätzt: Verfestigungsmodul, Elastizitätsmodul. "),
    ("fr", "static", "Own tests.", ["hardening"], "Source : Own tests. Supposé ou estimé : module d'écrouissage. "),
])
def test_source_line(ui, monkeypatch, lang, analysis, source, assumed, line):
    rec = {"name": "Mine", "kind": "solid", "source": source, "E": 1e9}
    if assumed is not None:
        rec["assumed"] = assumed
    real = materials.find
    monkeypatch.setattr(materials, "find", lambda n, k=None: dict(rec) if n == "Mine" else real(n, k))
    app = StepApp(ui, analysis, 3)
    app.project["material"]["name"] = "Mine"
    translations.set_language(lang)
    try:
        panel = app.show_step("material")
        assert panel.name_label.cget("text") == "Mine"
        assert panel.info.cget("text") == line + translations.tr(project.SOLID_NOTE)
    finally:
        translations.set_language("en")


@pytest.mark.parametrize("a, b, same", [
    (None, "", True), (0, 0, True), (0, None, False), ("2.1e11", 2.1e11, True), ("abc", "abc", False),
    (1.0, 1.0 + 1e-6, True), (1.0, 1.0 + 3e-6, False), (0.0, 1e-310, True), ("nan", "nan", False),
])
def test_same(a, b, same):
    assert panels._same(a, b) is same and panels._same(b, a) is same


def test_view_is_the_mesh_steps(ui):
    app = StepApp(ui, "static", 2)
    app.show_step("material")
    assert app.names()[-1] == "sketch"
    app.project["geometry"]["source"] = "file"
    app.show_step("material")
    texts = [t.get_text() for t in app.viewer.fig.texts]
    assert texts == ["No mesh yet", "Press Generate mesh."]
