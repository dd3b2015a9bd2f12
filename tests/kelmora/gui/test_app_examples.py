"""A worked example solved in the real main window shows, in its summary, the figure its
description quotes."""
import re

from kelmora.gui import app as A, translations
from app_window_support import meshed
from test_app_display_units import summary_text
from tk_support import grab, pump, pump_until


def test_the_cavity_summary_sets_its_profile_beside_the_benchmark(win):
    # The cavity's text promised a match with a published benchmark, and its window showed
    # forces and mass flows, nothing to compare with it.
    a = win
    index = [t[0] for t in A.TEMPLATES].index("Lid-driven cavity (2D CFD)")
    meshed(a, index)
    a.root.focus_force()
    a.root.event_generate("<KeyPress>", keysym="F5")
    pump_until(a.root, lambda: a.proc is None and a.result is not None, "the solve to end", 240)
    a.go_step("results")
    pump(a.root, 50)
    lines = summary_text(a).split("\n")
    head = lines.index("Lid-driven cavity: lid speed 1 m/s, lid length 1 m, Reynolds number rho U L / mu = 100")
    rows = [re.fullmatch(r"    y/L = (\S+): (\S+) \(published (\S+)\)", t) for t in lines[head + 2:head + 17]]
    assert all(rows) and [r[1] for r in rows][:2] == ["0.9766", "0.9688"]
    worst = max(abs(float(r[2]) - float(r[3])) for r in rows)
    said = re.search(r"about (\d\.\d+) of the lid speed", translations.tr(A.TEMPLATES[index][3]))[1]
    last = re.fullmatch(r"  Largest difference from the published values: (\S+) of the lid speed", lines[head + 17])
    assert abs(float(last[1]) - worst) <= 1.5e-4                # the rows are rounded to four places
    assert f"{float(last[1]):.{len(said) - 2}f}" == said
    import tkinter
    from test_panels_results import widgets_of
    widgets_of(a.inspector, tkinter.Text)[0].see(f"{head + 18}.0")
    grab(a.root, "cavity_summary_beside_the_benchmark")
