"""The Results step on a stand-in main window with real results of runner.solve (a static
plate, a modal beam, a static bracket, a steady and a transient 2D flow): the quantity or
mode, deformation and edges; the display choices in the view settings; the section plane with
its delayed redraw; the summary and exports."""
import copy
from tkinter import ttk

import pytest

from kelmora import units
from kelmora.gui import settings, translations
from kelmora.gui import widgets as w
from steps_support import StepApp, solved
from tk_support import grab, pump, pump_until


@pytest.fixture
def ui(root, keep_look, monkeypatch):
    def never(*a, **k):
        raise AssertionError("the Results step wrote the settings file")
    monkeypatch.setattr(settings, "save", never)
    yield root
    w.set_units(units.SI)
    translations.set_language("en")


def results(root, case=None, view_state=None, theme="light", **view):
    app = StepApp(root, "static", 2, theme=theme)
    if case is not None:
        p, mesh, result = solved(case)
        app.project = copy.deepcopy(p)
        app.mesh = app.result_mesh = mesh
        app.result = result
    app.view_state = {} if view_state is None else view_state
    app.settings["view"].update(view)
    return app, app.show_step("results")


def widgets_of(widget, cls):
    out = []
    for c in widget.winfo_children():
        if isinstance(c, cls):
            out.append(c)
        out.extend(widgets_of(c, cls))
    return out


def groups(app):
    return [c.cget("text") for c in app.inspector.winfo_children() if isinstance(c, ttk.Labelframe)]


def texts(widget):
    return [c.cget("text") for c in widgets_of(widget, (ttk.Label, ttk.Checkbutton, ttk.Button))]


def press_return(entry):
    """Return in an entry: key events reach only the focused widget."""
    entry.focus_force()
    entry.update()
    entry.event_generate("<Return>")
    entry.update()


def combo(app, var):
    return next(c for c in widgets_of(app.inspector, ttk.Combobox) if str(c.cget("textvariable")) == str(var))


def choose(app, var, label):
    c = combo(app, var)
    c.set(label)
    c.event_generate("<<ComboboxSelected>>")
    pump(app.root, 5)


ATTRS = ["field_ids", "field", "mode", "deform", "scale", "edges", "style", "sec_on", "play"]


def test_no_result(ui):
    app, panel = results(ui)
    assert texts(app.inspector)[2:] == ["No results yet. Run the solver in the Solve step."]
    assert not any(hasattr(panel, a) for a in ATTRS)
    panel.save()
    assert app.view_state == {} and app.names() == ["show_step", "draw_result"]


def test_static_plate_defaults_and_stale_line(ui):
    app, panel = results(ui, "plate", {"field": "no_such_field"})
    app.stale = True
    panel = app.show_step("results", save=False)
    assert panel.field.get() == app.field_label("von_mises") == "Von Mises stress (Pa)"
    assert (panel.deform.get(), panel.scale.get(), panel.edges.get()) == (True, "auto", False)
    labels = texts(app.inspector)
    stale = "The model has changed since these results were computed; solve again to update them."
    assert labels[2] == stale and groups(app) == ["Quantity", "Display", "Summary"]
    assert "Show deformed shape" in labels and "Deformation scale" in labels and not hasattr(panel, "play")
    summary = widgets_of(app.inspector, __import__("tkinter").Text)[0]
    assert summary.get("1.0", "end-1c") == app.result["summary"] and str(summary.cget("state")) == "disabled"
    grab(app.inspector, "results_plate_stale")


def test_modal_result_clamps_the_mode(ui):
    app, panel = results(ui, "modal", {"mode": 5, "field": "x"}, vectors="principal")
    modes = app.result["modes"]
    assert len(modes) >= 3 and panel.mode.get() == modes[min(5, len(modes) - 1)]["label"]
    assert not hasattr(panel, "field") and not hasattr(panel, "field_ids")
    assert "Quantity" not in texts(app.inspector) and "Mode" in texts(app.inspector)
    assert panel.vec_keys == ["auto", "displacement"] and panel.vectors.get() == "Automatic"
    choose(app, panel.mode, modes[1]["label"])
    assert app.view_state["mode"] == 1 and app.settings["view"]["vectors"] == "auto"
    assert app.names()[-1] == "draw_result" and groups(app) == ["Quantity", "Display", "Section plane", "Summary"]
    grab(app.inspector, "results_modal")


@pytest.mark.parametrize("case, play", [("steady", True), ("transient", True), ("plate", False)])
def test_flow_results_have_no_deformation_rows_and_a_particle_button(ui, case, play):
    app, panel = results(ui, case)
    shown = texts(app.inspector)
    assert ("Show deformed shape" in shown) == (case == "plate")
    assert panel.deform.get() == (case == "plate") and panel.scale.get() == "auto"
    assert hasattr(panel, "play") == play and "sec_on" not in vars(panel)
    if play:
        display = next(c for c in app.inspector.winfo_children() if isinstance(c, ttk.Labelframe)
                       and c.cget("text") == "Display")
        assert display.winfo_children()[-1].winfo_children() == [panel.play]
        assert panel.play.cget("text") == "Pause particles (P)"
        panel.play.invoke()
        panel.play.invoke()
        assert panel.play.cget("text") == "Play particles (P)"
        assert panel.field.get() == "Velocity magnitude (m/s)"
        grab(app.inspector, "results_%s" % case)


def test_scale_is_drawn_on_return_or_leaving(ui):
    app, panel = results(ui, "plate")
    entry = next(e for e in widgets_of(app.inspector, ttk.Entry) if str(e.cget("textvariable")) == str(panel.scale))
    entry.focus_force()
    ui.update()
    entry.delete(0, "end")
    entry.insert(0, " 2.5 ")
    pump(ui, 10)
    assert app.count("draw_result") == 1
    entry.event_generate("<Return>")
    pump(ui, 10)
    assert app.count("draw_result") == 2 and app.view_state["scale"] == "2.5"
    entry.delete(0, "end")
    app.viewer.focus_force()
    pump(ui, 20)
    assert app.count("draw_result") == 3 and app.view_state["scale"] == "auto"


def test_exports_share_the_width(ui):
    app, panel = results(ui, "plate")
    row = app.inspector.winfo_children()[-1]
    buttons = row.winfo_children()
    assert [b.cget("text") for b in buttons] == ["Image", "VTK", "CSV"]
    widths = [b.winfo_width() for b in buttons]
    assert max(widths) - min(widths) <= 1 and buttons[0].winfo_x() == 0
    for b in buttons:
        b.invoke()
    assert app.names()[-3:] == ["save_image", "export_vtk", "export_csv"]


# ---- display choices ------------------------------------------------------------------

@pytest.mark.parametrize("stored, shown, saved", [
    ({"bands": 7}, {"bands": "Smooth"}, {"bands": 0}),
    ({"bands": 12.0}, {"bands": "12"}, {"bands": 12}),
    ({"bands": "many"}, {"bands": "Smooth"}, {"bands": 0}),
    ({"cmap": "nope", "style": "nope"}, {"cmap": "Automatic", "style": "Contours"}, {"cmap": "auto", "style": "contours"}),
    ({"vmin": 0.5, "range": "manual"}, {"vmin": "0.5", "range_manual": True}, {"vmin": "0.5", "range": "manual"}),
    ({"cmap": "RdBu_r", "reverse": True}, {"cmap": "Red-blue (diverging)", "reverse": True}, {"cmap": "RdBu_r"}),
])
def test_display_reads_and_writes_the_view_settings(ui, stored, shown, saved):
    app, panel = results(ui, "plate", **stored)
    for attr, value in shown.items():
        assert getattr(panel, attr).get() == value
    panel.save()
    for key, value in saved.items():
        # The style goes with the result on show; the other choices are view settings.
        got = (app.view_state if key == "style" else app.settings["view"])[key]
        assert got == value and type(got) is type(value)


def test_display_picks(ui):
    app, panel = results(ui, "plate")
    choose(app, panel.bands, "10")
    choose(app, panel.style, "Arrows")
    choose(app, panel.vectors, "Principal stress directions")
    panel.range_manual.set(True)
    panel.vmin.set(" 20 ")
    entry = next(e for e in widgets_of(app.inspector, ttk.Entry) if str(e.cget("textvariable")) == str(panel.vmin))
    press_return(entry)
    view = app.settings["view"]
    assert (view["bands"], view["vectors"], view["range"], view["vmin"], view["vmax"]) == \
        (10, "principal", "manual", "20", "")
    assert app.view_state["style"] == "arrows" and view["style"] == "contours"
    assert app.count("draw_result") == 5 and "Pa" in texts(app.inspector)
    choose(app, panel.bands, "Smooth")
    assert view["bands"] == 0


def test_the_colour_range_names_the_unit_of_the_quantity_shown(ui):
    # Chosen from the combobox, another quantity of another unit: the From and To rows went on
    # naming the unit of the one before.
    app, panel = results(ui, "steady")
    assert texts(app.inspector).count("m/s") == 2
    choose(app, panel.field, next(f for f in panel.field_labels if f.startswith("Pressure (")))
    panel = app.panel
    assert texts(app.inspector).count("Pa") == 2 and "m/s" not in texts(app.inspector)
    assert panel.field.get().startswith("Pressure (") and app.names()[-1] == "draw_result"
    choose(app, panel.field, panel.field_labels[0])
    panel = app.panel
    assert texts(app.inspector).count("m/s") == 2 and "Pa" not in texts(app.inspector)
    # A quantity of the same unit only draws again.
    drawn = app.count("draw_result")
    choose(app, panel.field, next(f for f in panel.field_labels if f.startswith("Velocity x")))
    assert app.panel is panel and app.count("draw_result") == drawn + 1


def test_no_vector_row_without_vectors(ui, monkeypatch):
    app, panel = results(ui, "plate", vectors="principal")
    monkeypatch.setattr(app, "vector_choices", lambda: [])
    panel = app.show_step("results", save=False)
    assert not hasattr(panel, "vectors") and "Keep the contours underneath" in texts(app.inspector)
    panel.save()
    assert app.settings["view"]["vectors"] == "principal"


def test_translated_labels_store_the_same_keys(ui):
    translations.set_language("fr")
    app, panel = results(ui, "plate", style="dots", cmap="jet")
    assert panel.style.get() == translations.tr("Dots") and panel.cmap.get() == translations.tr("Rainbow (jet)")
    panel.save()
    assert (app.view_state["style"], app.settings["view"]["cmap"]) == ("dots", "jet")


def test_save_with_a_newer_result_keeps_the_old_choice(ui):
    app, panel = results(ui, "plate", {"field": "ux"})
    # A solve finishes while the step is shown: a new result and an empty view_state, then
    # the main window saves the shown panel before it shows the step again.
    _, mesh, modal = solved("modal")
    app.result, app.result_mesh, app.view_state = modal, mesh, {}
    panel.save()
    assert app.view_state["field"] == "ux" and app.view_state["deform"] is True
    panel = app.show_step("results")
    assert panel.mode.get() == modal["modes"][0]["label"]
    # And the other way: a mode panel saved under a result with fewer modes.
    _, mesh, plate = solved("plate")
    app.result, app.result_mesh, app.view_state = plate, mesh, {}
    choose(app, panel.mode, modal["modes"][-1]["label"])
    panel.save()
    panel = app.show_step("results")
    assert panel.field.get() == app.field_label(plate["default"])


# ---- section plane ----------------------------------------------------------------------

def test_section_defaults_and_units(ui):
    w.set_units(units.UnitSystem.preset("mm"))
    app, panel = results(ui, "bracket")
    lo, hi = panel.sec_lo, panel.sec_hi
    assert app.view_state["section"] == {"on": False, "axis": "x", "value": None, "flat": False, "arrows": True}
    mid = 0.5 * (lo[0] + hi[0])
    # Shown to a thousandth of the span, without float noise.
    assert panel.sec_value.get() == pytest.approx(mid)
    assert panel.sec_text.get() == w.step_text(mid * 1000, (hi[0] - lo[0]))
    assert (panel.sec_on.get(), panel.sec_axis.get(), panel.sec_flat.get(), panel.sec_arrows.get()) == \
        (False, "Normal to x (plane x = c)", False, True)
    assert "mm" in texts(app.inspector)
    grab(app.inspector, "results_bracket_section")
    entry = next(e for e in widgets_of(app.inspector, ttk.Entry) if str(e.cget("textvariable")) == str(panel.sec_text))
    panel.sec_text.set("12.5")
    press_return(entry)
    assert panel.sec_value.get() == pytest.approx(0.0125) and panel.sec_text.get() == "12.5"
    assert app.view_state["section"]["value"] == pytest.approx(0.0125) and app.count("draw_result") == 2
    for bad in ("abc", "", "inf"):
        panel.sec_text.set(bad)
        press_return(entry)
    assert app.count("draw_result") == 2 and panel.sec_value.get() == pytest.approx(0.0125)
    panel.sec_text.set("300")
    press_return(entry)
    assert app.view_state["section"]["value"] == pytest.approx(0.3)   # outside the model: applied as typed


@pytest.mark.parametrize("value, where", [("lo", "lo"), ("hi", "hi"), ("below", "mid"), ("above", "mid"), (None, "mid")])
def test_section_start_position(ui, value, where):
    _, mesh, _ = solved("bracket")
    lo, hi = mesh.nodes[:, 1].min(), mesh.nodes[:, 1].max()
    at = {"lo": lo, "hi": hi, "below": lo - 1e-3, "above": hi + 1e-3, None: None, "mid": 0.5 * (lo + hi)}
    app, panel = results(ui, "bracket", {"section": {"on": True, "axis": "y", "value": at[value]}})
    assert panel.sec_value.get() == pytest.approx(at[where]) and panel.sec_arrows.get() is True
    assert app.view_state["section"] == {"on": True, "axis": "y", "value": at[value]}


def test_section_text_formats(ui):
    w.set_units(units.UnitSystem.preset("mm"))
    app, panel = results(ui, "bracket", {"section": {"on": True, "axis": "x", "value": 0.0123456789}})
    step = panel.sec_hi[0] - panel.sec_lo[0]          # a thousandth of the span, in mm
    assert 0.01 <= step < 1 and panel.sec_text.get() == w.step_text(12.3456789, step)
    assert len(panel.sec_text.get()) < len("12.3456789")
    panel.sec_scale.set(0.0123456789)
    assert panel.sec_text.get() == w.step_text(12.3456789, step)
    assert panel._sec_job is not None and app.count("draw_result") == 1
    pump_until(ui, lambda: app.count("draw_result") == 2, "the section to be drawn again")
    assert app.view_state["section"]["value"] == pytest.approx(0.0123456789)


def test_slider_redraws_once_after_the_last_move(ui):
    app, panel = results(ui, "bracket")
    lo, hi = panel.sec_lo[0], panel.sec_hi[0]
    seen = []
    for i in range(5):
        panel.sec_scale.set(lo + (hi - lo) * (i + 1) / 10)
        seen.append(panel.sec_text.get())
        pump(ui, 50)
    assert app.count("draw_result") == 1 and len(set(seen)) == 5
    pump_until(ui, lambda: app.count("draw_result") == 2, "one redraw after the last movement")
    assert app.view_state["section"]["value"] == pytest.approx(lo + (hi - lo) * 0.5)


@pytest.mark.parametrize("how", ["leave", "save"])
def test_pending_section_redraw_is_cancelled(ui, how):
    app, panel = results(ui, "bracket")
    panel.sec_scale.set(panel.sec_lo[0])
    if how == "leave":
        app.show_step("loads")
    else:
        panel.save()
    assert panel._sec_job is None
    pump(ui, 250)
    assert app.count("draw_result") == 1


def test_section_plane_choice_goes_to_the_middle(ui):
    app, panel = results(ui, "bracket", {"section": {"on": True, "axis": "z", "value": 0.001}})
    for label, k in [("Normal to z (plane z = c)", 2), ("Normal to y (plane y = c)", 1)]:
        choose(app, panel.sec_axis, label)
        mid = 0.5 * (panel.sec_lo[k] + panel.sec_hi[k])
        assert panel.sec_value.get() == pytest.approx(mid)
        assert float(panel.sec_scale.cget("to")) == pytest.approx(panel.sec_hi[k])
        assert app.view_state["section"] == {"on": True, "axis": "zy"[2 - k], "value": pytest.approx(mid),
                                             "flat": False, "arrows": True}
    check = next(c for c in widgets_of(app.inspector, ttk.Checkbutton) if c.cget("text") == "Show the section flat (2D view)")
    check.invoke()
    assert app.view_state["section"]["flat"] is True and app.count("draw_result") == 4


def test_2d_result_leaves_the_section_alone(ui):
    sec = {"on": True, "axis": "q"}
    app, panel = results(ui, "plate", {"section": sec})
    panel.save()
    assert app.view_state["section"] is sec and not hasattr(panel, "_sec_job")


def test_summary_follows_the_dark_palette(ui):
    app, panel = results(ui, "bracket", theme="dark")
    summary = widgets_of(app.inspector, __import__("tkinter").Text)[0]
    assert (summary.cget("background"), summary.cget("foreground")) == (w.PAL["panel"], w.PAL["ink"])
    grab(app.inspector, "results_bracket_dark")
