"""Tutorials followed in the real main window as their texts say: the values a step gives are
typed into the fields it names, in the window's language and display units, and the fields
take them; the tutorial window leaves those fields in sight."""
import contextlib
import re

import pytest

from kelmora import units
from kelmora.gui import fonts, templates, translations, widgets
from kelmora.gui.tutorials import TUTORIALS, TutorialWindow
from app_window_support import type_into
from tk_support import grab, pump

SHOWN_LENGTH = r"(-?[0-9]+(?:\.[0-9]+)?(?:e-?[0-9]+)?)\u00a0{unit}"


def shown_lengths(w):
    whole = getattr(w.text, "_kx_whole", None)
    text = whole[0] if whole else w.text.cget("text")
    return [float(x) for x in re.findall(SHOWN_LENGTH.format(unit=re.escape(widgets.units().unit("length"))), text)]


def overlaps(a, b):
    ax, ay, aw, ah = a.winfo_rootx(), a.winfo_rooty(), a.winfo_width(), a.winfo_height()
    bx, by, bw, bh = b.winfo_rootx(), b.winfo_rooty(), b.winfo_width(), b.winfo_height()
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


@contextlib.contextmanager
def speaking(code, preset):
    """The window's language (and the plots' typefaces, as applying the look sets them) and
    display units for a test, put back after it."""
    import matplotlib
    translations.set_language(code)
    families = list(matplotlib.rcParams["font.family"])
    fonts.configure_matplotlib(code)
    saved = widgets.units()
    widgets.set_units(units.UnitSystem.preset(preset))
    try:
        yield
    finally:
        widgets.set_units(saved)
        matplotlib.rcParams["font.family"] = families
        translations.set_language("en")


def started(a, index, final):
    """The tutorial's first step done for the user, and the thickness it gives typed in; the
    tutorial window beside the inspector, not over the fields it asks for."""
    w = TutorialWindow(a, index)
    pump(a.root, 80)
    w.do_step()
    pump(a.root, 120)
    assert not overlaps(w, a.inspector)
    thickness, = shown_lengths(w)
    type_into(a, a.panel.thick, widgets.num_text(thickness))
    a.panel.save()
    assert a.project["thickness"] == pytest.approx(final["thickness"])
    return w


@pytest.mark.parametrize("code, preset", [("en", "si"), ("de", "si"), ("ja", "mm"), ("kn", "si")])
def test_plate_tutorial_typed_as_its_text_says(win, code, preset):
    a = win
    final = templates.plate_with_hole_2d()
    with speaking(code, preset):
        w = started(a, 0, final)  # a new 2D static project, as the text says to choose
        w.go(1)
        w.do_step()  # the plate and its hole
        w.go(1)
        pump(a.root, 80)
        size, *near = shown_lengths(w)  # the order of the refinement's two lengths is the language's
        type_into(a, a.panel.size, widgets.num_text(size))
        a.panel.save()
        assert widgets.units().to_si(size, "length") == pytest.approx(final["mesh"]["size"])
        assert a.project["mesh"]["size"] == pytest.approx(final["mesh"]["size"])
        refine = final["mesh"]["refine"][0]
        assert sorted(widgets.units().to_si(x, "length") for x in near) == pytest.approx(
            sorted([refine["size"], refine["distance"]]))
        grab(a.root, f"tutorial_plate_mesh_{code}")
        w.destroy()


NUMBER = re.compile(r"(?<![\w.])(-?[0-9]+(?:\.[0-9]+)?)(?![\w.])")


def shown_text(w):
    whole = getattr(w.text, "_kx_whole", None)
    return whole[0] if whole else w.text.cget("text")


@pytest.mark.parametrize("code, preset", [("en", "si"), ("fr", "si"), ("hi", "mm"), ("zh", "si")])
def test_fin_tutorial_typed_as_its_text_says(win, code, preset):
    # Every value of the first four steps, as the text shows it, typed into the field it names.
    a = win
    final = templates.cooling_fin_2d()
    with speaking(code, preset):
        si = widgets.units().to_si
        w = started(a, 2, final)  # a new 2D steady thermal project
        w.go(1)
        pump(a.root, 80)
        lx, ly = shown_lengths(w)
        type_into(a, a.panel.lx, widgets.num_text(lx))
        type_into(a, a.panel.ly, widgets.num_text(ly))
        a.panel.save()
        simple = a.project["geometry"]["simple"]
        assert [float(simple["lx"]), float(simple["ly"])] == pytest.approx([final["geometry"]["simple"][k] for k in ("lx", "ly")])
        assert [si(lx, "length"), si(ly, "length")] == pytest.approx([0.05, 0.003])
        w.go(1)
        pump(a.root, 80)
        counts = [int(x) for x in NUMBER.findall(shown_text(w)) if "." not in x]
        assert final["mesh"]["nx"] in counts and final["mesh"]["ny"] in counts
        type_into(a, a.panel.nx, str(final["mesh"]["nx"]))
        type_into(a, a.panel.ny, str(final["mesh"]["ny"]))
        a.panel.save()
        assert (int(a.project["mesh"]["nx"]), int(a.project["mesh"]["ny"])) == (100, 6)
        w.go(1)
        pump(a.root, 80)
        k, = [x for x in NUMBER.findall(shown_text(w)) if float(x) > 100]
        type_into(a, a.panel.vars["conductivity"], k)
        a.panel.save()
        assert float(a.project["material"]["conductivity"]) == pytest.approx(final["material"]["conductivity"])
        grab(a.root, f"tutorial_fin_material_{code}")
        w.destroy()


@pytest.fixture
def window(root, make_app, answered):
    """The real main window at 1280 x 900, its message boxes Tk's own, each closed by a click on
    its OK (`answered`)."""
    root.geometry("1280x900+0+0")
    return make_app()


FAILED = "This step did not work: "


def said_failed(w, reason):
    shown = w.done.cget("text")
    assert shown.startswith(FAILED) and reason in shown, shown
    assert str(w.done.cget("style")) == "Bad.TLabel" and str(w.next.cget("style")) == "TButton"
    assert w.next.instate(["!disabled"])


def to_the_solve(a, w):
    """The plate tutorial's steps after the first done for the user, up to its solve."""
    from tk_support import pump_until
    for i in range(1, 5):
        w.go(1)
        w.do_step()
        pump_until(a.root, lambda: w.done.cget("text") != "Meshing ...", "the step's end said", timeout=120)
        assert w.done.cget("text") == "Done. Read what changed, then press Next.", (i, w.done.cget("text"))
    w.go(1)


def test_a_mesh_ended_by_a_signal_is_said_once_its_box_is_closed(window, answered, tmp_path, monkeypatch):
    from tk_support import pump_until
    gmsh = tmp_path / "gmsh"
    gmsh.write_text("#!/bin/sh\nkill -KILL $$\n")
    gmsh.chmod(0o755)
    monkeypatch.setenv("KELMORA_GMSH", str(gmsh))
    a = window
    with speaking("en", "si"):
        w = started(a, 0, templates.plate_with_hole_2d())
        w.go(1)
        w.do_step()
        w.go(1)
        w.do_step()
        pump_until(a.root, lambda: w.done.cget("text") != "Meshing ...", "the mesh's end said", timeout=60)
        assert [t for t, _ in answered] == ["Mesh"] and "SIGKILL" in answered[0][1], answered
        said_failed(w, "Meshing failed: ")
        assert "SIGKILL" in w.done.cget("text") and a.mesh is None and not a.meshing
        w.destroy()


@pytest.mark.parametrize("end, box, reason", [
    ("killed", True, "(signal 9)"),       # the solver's process ended from outside while it ran
    ("stopped", False, "The solver stopped."),  # Stop: said without a box
])
def test_a_solve_that_ends_without_a_result_is_said_so(window, answered, end, box, reason):
    import os
    import signal
    from tk_support import pump_until
    a = window
    with speaking("en", "si"):
        w = started(a, 0, templates.plate_with_hole_2d())
        to_the_solve(a, w)
        w.do_step()
        assert a.proc is not None and w.done.cget("text") == "Solving ..."
        if end == "killed":
            os.kill(a.proc.pid, signal.SIGKILL)
        else:
            a.stop()
        pump_until(a.root, lambda: w.done.cget("text") != "Solving ...", "the solve's end said", timeout=60)
        assert len(answered) == box and (not box or reason in answered[0][1]), answered
        said_failed(w, reason)
        assert a.result is None
        w.destroy()


def test_a_refused_solve_is_not_said_done(window, answered):
    # The thickness typed with a decimal comma: the mesh is made, the solve is refused in a
    # box, and the tutorial said "Erledigt" all the same.
    from tk_support import pump_until
    a = window
    with speaking("de", "si"):
        w = started(a, 0, templates.plate_with_hole_2d())
        type_into(a, a.panel.thick, "0,01")
        a.panel.save()
        done = translations.tr("Done. Read what changed, then press Next.")
        working = {translations.tr("Meshing ..."), translations.tr("Solving ...")}
        for i in range(1, 6):
            w.go(1)
            w.do_step()
            pump_until(a.root, lambda: w.done.cget("text") not in working, "the step's end said", timeout=120)
            if i < 5:
                assert w.done.cget("text") == done, (i, w.done.cget("text"))
        assert a.result is None and a.mesh is not None
        assert len(answered) == 1 and "0,01" in answered[0][1], answered
        shown = w.done.cget("text")
        failed = translations.tr("This step did not work: {reason}").split("{reason}")[0]
        assert shown.startswith(failed) and failed and "0,01" in shown, shown
        assert str(w.done.cget("style")) == "Bad.TLabel" and str(w.next.cget("style")) == "TButton"
        w.destroy()


def test_a_refused_mesh_is_not_said_done(win, boxes):
    # A shape whose radius is no number: the mesh is refused before it runs.
    from tk_support import pump_until
    a = win
    with speaking("en", "si"):
        w = started(a, 0, templates.plate_with_hole_2d())
        w.go(1)
        w.do_step()  # the plate and its hole
        pump(a.root, 80)
        a.project["geometry"]["features"][1]["params"]["r"] = "ten"
        w.go(1)
        w.do_step()  # the mesh: its settings copied, then meshed
        pump_until(a.root, lambda: w.done.cget("text") != "Meshing ...", "the mesh's end said", timeout=120)
        shown = w.done.cget("text")
        assert a.mesh is None and [b[0] for b in boxes] == ["showwarning"]
        assert shown.startswith("This step did not work: Meshing failed: ") and "ten" in shown, shown
        assert str(w.next.cget("style")) == "TButton" and w.next.instate(["!disabled"])
        w.destroy()
