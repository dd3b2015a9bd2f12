"""The tutorial catalogue and the tutorial window, driven against a recording main window."""
import copy
import re
import inspect

import pytest

from kelmora.gui import project, templates, widgets
from kelmora.gui.tutorials import TUTORIALS, TutorialWindow, _s, open_tutorial, tutorials_for
from app_support import App, Workspace
from tk_support import click, grab, pump, pump_until

P = widgets.PAL


# ---- the catalogue ---------------------------------------------------------------------

@pytest.mark.parametrize("args, want", [
    ((2, "mechanical"), [0]), ((2, "fluid"), [1]), ((2, "thermal"), [2]), ((3, "mechanical"), [3, 4]),
    ((3, "fluid"), [5]), ((3, "thermal"), [6]), ((1, "mechanical"), []), ((2, "Mechanical"), []),
    (("2", "fluid"), []), ((2.0, "fluid"), [1]),
])
def test_tutorials_for(args, want):
    got = tutorials_for(*args)
    assert got == want
    got.append(99)
    assert tutorials_for(*args) == want


def test_exact_arguments():
    assert tutorials_for(dim=3, category="thermal") == [6]
    for call in (lambda: tutorials_for(2), lambda: tutorials_for(2, "fluid", 3),
                 lambda: _s("mesh", "t"), lambda: _s("mesh", "t", "x", "y")):
        with pytest.raises(TypeError):
            call()
    assert list(_s("mesh", "T", "X", mesh=True, copy=["mesh"])) == ["step", "title", "text", "mesh", "copy"]


ORDER = ["new", "copy", "features", "no_tunnel", "mesh", "solve", "open_drawing", "view"]


def test_records_and_their_rules():
    assert [t["id"] for t in TUTORIALS] == ["plate_hole", "cylinder_tunnel", "fin", "flange", "bracket_design",
                                            "sphere_tunnel", "heat_sink"]
    assert [len(t["steps"]) for t in TUTORIALS] == [7, 7, 7, 10, 12, 7, 8]
    for t in TUTORIALS:
        assert list(t) == ["id", "dim", "category", "template", "title", "summary", "steps"]
        assert inspect.isbuiltin(t["template"]) or callable(t["template"])
        first, last = t["steps"][0], t["steps"][-1]
        assert first["step"] == "analysis" and list(first)[3:] == ["new", "copy"] and first["new"][1] == t["dim"]
        assert last["step"] == "results" and list(last)[3:] == ["view"]
        for s in t["steps"]:
            actions = list(s)[3:]
            assert list(s)[:3] == ["step", "title", "text"] and actions
            assert actions == sorted(actions, key=ORDER.index)
            assert sum(bool(s.get(k)) for k in ("mesh", "solve", "open_drawing")) <= 1
            for k, needs in (("mesh", "mesh"), ("solve", "solver"), ("open_drawing", "drawing"),
                             ("features", "geometry")):
                if k in s:
                    assert needs in s["copy"]
    assert TUTORIALS[0]["template"] is templates.plate_with_hole_2d
    assert TUTORIALS[3]["steps"][-1]["view"] == {
        "field": "von_mises", "section": {"on": True, "axis": "y", "value": 0.0, "flat": True, "arrows": False}}


# ---- the window --------------------------------------------------------------------------

@pytest.fixture
def app(root):
    root.geometry("1000x700+0+0")
    pump(root, 50)
    yield App(root)
    P.clear()
    P.update(widgets.make_palette())


def press(button):
    click(button, 5, 5)


def test_plate_tutorial_walked_to_its_end(app):
    final = templates.plate_with_hole_2d()
    w = TutorialWindow(app, 0)
    pump(app.root, 50)
    assert w.counter.cget("text") == "Step 1 of 7" and w.back.instate(["disabled"])
    assert w.next.cget("text") == "Next" and w.title() == "Tutorial: Stress round a hole in a plate (2D)"
    assert app.calls == []  # a first step with `new` leaves the main window alone
    app.project["name"] = "edited"
    press(w.do_btn)
    assert app.names()[:3] == ["busy", "confirm_discard", "load_project"]
    assert app.calls[2][1] == ("static", 2, None)
    for k in ("thickness", "model2d", "name"):
        assert app.project[k] == final[k]
    assert w.done.cget("text") == "Done. Read what changed, then press Next."
    for i in range(1, 7):
        app.calls.clear()
        press(w.next)
        st = TUTORIALS[0]["steps"][i]
        assert w.i == i and app.calls == [("show_step", (st["step"], True))] and w.done.cget("text") == ""
        app.calls.clear()
        press(w.do_btn)
        for k in st.get("copy", []):
            assert app.project[k] == final[k] and app.project[k] is not final[k]
        if st.get("mesh"):
            assert app.names() == ["busy", "changed", "show_step", "generate_mesh"]
            assert w.next.instate(["disabled"])  # Next waits for the mesh
            app.meshes.pop()()  # the mesh is ready
            assert app.calls[-1] == ("show_step", ("mesh", True))
            pump_until(app.root, lambda: w.next.instate(["!disabled"]), "Next offered again")
        elif st.get("solve"):
            assert app.names() == ["busy", "changed", "show_step", "solve"]
        else:
            assert app.names() == ["busy", "changed", "show_step"]
    assert app.view_state == {"field": "von_mises"}
    assert w.next.cget("text") == "Finish" and w.back.instate(["!disabled"])
    press(w.next)
    assert not w.winfo_exists()


def test_the_last_step_offers_to_finish_in_the_window_language(app):
    from kelmora.gui import translations
    translations.set_language("de")
    try:
        w = TutorialWindow(app, 0)
        pump(app.root, 50)
        assert w.next.cget("text") == "Weiter"
        for _ in range(6):
            press(w.next)
        assert w.counter.cget("text") == "Schritt 7 von 7" and w.next.cget("text") == "Fertig"
        press(w.next)
        assert not w.winfo_exists()
    finally:
        translations.set_language("en")


def said(w):
    whole = getattr(w.done, "_kx_whole", None)
    return whole[0] if whole else str(w.done.cget("text"))


def test_a_mesh_step_is_done_once_its_mesh_is_there(app):
    w = TutorialWindow(app, 0)
    w.i = 2  # the plate's mesh step
    w.show()
    w.do_step()
    assert said(w) == "Meshing ..." and w.next.instate(["disabled"])
    pump(app.root, 450)  # two looks at a run still going
    assert said(w) == "Meshing ..." and w.next.instate(["disabled"])
    app.meshes.pop()()
    pump_until(app.root, lambda: said(w) == "Done. Read what changed, then press Next.", "the mesh said done")
    assert w.next.instate(["!disabled"]) and w.next.cget("style") == "Primary.TButton"
    assert str(w.done.cget("style")) == "Ok.TLabel"
    # A run that ends without a mesh (refused, stopped, failed) is said so, and Next is no
    # longer the way on.
    w.do_step()
    app.meshing = False
    pump_until(app.root, lambda: said(w) != "Meshing ...", "the mesh's end said")
    assert said(w) == "This step did not work: No mesh was made."
    assert str(w.done.cget("style")) == "Bad.TLabel" and w.next.cget("style") == "TButton"
    assert w.next.instate(["!disabled"])
    w.go(-1)  # another step: shown afresh
    assert said(w) == "" and w.next.cget("style") == "Primary.TButton"
    w.destroy()


def test_a_run_s_own_message_box_is_waited_for_then_its_end_said(app, answered):
    # Tk's own box (no Python object) holds the grab while the run's error waits for OK: the
    # step is under way until it is closed, then said, and Next is offered but not as the way on.
    from tkinter import messagebox
    w = TutorialWindow(app, 0)
    w.i = 2
    w.show()
    w.do_step()
    app.meshing = False
    during = []
    app.root.after(400, lambda: during.append(said(w)))
    messagebox.showerror("Mesh", "Meshing failed: gmsh was ended by signal 9", parent=app.root)
    assert answered == [("Mesh", "Meshing failed: gmsh was ended by signal 9")] and during == ["Meshing ..."]
    pump_until(app.root, lambda: said(w) != "Meshing ...", "the mesh's end said", timeout=5)
    assert said(w) == "This step did not work: No mesh was made."
    assert w.next.instate(["!disabled"]) and w.next.cget("style") == "TButton"
    w.destroy()


def test_the_watch_goes_on_after_a_look_that_failed(app, monkeypatch):
    # One look raises: it is reported as a callback's error is, and the next look says the end.
    class Flaky(type(app)):
        OWN = type(app).OWN + ("looks",)
        looks = 0

        @property
        def meshing(self):
            Flaky.looks += 1
            if Flaky.looks == 2:
                raise RuntimeError("a look that failed")
            return Flaky.looks < 4

        @meshing.setter
        def meshing(self, value):
            pass

    a = Flaky(app.root)
    reported = []
    monkeypatch.setattr(a.root, "report_callback_exception", lambda *e: reported.append(str(e[1])))
    w = TutorialWindow(a, 0)
    w.i = 2
    w.show()
    w.do_step()
    pump_until(a.root, lambda: said(w) != "Meshing ...", "the mesh's end said", timeout=5)
    assert reported == ["a look that failed"] and said(w) == "This step did not work: No mesh was made."
    w.destroy()


@pytest.mark.parametrize("ending, done", [
    ("result", True),        # a new result: solved
    ("none", False),         # the solve ended (refused or failed) without one
    ("stale", False),        # a result, but of the project as it was before
    ("stopped", False),      # a flow run stopped: its partial solution is no answer
])
def test_a_solve_step_is_done_only_with_a_finished_current_result(app, ending, done):
    class SolvingApp(App):
        OWN = App.OWN + ("stale",)

        def solve(self):
            self.calls.append(("solve", ()))
            self.proc = "running"

        def result_stale(self):
            return self.stale

    a = SolvingApp(app.root)
    a.stale, a.result = False, {"old": True}
    a.solve_status = "Solved in 1.0 s."
    w = TutorialWindow(a, 0)
    w.i = 5
    w.show()
    w.do_step()
    pump(a.root, 250)
    assert said(w) == "Solving ..." and w.next.instate(["disabled"])
    a.proc = None
    if ending != "none":
        a.result = {"new": True}
    a.stale = ending == "stale"
    if ending == "stopped":
        a.solve_status = "Stopped."
    pump_until(a.root, lambda: said(w) != "Solving ...", "the solve's end said")
    assert (said(w) == "Done. Read what changed, then press Next.") == done, said(w)
    assert w.next.cget("style") == ("Primary.TButton" if done else "TButton")
    w.destroy()


def test_the_reason_of_a_failure_is_the_run_s_own_error(app):
    # The last error the Messages log wrote since the step started, else what the project's
    # checks find (a thickness typed with a decimal comma), else that nothing came of it.
    import tkinter
    app.msg = tkinter.Text(app.root)
    app.msg.insert("end", "10:00:00  ", "time", "Meshing failed: an old one\n", "err")
    w = TutorialWindow(app, 0)
    w.i = 2
    w.show()
    w.do_step()
    app.msg.insert("end", "10:00:01  ", "time", "Meshing failed: the hole is larger than the plate\n", "err")
    app.msg.insert("end", "10:00:01  ", "time", "Stopping the meshing ...\n")
    app.meshing = False
    pump_until(app.root, lambda: said(w) != "Meshing ...", "the mesh's end said")
    assert said(w) == "This step did not work: Meshing failed: the hole is larger than the plate"
    w.i = 5
    w.show()
    app.project = templates.plate_with_hole_2d()
    app.project["thickness"] = "0,01"
    w.do_step()
    assert said(w).startswith("This step did not work: ") and "0,01" in said(w), said(w)
    assert "Meshing failed" not in said(w)
    app.project["thickness"] = 0.01
    w.do_step()
    assert said(w) == "This step did not work: No result was made."
    w.destroy()


@pytest.mark.parametrize("code, index", [("de", 0), ("zh", 4), ("en", 6)])
def test_the_tutorial_s_project_is_named_in_the_window_language(app, code, index):
    from kelmora.gui import translations
    translations.set_language(code)
    try:
        w = TutorialWindow(app, index)
        w.do_step()
        name = TUTORIALS[index]["template"]()["name"]
        assert app.project["name"] == translations.tr(name) and (code == "en") == (app.project["name"] == name)
        w.destroy()
    finally:
        translations.set_language("en")


def test_busy_or_cancelled_steps_change_nothing(app):
    w = TutorialWindow(app, 1)
    app.is_busy = True
    before = copy.deepcopy(app.project)
    for i in (0, 1, 2):  # the first step has `new`, the others edit the open project
        w.i = i
        w.show()
        app.calls.clear()
        w.do_step()
        assert app.names() == ["busy"] and app.project == before and w.done.cget("text") == ""
    app.is_busy, app.discard = False, False
    w.i = 0
    w.show()
    w.do_step()
    assert app.names()[-2:] == ["busy", "confirm_discard"] and app.project == before
    # The start cancelled: said, and the tutorial stays on its first step until it begins.
    assert said(w) == "This tutorial did not begin: the open project was kept."
    assert str(w.done.cget("style")) == "Bad.TLabel" and w.next.instate(["disabled"])
    press(w.next)
    assert w.i == 0
    app.discard = True
    w.do_step()
    assert app.project != before and w.next.instate(["!disabled"])
    w.destroy()


def test_tunnel_steps_bring_the_body_then_the_tunnel(app):
    final = templates.cylinder_tunnel_2d()
    app.project = project.new_project("cfd", 2)
    app.project["geometry"]["features"] = [{"name": "mine"}]
    w = TutorialWindow(app, 1)
    w.go(1)
    w.do_step()
    g = app.project["geometry"]
    assert g["features"] == final["geometry"]["features"][:1]
    assert g["tunnel"] == dict(final["geometry"]["tunnel"], on=False)
    w.go(1)
    w.do_step()
    assert app.project["geometry"] == final["geometry"] and app.project["bcs"] == final["bcs"]
    w.destroy()


def test_features_counts_views_and_the_drawing(app):
    final = templates.bracket_design_3d()
    app.project = project.new_project("static", 3)
    app.view_state = {"field": "ux", "deformed": True}
    w = TutorialWindow(app, 4)
    w.i = 5  # the hole tool: two features at once
    w.do_step()
    assert [f["name"] for f in app.project["geometry"]["features"]] == [
        f["name"] for f in final["geometry"]["features"]][:6]
    w.i = 6  # the drawing, without a design workspace
    w.do_step()
    assert app.project["drawing"] == final["drawing"]
    app.workspace = Workspace()
    w.do_step()
    assert app.workspace.tabs == ["drawing"]
    w.i = 11
    w.do_step()
    assert app.view_state == {"field": "von_mises", "deformed": True}
    w.destroy()


def test_the_panel_is_saved_first_and_its_errors_ignored(app):
    w = TutorialWindow(app, 2)
    w.i = 3  # conductivity: copies "material"
    from app_support import Panel
    app.panel = Panel(app, "material", typed={"material": {"name": "typed"}, "thickness": 0.5})
    w.do_step()
    assert app.project["thickness"] == 0.5 and app.project["material"] == templates.cooling_fin_2d()["material"]
    app.panel = Panel(app, "material", fail=True)
    w.do_step()
    assert app.names()[-1] == "show_step"
    w.destroy()


def test_mesh_callback_outlives_the_window(app):
    w = TutorialWindow(app, 0)
    w.i = 2
    w.do_step()
    w.destroy()
    app.meshes.pop()()
    assert app.calls[-1] == ("show_step", ("mesh", True))


def test_back_from_the_first_step_and_two_windows(app):
    w = open_tutorial(app, 5)
    v = open_tutorial(app, 6)
    w.go(-1)
    assert w.i == 0 and w.counter.cget("text") == "Step 1 of 7"
    assert w.winfo_exists() and v.winfo_exists()
    w.destroy()
    v.destroy()


def placed(win, where):
    """Waits until the window stands where where() says (it may be moved by a timer)."""
    pump_until(win, lambda: (win.winfo_rootx(), win.winfo_rooty()) == where(), "the window at %s" % (where(),))


def test_placement_first_and_later(app):
    app.root.geometry("1000x700+30+20")
    pump_until(app.root, lambda: (app.root.winfo_width(), app.root.winfo_height()) == (1000, 700), "the root's size")
    placed(app.root, lambda: (30, 20))
    w = TutorialWindow(app, 3)
    # No room beside it: at the foot of the view, in the band the view gives up
    foot = 20 + 700 - widgets.px(6)
    placed(w, lambda: (30 + 1000 - max(w.winfo_reqwidth(), widgets.px(380) + 32) - 24, foot - w.winfo_reqheight()))
    w.geometry("+100+50")  # the user moved it up
    placed(w, lambda: (100, 50))
    w.go(1)  # a longer text: it stays where the user put it
    pump(app.root, 250)
    assert (w.winfo_rootx(), w.winfo_rooty()) == (100, 50)
    w.geometry("+100+600")
    placed(w, lambda: (100, 600))
    w.go(1)  # would reach below the line: lifted, not moved sideways
    placed(w, lambda: (100, foot - w.winfo_reqheight()))
    w.destroy()
    app.root.geometry("300x200+0+0")
    placed(app.root, lambda: (0, 0))
    w = TutorialWindow(app, 3)
    placed(w, lambda: (300 + 24, 0))  # beside it, clamped at the screen's top
    w.destroy()


@pytest.mark.parametrize("theme", ["light", "dark"])
def test_grabs_beside_a_main_window(root, theme):
    root.geometry("1000x700+0+0")
    app = App(root, theme=theme)
    root.configure(background=P["bg"])
    import tkinter as tk
    tk.Label(root, text="Main window", background=P["bg"], foreground=P["ink"]).pack(expand=True, fill="both")
    w = TutorialWindow(app, 0)
    w.do_step()
    pump(root, 150)
    grab(root, "tutorial_main_%s" % theme)
    image = grab(w, "tutorial_%s" % theme)
    assert "#%02X%02X%02X" % image.getpixel((3, 3))[:3] == P["panel"]
    w.destroy()
    P.clear()
    P.update(widgets.make_palette())


def test_plate_tutorial_meshes_with_gmsh(root, tmp_path):
    """"Do this step for me" on every step, with a main window whose meshing is the real
    runner (gmsh) and whose solve is recorded."""
    from kelmora.gui import runner

    class MeshingApp(App):
        OWN = App.OWN + ("spec",)

        def generate_mesh(self, then=None):
            self.calls.append(("generate_mesh", ()))
            self.mesh, self.spec = runner.build_mesh(self.project, str(tmp_path))
            if then:
                then()

    root.geometry("1000x700+0+0")
    app = MeshingApp(root)
    w = TutorialWindow(app, 0)
    for i in range(7):
        w.do_step()
        if i < 6:
            w.go(1)
    assert app.names().count("generate_mesh") == 1 and app.names().count("solve") == 1
    assert len(app.mesh.facets("hole")) and "quad9" in app.mesh.cells_by_type()
    assert app.calls[app.names().index("generate_mesh") + 1] == ("show_step", ("mesh", True))
    final = templates.plate_with_hole_2d()
    for k in ("thickness", "model2d", "name", "geometry", "mesh", "material", "bcs", "body", "solver"):
        assert app.project[k] == final[k]
    w.go(1)
    assert not w.winfo_exists()
    P.clear()
    P.update(widgets.make_palette())


LENGTH = re.compile(r"\{(-?[0-9]+(?:\.[0-9]+)?) (mm|m)\}")


@pytest.mark.parametrize("code", ["en", "fr", "de", "es", "it", "pt", "hi", "kn", "zh", "ja"])
def test_every_length_a_tutorial_gives_is_shown_as_the_fields_take_it(app, code):
    # The tutorials gave millimetres ("0,8 mm", "type 100 mm") to fields that take metres in
    # the default units, and decimal commas the fields refuse. Each length a step gives is
    # shown in the display unit; typed into a length field as shown, it is the length meant.
    import tkinter
    from kelmora import units
    from kelmora.gui import translations
    translations.set_language(code)
    saved = widgets.units()
    try:
        for preset, unit in (("si", "m"), ("mm", "mm"), ("us", "in")):
            widgets.set_units(units.UnitSystem.preset(preset))
            for index, tut in enumerate(TUTORIALS):
                w = TutorialWindow(app, index)
                for i, st in enumerate(tut["steps"]):
                    w.i = i
                    w.show()
                    whole = getattr(w.text, "_kx_whole", None)
                    shown = whole[0] if whole else w.text.cget("text")
                    assert "{" not in shown and "}" not in shown, shown
                    for number, given in LENGTH.findall(translations.tr(st["text"])):
                        metres = float(number) * (0.001 if given == "mm" else 1.0)
                        typed = widgets.num_text(widgets.units().from_si(metres, "length"))
                        assert f"{typed}\u00a0{unit}" in shown, (preset, typed, shown)
                        field = tkinter.StringVar(app.root, typed)
                        field._kind = "length"
                        assert widgets.value_si(field) == pytest.approx(metres, rel=1e-9, abs=1e-12)
                w.destroy()
    finally:
        widgets.set_units(saved)
        translations.set_language("en")


def test_the_menus_and_tips_a_tutorial_names_are_the_toolbars_own():
    # The flange tutorial said "pick Circle" where the sketch toolbar has a Circle menu, and a
    # label under an icon that the toolbar does not show.
    from kelmora.gui import design, sketchpad
    tools = {t[0]: t[1] for t in list(sketchpad.TOOLS) + list(sketchpad.DIMENSION_TOOLS) + list(sketchpad.COMMANDS)}
    menus = {}
    for layout, labels in ((design.SKETCH_LAYOUT, tools), (design.LAYOUT["features"], {k: c[2] for k, c in design.COMMANDS.items()})):
        for entry in layout:
            if isinstance(entry, tuple) and entry[0]:
                menus.setdefault(entry[0], []).extend(labels.get(k) for k in entry[1])
    tips = {c[-1] for c in design.COMMANDS.values()}
    named = 0
    for t in TUTORIALS:
        for st in t["steps"]:
            for group, entry in re.findall(r"([A-Z][a-z]+) > ([A-Z][a-z]+(?: [a-z]+)?)", st["text"]):
                if group in menus:
                    assert entry in menus[group], (group, entry, menus[group])
                    named += 1
            for tip in re.findall(r"tip reads '([^']+)'", st["text"]):
                assert tip in tips, tip
                named += 1
    assert named >= 5


def window_names():
    """The names the design workspace shows, as (English, shown in the window's language):
    its commands and their tips, the sketch tools, the reference planes, the hole types, and
    each menu with its entries ("Circle > Circle")."""
    from kelmora.gui import design, sketchpad, translations
    tr = translations.tr
    names = [(c[2], tr(c[2])) for c in design.COMMANDS.values()] + [(c[4], tr(c[4])) for c in design.COMMANDS.values()]
    tools = {t[0]: t[1] for t in list(sketchpad.TOOLS) + list(sketchpad.DIMENSION_TOOLS) + list(sketchpad.COMMANDS)}
    shown_tool = {k: translations.trc("cad", v) if k == "dimension" else tr(v) for k, v in tools.items()}
    names += [(v, shown_tool[k]) for k, v in tools.items() if k != "dimension"]
    names += [(label, tr(label)) for label in ("Top plane (XY)", "Front plane (XZ)", "Right plane (YZ)", "On a face ...")]
    names += [(label, tr(label)) for _, label in design.HOLE_TYPE_LABEL]
    names += [(label, tr(label)) for _, label in design.ENDS if label == "Through all"]
    # The other steps' choices, fields and buttons, as their panels label them: the analysis
    # kinds, a shape's operation, the Mesh button of the title row and the Generate mesh
    # button of the panel, the fluid's density, the result field, the drawing's commands.
    from kelmora.gui import library, project
    names += [(label, tr(label)) for label in project.ANALYSIS_LABEL.values()]
    names += [("operation cut", tr("cut")), ("Press Mesh", (tr("Generate mesh"), tr("Mesh"))),
              ("von Mises stress", tr("Von Mises stress")), ("Section view", tr("Section view")),
              ("Choose Drawing", tr("Drawing")), ("Build from shapes or import CAD", tr("Build from shapes or import CAD"))]
    names += [(label, tr(label)) for key, label, *_ in library.FLUID_ROWS if key == "density"]
    commands = {k: tr(c[2]) for k, c in design.COMMANDS.items()}
    for layout, shown in ((design.SKETCH_LAYOUT, shown_tool), (design.LAYOUT["features"], commands)):
        for entry in layout:
            if isinstance(entry, tuple) and entry[0]:
                english = {"dimension": "Dimension", **tools} if layout is design.SKETCH_LAYOUT else \
                    {k: c[2] for k, c in design.COMMANDS.items()}
                for k in entry[1]:
                    if k in english and k in shown:
                        names.append((f"{entry[0]} > {english[k]}", f"{design.ribbon_caption(entry[0])} > {shown[k]}"))
    return names


def shows(text, label):
    """Whether text names label: as a whole word where the label begins or ends in a letter of
    a Latin script ("Mallar" does not name "Malla"), in any case ("la tensión de von Mises")."""
    latin = re.compile(r"[A-Za-z\u00c0-\u024f]")
    head = r"(?<!\w)" if latin.match(label[:1]) else ""
    tail = r"(?!\w)" if latin.match(label[-1:]) else ""
    return re.search(head + re.escape(label) + tail, text, re.I) is not None


@pytest.mark.parametrize("code", ["fr", "de", "es", "it", "pt", "hi", "kn", "zh", "ja"])
def test_a_translated_tutorial_names_what_the_window_shows(code):
    # German said "Ebene oben (XY)" for the tree's "Obere Ebene (XY)", Italian "Ripetizione
    # circolare" for the menu's "Serie circolare", Chinese "标注 > 维度" for "标注 > 尺寸";
    # German "Statische Strukturanalyse" for the choice "Statisch-mechanisch" and "Vernetzen"
    # for the button "Netz erzeugen", Spanish "Pulse Mallar" for "Generar malla".
    from kelmora.gui import translations
    translations.set_language(code)
    try:
        wrong = []
        for t in TUTORIALS:
            for st in t["steps"]:
                english, shown = st["text"], translations.tr(st["text"])
                # Menus with their entries first, then the names left.
                for name, theirs in sorted(window_names(), key=lambda n: ">" not in n[0]):
                    said = re.compile(r"(?<!\w)" + re.escape(name) + r"(?!\w)")
                    if said.search(english):
                        english = said.sub("", english)
                        if not any(shows(shown, label) for label in (theirs if isinstance(theirs, tuple) else (theirs,))):
                            wrong.append((t["id"], name, theirs))
        assert not wrong, wrong
    finally:
        translations.set_language("en")


@pytest.mark.parametrize("code", ["fr", "de", "es", "it", "pt"])
def test_tutorial_numbers_are_written_with_the_point_the_fields_show(code):
    # German wrote "das 3,08-Fache", Spanish "unos 2,08", where every field shows 3.08.
    from kelmora.gui import translations
    translations.set_language(code)
    try:
        for t in TUTORIALS:
            for english in [t["title"], t["summary"]] + [st["text"] for st in t["steps"]]:
                shown = translations.tr(english)
                for number in re.findall(r"\d+\.\d+", english):
                    assert number in shown and number.replace(".", ",") not in shown, (number, shown)
    finally:
        translations.set_language("en")


@pytest.mark.parametrize("code", ["en", "de", "zh", "hi"])
def test_a_boundary_named_after_a_feature_is_said_to_come_from_it(code):
    # The bracket's loads step named mounting_holes and load_hole, which no step had made.
    from kelmora.gui import translations
    translations.set_language(code)
    try:
        said = 0
        for t in TUTORIALS:
            final = t["template"]()
            features = {f["name"] for f in final["geometry"].get("features", [])}
            for st in t["steps"]:
                if st["step"] != "loads":
                    continue
                for bc in final.get("bcs", {}):
                    if bc.replace("_", " ") in features and bc in st["text"]:
                        assert f"'{bc.replace('_', ' ')}'" in translations.tr(st["text"]), (t["id"], bc)
                        said += 1
        assert said >= 2
    finally:
        translations.set_language("en")


def test_a_toolbar_command_a_step_sends_to_is_named_by_its_tip():
    # The toolbar shows icons, no labels: "then Extruded boss" named nothing the user could see.
    from kelmora.gui import design
    sent = 0
    for t in TUTORIALS:
        for st in t["steps"]:
            for command in design.COMMANDS.values():
                if re.search(r"\bthen " + re.escape(command[2]) + r"\b", st["text"]):
                    assert f"tip reads '{command[4]}'" in st["text"], (t["id"], command[2])
                    sent += 1
    assert sent >= 3


def test_placed_beside_a_main_window_the_screen_leaves_room_for(app):
    app.root.geometry("600x500+0+0")
    placed(app.root, lambda: (0, 0))
    w = TutorialWindow(app, 3)
    placed(w, lambda: (600 + 24, 500 - 40 - w.winfo_reqheight()))
    w.destroy()


@pytest.mark.parametrize("lang", ["hi", "ja"])
def test_over_the_view_it_keeps_off_the_side_panels_at_150(root, tmp_path, monkeypatch, lang):
    from kelmora.gui import app as A, settings as S, translations
    monkeypatch.setenv("KELMORA_HOME", str(tmp_path))
    s = S.load()
    s.update(language=lang, ui_scale=1.5, geometry="1280x1024+0+0")
    a = A.App(root, s)
    root.geometry("1280x1024+0+0")
    pump(root, 100)
    try:
        w = TutorialWindow(a, 3)
        for _ in range(3):  # the longer steps keep within the room the first one was placed in
            w.go(1)
            pump(root, 150)
            side, insp = a.side.winfo_rootx() + a.side.winfo_width(), a.inspector.winfo_rootx()
            assert side <= w.winfo_rootx() and w.winfo_rootx() + w.winfo_width() <= insp, (w.i, side, insp)
        grab(root, "tutorial_over_the_view_%s_150" % lang)
        w.destroy()
    finally:
        translations.set_language("en")
