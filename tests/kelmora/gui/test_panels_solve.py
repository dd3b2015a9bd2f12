"""The Solve step on a stand-in main window: the rows of each analysis (structural, contact,
flow with its initial state), how save stores them, the commands that save and rebuild the
panel, and the run controls wired to the main window's Solve and Stop."""
import copy
from tkinter import ttk

import pytest

from kelmora import units
from kelmora.gui import translations
from kelmora.gui import widgets as w
from steps_support import StepApp, meshed, plate_mesh
from tk_support import grab, pump


@pytest.fixture
def ui(root, keep_look):
    yield root
    w.set_units(units.SI)
    translations.set_language("en")


def solve_step(root, analysis="static", dim=2, mesh=None, **stored):
    app = StepApp(root, analysis, dim, mesh=mesh)
    app.project["solver"].update(stored)
    return app, app.show_step("solve")


def box(app, title):
    return next(c for c in app.inspector.winfo_children()
                if isinstance(c, ttk.Labelframe) and c.cget("text") == title)


def form_rows(frame):
    """The row texts of the form in a group, top to bottom: labels, check texts and notes."""
    form = frame.winfo_children()[0]
    cells = []
    for c in form.winfo_children():
        g = c.grid_info()
        if int(g["column"]) == 0 and isinstance(c, (ttk.Label, ttk.Checkbutton)):
            cells.append((int(g["row"]), c.cget("text")))
    return [t for _, t in sorted(cells)]


def groups(app):
    return [c.cget("text") for c in app.inspector.winfo_children() if isinstance(c, ttk.Labelframe)]


def pick(app, var_key, label):
    """Chooses label in the combobox bound to the panel's variable var_key, as the user does."""
    var = app.panel.v[var_key]
    combo = next(c for c in _all(app.inspector) if isinstance(c, ttk.Combobox)
                 and str(c.cget("textvariable")) == str(var))
    assert label in combo.cget("values")
    combo.set(label)
    combo.event_generate("<<ComboboxSelected>>")
    pump(app.root, 10)


def _all(widget):
    out = [widget]
    for c in widget.winfo_children():
        out.extend(_all(c))
    return out


STATIC_NOTE = ("Plasticity uses standard elements (the enhanced option applies to linear runs). Results: "
               "displacement, von Mises stress and equivalent plastic strain (cell means).")
TRANSIENT_NOTE = ("Starts from rest. Loads from the Loads step are scaled by the load history; the density comes "
                  "from the Material step.")


@pytest.mark.parametrize("analysis, subtitle, rows, more", [
    ("static", "Static solution: linear elastic, elastoplastic or large deflection, with contact if chosen.",
     ["Equation solver", "Enhanced quad4 and hex8 (no shear locking)", "Material behaviour"], ["Contact"]),
    ("modal", "Natural frequencies.",
     ["Number of modes", "Equation solver", "Enhanced quad4 and hex8 (no shear locking)"], []),
    ("buckling", "Buckling load factors of the applied loads.",
     ["Number of modes", "Equation solver", "Enhanced quad4 and hex8 (no shear locking)"], []),
    ("transient", "Response over time from rest (Newmark).",
     ["Equation solver", "Enhanced quad4 and hex8 (no shear locking)", "Time step", "Number of steps", "Load history",
      "Mass damping coefficient", "Stiffness damping coefficient", TRANSIENT_NOTE], []),
    ("thermal", "Steady conduction.", ["Equation solver"], []),
    ("cfd", "Flow solver settings.",
     ["Time", "Turbulence", "Solve the energy equation (temperature)", "Convection scheme", "Maximum iterations",
      "Convergence tolerance", "Velocity relaxation", "Reference velocity"], ["Initial conditions"]),
])
def test_rows_of_each_analysis(ui, analysis, subtitle, rows, more):
    app = StepApp(ui, analysis, 3)
    before = copy.deepcopy(app.project)
    panel = app.show_step("solve")
    assert panel.subtitle == subtitle and groups(app) == ["Settings"] + more
    assert form_rows(box(app, "Settings")) == rows
    assert app.project == before and app.names() == ["show_step", "sync_running", "sketch"]
    grab(app.inspector, "solve_%s" % analysis)


def test_new_flow_project_values(ui):
    app, panel = solve_step(ui, "cfd", 3)
    got = {k: v.get() for k, v in panel.v.items()}
    assert got == {"steady": "Steady", "turbulence": "Laminar", "energy": False,
                   "scheme": "Linear upwind (second order)", "max_iter": "2000", "tol": "1e-06", "alpha_u": "0.8",
                   "reference_velocity": "0"}
    assert [v.get() for v in panel.iv] == ["0", "0", "0"] and panel.it.get() == ""
    assert form_rows(box(app, "Initial conditions")) == ["Velocity", "Temperature"]


# ---- saving ----------------------------------------------------------------------------

@pytest.mark.parametrize("typed, stored", [
    ("10", 10), ("10.0", 10), (" 12 ", 12), ("2.5", 2.5), (" ten ", "ten"), ("", ""),
    # Not numbers: kept as typed for the project checks, never an integer or a float.
    ("inf", "inf"), ("nan", "nan"), ("-Infinity", "-Infinity"), ("1e400", "1e400"),
])
def test_step_counts_follow_the_whole_number_rule(ui, typed, stored):
    app, panel = solve_step(ui, "static", 3, plastic=True, contact_on=True)
    app2, panel2 = solve_step(ui, "transient", 2)
    for a, p, key in [(app, panel, "load_steps"), (app, panel, "contact_steps"), (app2, panel2, "t_steps")]:
        p.v[key].set(typed)
        p.save()
        got = a.project["solver"][key]
        assert got == stored and type(got) is type(stored)


@pytest.mark.parametrize("analysis, key, typed, stored", [
    ("cfd", "max_iter", "500", 500.0), ("modal", "modes", "6", 6.0), ("transient", "rayleigh_a", " 0.5 ", 0.5),
    ("cfd", "tol", "1e-5x", "1e-5x"), ("transient", "t_dt", "2", 0.002), ("cfd", "reference_velocity", "", ""),
])
def test_numbers_are_stored_by_f(ui, analysis, key, typed, stored):
    w.set_units(units.UnitSystem({"time": "ms"}))
    app, panel = solve_step(ui, analysis, 2)
    panel.v[key].set(typed)
    panel.save()
    got = app.project["solver"][key]
    assert got == stored and type(got) is type(stored)


def test_modes_blank_when_missing(ui):
    app = StepApp(ui, "modal", 3)
    del app.project["solver"]["modes"]
    panel = app.show_step("solve")
    assert panel.v["modes"].get() == ""


def test_plasticity_wins_and_no_behaviour_key(ui):
    app, panel = solve_step(ui, "static", 3, plastic=True, large_deflection=True)
    assert panel.v["behaviour"].get() == "Elastoplastic (von Mises)"
    assert form_rows(box(app, "Settings"))[3:] == ["Load steps", STATIC_NOTE]
    panel.save()
    s = app.project["solver"]
    assert s["plastic"] is True and s["large_deflection"] is False and "behaviour" not in s


def test_behaviour_choice_saves_marks_and_rebuilds(ui):
    app, panel = solve_step(ui, "static", 2)
    del app.project["solver"]["load_steps"]
    panel.v["method"].set("Direct")
    pick(app, "behaviour", "Large deflection (geometrically nonlinear)")
    s = app.project["solver"]
    assert s["plastic"] is False and s["large_deflection"] is True and s["method"] == "direct"
    assert [c for c in app.calls if c[0] in ("changed", "show_step")][-2:] == [("changed",), ("show_step", "solve", False)]
    assert app.panel is not panel and app.panel.v["load_steps"].get() == "10"
    assert form_rows(box(app, "Settings"))[-1] == "Load steps"
    # Back to linear: the load steps stay stored.
    app.panel.v["load_steps"].set("7")
    pick(app, "behaviour", "Linear elastic")
    assert s["load_steps"] == 7 and "load_steps" not in app.panel.v


def test_load_history_rebuilds_and_marks(ui):
    # The choice was stored unmarked: no "*", no undo step until the step was left.
    app, panel = solve_step(ui, "transient", 2)
    pick(app, "load_history", "Ramp, then held")
    assert app.project["solver"]["load_history"] == "ramp" and app.count("changed") == 1
    assert app.panel.v["load_time"].get() == "0.005" and "Ramp time or sine period" in form_rows(box(app, "Settings"))


def test_unknown_method_shows_empty_and_stays(ui):
    app, panel = solve_step(ui, "thermal", 2, method="multigrid")
    assert panel.v["method"].get() == ""
    panel.save()
    assert app.project["solver"]["method"] == "multigrid"


# ---- contact ----------------------------------------------------------------------------

def test_contact_rows_faces_and_save(ui):
    w.set_units(units.UnitSystem.preset("mm"))
    app = StepApp(ui, "static", 2)
    app.project["bcs"] = {"top": {}, "bottom": {}, "hole": {}}
    panel = app.show_step("solve")
    assert form_rows(box(app, "Contact")) == ["Contact between two faces"] and not panel.v["contact_on"].get()
    check = next(c for c in _all(box(app, "Contact")) if isinstance(c, ttk.Checkbutton))
    check.invoke()
    pump(ui, 10)
    panel = app.panel
    assert app.project["solver"]["contact_on"] is True and app.count("changed") == 1
    combos = [c for c in _all(box(app, "Contact")) if isinstance(c, ttk.Combobox)]
    assert [tuple(c.cget("values")) for c in combos] == [("bottom", "hole", "top")] * 2
    assert form_rows(box(app, "Contact")) == ["Contact between two faces", "Contact face (finer mesh)", "Target face",
                                              "Friction coefficient", "Load steps", "Close gaps up to",
                                              "Results: displacement, contact pressure and friction stress on the "
                                              "contact face."]
    panel.v["contact_slave"].set("hole")
    panel.v["contact_adjust"].set("0.5")
    panel.v["friction"].set("0,3")
    panel.save()
    s = app.project["solver"]
    assert (s["contact_slave"], s["contact_master"], s["contact_adjust"], s["friction"]) == ("hole", "", 0.0005, "0,3")
    grab(app.inspector, "solve_contact")
    _, mesh, _ = meshed("plate_with_hole_2d")
    app.mesh = mesh
    app.show_step("solve")
    combos = [c for c in _all(box(app, "Contact")) if isinstance(c, ttk.Combobox)]
    assert tuple(combos[0].cget("values")) == mesh.facet_set_names


def test_other_analyses_leave_contact_and_flow_settings(ui):
    app, panel = solve_step(ui, "modal", 3, contact_on=True, contact_steps="x", friction=0.2)
    before = copy.deepcopy(app.project)
    panel.save()
    assert app.project == before
    app, panel = solve_step(ui, "static", 3, steady=False, turbulence="sst")
    app.project["initial"]["temperature"] = 30.0
    before = copy.deepcopy(app.project)
    panel.save()
    assert app.project == before


# ---- flow --------------------------------------------------------------------------------

def test_turbulence_and_time_rebuild_from_the_stored_choice(ui):
    app, panel = solve_step(ui, "cfd", 2)
    panel.v["tol"].set("1e-5")
    pick(app, "turbulence", "k-omega SST")
    s = app.project["solver"]
    assert s["turbulence"] == "sst" and s["tol"] == 1e-5 and app.count("changed") == 2   # each edit marks
    assert "Wall functions (first cell in the log layer, y+ 30 to 300)" in form_rows(box(app, "Settings"))
    app.panel.v["wall_functions"].set(True)
    pick(app, "turbulence", "Laminar")
    assert s["wall_functions"] is True and "wall_functions" not in app.panel.v
    pick(app, "steady", "Transient")
    rows = form_rows(box(app, "Settings"))
    assert s["steady"] is False and "Maximum iterations" not in rows
    assert [app.panel.v[k].get() for k in ("dt", "steps", "max_outer")] == ["0.01", "100", "20"]
    assert app.count("changed") == 5


def test_odd_stored_turbulence_and_scheme(ui):
    app, panel = solve_step(ui, "cfd", 2, turbulence="kepsilon", scheme="quick")
    assert panel.v["turbulence"].get() == "k-omega SST" and "wall_functions" not in panel.v
    assert panel.v["scheme"].get() == "Linear upwind (second order)"
    panel.save()
    assert app.project["solver"]["turbulence"] == "sst" and app.project["solver"]["scheme"] == "linear_upwind"


def test_translated_labels_store_the_same_keys(ui):
    translations.set_language("fr")
    app, panel = solve_step(ui, "cfd", 2, steady=False)
    settings_box = next(c for c in app.inspector.winfo_children() if isinstance(c, ttk.Labelframe))
    assert settings_box.cget("text") == translations.tr("Settings") != "Settings"
    values = [c for c in _all(settings_box) if isinstance(c, ttk.Combobox)]
    turbulence = values[1].cget("values")
    assert turbulence[1] == "k-omega SST" and turbulence[0] == translations.tr("Laminar") != "Laminar"
    panel.save()
    s = app.project["solver"]
    assert (s["steady"], s["turbulence"], s["scheme"]) == (False, "laminar", "linear_upwind")


def test_initial_conditions(ui):
    app, panel = solve_step(ui, "cfd", 2)
    assert len(panel.iv) == 2
    panel.iv[0].set("1")
    panel.it.set("   ")
    panel.save()
    assert app.project["initial"] == {"velocity": [1.0, 0.0, 0.0], "temperature": None}
    w.set_units(units.UnitSystem.preset("us"))
    app.project["initial"] = {"velocity": [2.0], "temperature": 20.0}
    panel = app.show_step("solve", save=False)
    assert [v.get() for v in panel.iv] == [w.num_text(2.0 / 0.3048)] and panel.it.get() == "68"
    panel.save()
    assert app.project["initial"]["velocity"] == [pytest.approx(2.0), 0.0, 0.0]
    assert app.project["initial"]["temperature"] == pytest.approx(20.0)


# ---- run controls and view ---------------------------------------------------------------

def test_run_controls_are_wired(ui):
    app, panel = solve_step(ui, "static", 2, mesh=plate_mesh())
    app.solve_status = "Solving ..."
    assert panel.solve_btn.cget("text") == "Solve" and panel.stop_btn.cget("text") == "Stop"
    assert str(panel.solve_btn.cget("style")) == "Primary.TButton"
    assert str(panel.progress.cget("mode")) == "indeterminate" and panel.status.cget("text") == "Ready."
    panel.solve_btn.invoke()
    panel.stop_btn.invoke()
    assert app.names() == ["show_step", "sync_running", "solve", "stop"]
    assert app.viewer.ax.get_title().endswith("(quad4)")


def test_view_without_mesh(ui):
    app = StepApp(ui, "static", 2)
    app.project["geometry"]["source"] = "file"
    app.show_step("solve")
    assert [t.get_text() for t in app.viewer.fig.texts] == ["No mesh yet", "Press Generate mesh."]


@pytest.mark.parametrize("analysis, stored, keys", [
    ("static", {"plastic": True}, ["load_steps"]),
    ("static", {"large_deflection": True}, ["load_steps"]),
    ("static", {"contact_on": True}, ["friction", "contact_steps", "contact_adjust"]),
    ("modal", {}, ["modes"]),
    ("buckling", {}, ["modes"]),
    ("transient", {"load_history": "ramp"}, ["t_dt", "t_steps", "load_time", "rayleigh_a", "rayleigh_b"]),
    ("cfd", {}, ["max_iter", "tol", "alpha_u", "reference_velocity"]),
    ("cfd", {"steady": False}, ["dt", "steps", "max_outer", "tol", "alpha_u", "reference_velocity"]),
])
def test_a_bad_setting_is_refused_in_the_words_of_its_row(ui, analysis, stored, keys):
    from kelmora.gui import project
    app, panel = solve_step(ui, analysis, 2, **stored)
    typed = [k for k in panel.v if k in {f["key"] for f in project.SOLVER_FIELDS if f["kind"] != "choice"}]
    assert typed == keys
    shown = [t for g in groups(app) for t in form_rows(box(app, g))]
    for key in keys:
        panel.v[key].set("abc")
    panel.save()
    said = project.check(app.project)
    for key in keys:
        label = next(f["label"] for f in project.SOLVER_FIELDS if f["key"] == key)
        assert label in shown and f"{label}: 'abc' is not a number" in said
