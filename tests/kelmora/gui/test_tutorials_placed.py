"""Where the tutorial window stands over the real main window: beside it where the screen has
room, else in a band the view gives up at its foot, so that it covers neither the side panels
nor what the view shows (the plot with its axes and colour bar, the part, the drawing sheet)."""
import pytest

import xvfb_support
from kelmora.gui import translations, widgets
from kelmora.gui.tutorials import TUTORIALS, TutorialWindow
from tk_support import grab, pump
from tutorial_support import until_idle


def rect(w):
    return w.winfo_rootx(), w.winfo_rooty(), w.winfo_width(), w.winfo_height()


def meets(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def shown(a):
    """What the stage shows: the drawing sheet or the sketch editor in place of the view."""
    return a._stage_widget if a._stage_widget is not None else a.viewer


def what_must_stay_in_sight(a):
    out = {"navigator": rect(a.side), "inspector": rect(a.inspector), "view": rect(shown(a))}
    if shown(a) is a.viewer and not a.viewer.gl_active:
        # The plot's axes and its colour bar, each where the figure draws it on the screen.
        canvas = a.viewer.canvas.get_tk_widget()
        height = a.viewer.canvas.figure.bbox.height
        for i, ax in enumerate(a.viewer.canvas.figure.axes):
            box = ax.get_window_extent()
            out["axes %d" % i] = (canvas.winfo_rootx() + int(box.x0), canvas.winfo_rooty() + int(height - box.y1),
                                  int(box.width), int(box.height))
    return out


def check_uncovered(a, w, step, half=True):
    """The window covers neither side panel; it covers nothing of the view where it fits in
    half the stage's height, and (half) the view keeps at least half of it where a step is
    taller."""
    mine = rect(w)
    assert mine[1] + mine[3] <= w.winfo_screenheight(), (step, mine)
    band = w._band
    stage = rect(shown(a))[3] + band.winfo_height()
    off = max(0, band.winfo_rooty() + band.winfo_height() - w.winfo_screenheight())
    tall = mine[3] + 2 * widgets.px(6) > stage // 2 - off
    for name, r in what_must_stay_in_sight(a).items():
        if tall and name not in ("navigator", "inspector"):
            continue
        assert not meets(mine, r), (step, name, r, mine)
    assert not half or rect(shown(a))[3] >= stage // 2 - 1, (step, rect(shown(a)), stage)


def follow(a, index, last, tag):
    """The tutorial done for the user step by step up to step `last`, the window's place
    checked at each."""
    w = TutorialWindow(a, index)
    pump(a.root, 100)
    for i in range(last + 1):
        if i:
            w.go(1)
        w.do_step()
        until_idle(a)
        pump(a.root, 200)
        check_uncovered(a, w, (TUTORIALS[index]["id"], i))
    grab(a.root, tag)
    return w


@pytest.fixture
def full_screen(root, make_app):
    """full_screen(code, scale): the real main window filling a 1280 x 1024 screen, in that
    language and interface size."""
    def make(code, scale):
        geometry = "1280x1024+0+0"
        a = make_app(language=code, ui_scale=scale, geometry=geometry)
        root.geometry(geometry)
        pump(root, 100)
        return a
    yield make
    translations.set_language("en")


@pytest.mark.parametrize("code, scale", [("en", 1.0), ("hi", 1.5)])
def test_over_a_full_screen_window_it_covers_neither_the_plot_nor_the_panels(full_screen, code, scale):
    a = full_screen(code, scale)
    view = list(a.stage_body.pack_slaves())
    w = follow(a, 0, len(TUTORIALS[0]["steps"]) - 1, "tutorial_placed_plate_%s_%g" % (code, scale))
    assert a.result is not None and len(a.viewer.canvas.figure.axes) >= 2  # the plot and its colour bar
    for shown in (True, False):  # the messages shown below the view, then hidden again: it keeps to the view's foot
        a.toggle_bottom(shown)
        pump(a.root, 300)
        check_uncovered(a, w, ("messages", shown), half=False)
        foot = min(a.stage_body.winfo_rooty() + a.stage_body.winfo_height(), w.winfo_screenheight())
        assert foot - 40 < w.winfo_rooty() + w.winfo_height() <= foot, (shown, rect(w), foot)
    w.destroy()
    pump(a.root, 100)
    assert list(a.stage_body.pack_slaves()) == view  # the view has its room back


@pytest.mark.parametrize("code, scale", [("en", 1.0), ("de", 1.5)])
def test_over_a_full_screen_window_it_covers_neither_the_part_nor_the_sheet(full_screen, code, scale):
    a = full_screen(code, scale)
    index = [t["id"] for t in TUTORIALS].index("bracket_design")
    drawing = [i for i, s in enumerate(TUTORIALS[index]["steps"]) if s.get("open_drawing")][0]
    w = follow(a, index, drawing, "tutorial_placed_bracket_%s_%g" % (code, scale))
    assert shown(a) is not a.viewer  # the sheet
    w.destroy()


@pytest.fixture
def wide_screen(monkeypatch):
    """An Xvfb server of 1920x1080 at 96 dpi for the test's root (see xvfb_support.lasting)."""
    monkeypatch.setenv("DISPLAY", xvfb_support.lasting("-screen", "0", "1920x1080x24", "-dpi", "96"))


def test_on_a_wide_screen_it_stands_beside_the_window(wide_screen, root, make_app):
    geometry = "1280x900+0+0"
    a = make_app(geometry=geometry)
    root.geometry(geometry)
    pump(root, 100)
    assert root.winfo_screenwidth() == 1920
    view = list(a.stage_body.pack_slaves())
    w = TutorialWindow(a, 0)
    pump(root, 200)
    assert w.winfo_rootx() == root.winfo_rootx() + root.winfo_width() + 24
    assert list(a.stage_body.pack_slaves()) == view  # the view keeps all its room
    w.destroy()
