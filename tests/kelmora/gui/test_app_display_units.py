"""Lengths and loads in the display units, in the real main window: the axes of flat
pictures tick and name their lengths in the display unit, and the boundary list gives each
value its unit, without z components on a plane model."""
import copy

import pytest

from app_window_support import meshed, tree_texts, type_into, wait
from tk_support import grab, pump

CANTILEVER, PLATE = 0, 1


def in_units(a, preset):
    new = copy.deepcopy(a.settings)
    new["units"]["preset"] = preset
    a.apply_settings(new)
    pump(a.root, 30)



@pytest.mark.parametrize("preset, unit, shown", [
    ("mm", "mm", ["0", "20", "40", "60", "80", "100"]),
    ("si", "m", ["0", "0.02", "0.04", "0.06", "0.08", "0.1"]),
])
def test_flat_pictures_run_in_the_display_length_unit(win, preset, unit, shown):
    # In mm the plots ran 0.00-0.10 with a bare "x" beside a summary and a readout in mm.
    a = win
    in_units(a, preset)
    meshed(a, PLATE)
    for step in ("mesh", "results"):
        if step == "results":
            a.solve()
            wait(a, lambda: a.proc is None and a.result is not None)
        else:
            a.go_step(step)
        pump(a.root, 100)
        ax = a.viewer.ax
        a.viewer.canvas.draw()
        assert (ax.get_xlabel(), ax.get_ylabel()) == (f"x ({unit})", f"y ({unit})")
        labels = [t.get_text() for t in ax.get_xticklabels()]
        assert set(shown) <= set(labels), labels


def test_the_boundary_list_gives_values_their_units(win):
    a = win
    in_units(a, "mm")
    meshed(a, CANTILEVER)
    a.go_step("loads")
    pump(a.root, 30)
    # the list shows what fits its column (ending in "...") of the whole summary
    assert a.panel.describe("right") == "Force: Fx 0 N, Fy -1000 N"   # no Fz on a plane model
    meshed(a, PLATE)
    a.go_step("loads")
    pump(a.root, 30)
    assert a.panel.describe("right") == "Traction: tx 100 MPa, ty 0 MPa"
    assert a.panel.describe("left") == "Prescribed displacement: ux 0 mm"


def shows_box(a, text):
    """Whether the outline holds the row text and its tree shows it."""
    from kelmora.gui.outline import outline_rows
    return (text, "geometry") in outline_rows(a)[0][3] and text in tree_texts(a.outline_host)


def test_the_geometry_step_follows_each_typed_size(win):
    # The picture and the outline kept the old box until the step was left.
    a = win
    in_units(a, "mm")
    meshed(a, CANTILEVER)
    a.go_step("geometry")
    pump(a.root, 50)
    assert shows_box(a, "Simple box: 1000 x 100 mm")
    depth = len(a.undo_stack)
    type_into(a, a.panel.lx, "2500")
    assert a.project["geometry"]["simple"]["lx"] == pytest.approx(2.5)
    assert shows_box(a, "Simple box: 2500 x 100 mm")
    assert a.viewer.ax.get_xlim()[1] > 2.5 > 1.2 > a.viewer.ax.get_xlim()[0]   # the picture holds the new box
    assert a.dirty and len(a.undo_stack) == depth + 1                           # one edit, one undo step
    type_into(a, a.panel.lx, "-")                                               # half typed: the picture stays
    assert a.viewer.ax.get_xlim()[1] > 2.5


def summary_text(a):
    import tkinter
    from test_panels_results import widgets_of
    return widgets_of(a.inspector, tkinter.Text)[0].get("1.0", "end-1c")


def solved_plate_in_mm(a):
    in_units(a, "mm")
    meshed(a, PLATE)
    a.solve()
    wait(a, lambda: a.proc is None and a.result is not None)
    a.go_step("results")
    pump(a.root, 50)


@pytest.fixture
def english_after():
    """The interface language goes back to English after the test, whatever it chose."""
    from kelmora.gui import translations
    yield
    translations.set_language("en")


def in_language(a, language):
    new = copy.deepcopy(a.settings)
    new["language"] = language
    a.apply_settings(new)
    pump(a.root, 30)


def test_a_summary_is_remade_in_new_units_and_language(win, english_after):
    # The summary was written in the solver process and kept its units and language after
    # Preferences changed them.
    a = win
    solved_plate_in_mm(a)
    first = summary_text(a).split("\n")
    d_mm = a.result["values"]["max_displacement"] * 1000
    assert first[0].startswith("Maximum displacement: ") and first[0].endswith(" mm at (100, 0 mm)")
    assert float(first[0].split(": ")[1].split(" mm")[0]) == pytest.approx(d_mm, rel=1e-3)
    assert first[1].endswith(" MPa") and first[2] == "Reactions at supports (N):"
    in_units(a, "si")
    assert a.step == "results"
    now = summary_text(a).split("\n")
    assert now[0].endswith(" m at (0.1, 0 m)") and " mm" not in now[0]                 # 100 mm is 0.1 m
    assert float(now[0].split(": ")[1].split(" m ")[0]) == pytest.approx(d_mm / 1000, rel=1e-3)
    assert now[1].endswith(" Pa") and len(now) == len(first)
    in_language(a, "fr")
    fr = summary_text(a).split("\n")
    assert fr[0].startswith("Déplacement maximal : ") and fr[0].endswith(" m en (0.1, 0 m)")
    assert fr[2] == "Réactions aux appuis (N) :" and fr[3:-1] == now[3:-1]    # names and numbers as they were
    grab(a.root, "summary_remade_in_french_and_m")


def test_combo_boxes_show_their_values_whole(win, english_after):
    # Read-only combo boxes cut their values without an ellipsis ("Von Mises stress (MPa").
    import tkinter.font
    from tkinter import ttk
    from test_panels_results import widgets_of
    a = win
    solved_plate_in_mm(a)
    for language in ("fr", "de", "en"):
        in_language(a, language)
        a.go_step("results")
        pump(a.root, 30)
        boxes = widgets_of(a.inspector, ttk.Combobox)
        assert len(boxes) >= 4
        for box in boxes:
            font = tkinter.font.Font(root=box, font=ttk.Style(box).lookup("TCombobox", "font") or "TkDefaultFont")
            for value in box.tk.splitlist(box.cget("values")):
                assert font.measure(value) + 24 <= box.winfo_width(), (language, value, box.winfo_width())


def test_mode_labels_follow_the_language(win, english_after):
    # The modes of a buckling or modal result kept the labels of the language they were
    # solved in, beside a summary and a panel in the new one.
    from tkinter import ttk
    from test_panels_results import widgets_of
    a = win
    meshed(a, 4)                                               # the column: buckling, 2D
    a.solve()
    wait(a, lambda: a.proc is None and a.result is not None)
    a.go_step("results")
    pump(a.root, 50)
    factor = a.result["values"]["load_factors"][1]
    in_language(a, "fr")
    a.go_step("results")
    pump(a.root, 30)
    box = next(b for b in widgets_of(a.inspector, ttk.Combobox) if str(b.cget("textvariable")) == str(a.panel.mode))
    values = box.tk.splitlist(box.cget("values"))
    assert values[0].startswith("Mode 1 : facteur ") and len(values) == len(a.result["modes"])
    assert a.viewer.ax.get_title() == values[0]
    box.focus_force()
    box.current(1)
    box.event_generate("<<ComboboxSelected>>")
    pump(a.root, 50)
    assert a.viewer.ax.get_title() == f"Mode 2 : facteur {factor:.6g}"
    grab(a.root, "mode_labels_in_french")
