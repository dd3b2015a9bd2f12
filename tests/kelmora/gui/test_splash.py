"""The loading screen (tables, window, progress bar, opening lines, closing) and the credits
roll, on real windows."""
import math
import time
import tkinter
import tkinter.font

import pytest

from kelmora.gui import splash, toolbar
from kelmora.gui.splash import CREDITS, OPENING, TIPS, CreditsRoll, Splash
from tk_support import grab, hex_at, pump


def test_tables():
    kinds = [k for k, _ in CREDITS]
    assert len(TIPS) == 20 and len(OPENING) == 5 and len(set(TIPS)) == 20
    assert kinds[0] == "title" and kinds.count("name") == 1 and kinds.count("title") == 1
    assert all(t == "" for k, t in CREDITS if k == "gap")
    assert dict((k, t) for k, t in CREDITS if k == "name")["name"] == splash.AUTHOR
    assert "C++, CMake and Ninja" in [t for _, t in CREDITS]
    # The Languages rows name every language of the interface, each in its own words, in order.
    from kelmora.gui import translations
    rows = [t for k, t in CREDITS if k == "text"]
    at = rows.index([t for t in rows if t.startswith("English")][0])
    assert ", ".join(rows[at:at + 2]).split(", ") == [name for _, name in translations.LANGUAGES]


def test_font_follows_the_default_font(root):
    f = tkinter.font.nametofont("TkDefaultFont")
    assert splash._font(9) == (f.actual("family"), 9)
    assert splash._font(9, True) == (f.actual("family"), 9, "bold")


@pytest.fixture
def make(root):
    made = []

    def build(**kw):
        s = Splash(root, "9.9", **kw)
        made.append(s)
        return s
    yield build
    for s in made:
        s.close() if s.win.winfo_exists() else None


def texts(s):
    c = s.canvas
    return {c.itemcget(i, "text"): c.coords(i) for i in c.find_all() if c.type(i) == "text"}


def test_window_layout_and_tip(make):
    s = make(minimum=0)
    t = texts(s)
    assert s.win.geometry() == "600x400+%d+%d" % ((s.win.winfo_screenwidth() - 600) // 2,
                                                  (s.win.winfo_screenheight() - 400) // 3)
    assert t["Version 9.9"] == [574.0, 34.0] and t["Click to continue"] == [574.0, 52.0]
    assert t["Starting ..."] == [32.0, 290.0] and t["Tip"] == [32.0, 330.0]
    tip = [k for k in t if k in TIPS]
    assert len(tip) == 1 and t[OPENING[0]] == [32.0, 256.0]
    assert s.bar_box == (32, 302, 568, 308) and s.bar_items == [] and s._credit_i == 1
    assert s.win.overrideredirect()
    image = grab(s.canvas, "splash")
    assert hex_at(image, 10, 390) == "#23284C"
    assert hex_at(image, 560, 305) == "#323866"


def test_without_a_tip(make):
    t = texts(make(show_tip=False))
    assert "Tip" not in t and not any(k in TIPS for k in t) and "Click to continue" in t


def test_placement_floors_negative_offsets(monkeypatch, root):
    monkeypatch.setattr(tkinter.Toplevel, "winfo_screenwidth", lambda self: 575)
    monkeypatch.setattr(tkinter.Toplevel, "winfo_screenheight", lambda self: 1080)
    asked = []
    real = tkinter.Toplevel.geometry
    monkeypatch.setattr(tkinter.Toplevel, "geometry", lambda self, g=None: asked.append(g) or real(self, g))
    s = Splash(root, "1", minimum=0)
    assert asked[0] == "600x400+-13+226"
    s.close()


@pytest.mark.parametrize("percent, end", [(0, 32.0), (15, 32 + 536 * 0.15), (100, 568.0),
                                          (250, 568.0), (-5, 32.0), (math.nan, 32.0)])
def test_step_draws_sixty_segments_over_the_filled_part(make, percent, end):
    s = make(minimum=0)
    s.step("Loading", 40)
    s.step("Loading the solvers ...", percent)
    c = s.canvas
    assert len(s.bar_items) == 60 and len(c.find_all()) == len(texts(s)) + 1 + 60 + len(s._imgs)
    first, last = c.coords(s.bar_items[0]), c.coords(s.bar_items[-1])
    assert first[0] == 32.0 and last[2] == pytest.approx(end + 1)
    assert c.itemcget(s.bar_items[0], "fill") == toolbar.rainbow(0)
    assert c.itemcget(s.bar_items[-1], "fill") == toolbar.rainbow(1)
    assert c.itemcget(s.status, "text") == "Loading the solvers ..."


def test_roll_cycles_and_close_waits_for_the_minimum(make):
    s = make(minimum=0.4)
    for _ in range(5):
        s._roll()
    assert s.canvas.itemcget(s.credit, "text") == OPENING[0] and s._credit_i == 6
    s.close()
    assert time.time() - s.t0 >= 0.4 and not s.win.winfo_exists()
    s.step("after", 50)                      # nothing, no error
    s._roll()


def test_click_ends_the_wait(make):
    s = make(minimum=30)
    s.canvas.event_generate("<Button-1>", x=5, y=5)
    s.canvas.event_generate("<Button-1>", x=5, y=5, time=5000)
    t = time.time()
    s.close()
    assert s.skipped and time.time() - t < 2


def test_missing_artwork_draws_the_wordmark(root, monkeypatch, tmp_path):
    monkeypatch.setattr(splash, "ICON_DIR", str(tmp_path))
    s = Splash(root, "1", minimum=0)
    assert s._imgs == [] and texts(s)["KELMORA"] == [30.0, 60.0]
    s.close()


# ---- credits roll -----------------------------------------------------------------------------

def test_credits_roll(root):
    w = CreditsRoll(root)
    pump(root, 200)
    c = w.canvas
    assert w.title() == "Credits - Kelmora" and len(w.items) == sum(k != "gap" for k, _ in CREDITS)
    name = [i for i, (k, _) in zip(w.items, [r for r in CREDITS if r[0] != "gap"]) if k == "name"][0]
    assert c.itemcget(name, "text") == splash.AUTHOR
    y0 = c.coords(w.items[0])[1]
    c.event_generate("<Button-5>", x=5, y=5)
    assert c.coords(w.items[0])[1] == y0 - 40
    c.event_generate("<Button-4>", x=5, y=5)
    c.event_generate("<MouseWheel>", x=5, y=5, delta=-120)
    assert c.coords(w.items[0])[1] == y0 - 30
    w._move(c.bbox("all")[3] + 5)             # everything above the top edge
    w._tick()
    h = c.winfo_height()
    assert c.bbox("all")[1] == h + 20 or abs(c.coords(w.items[0])[1] - (h + 20)) <= 2
    w.focus_force()
    w.update()
    w.event_generate("<Escape>")
    pump(root, 50)
    assert not w.winfo_exists()


def test_two_credit_windows_roll_on_their_own(root):
    a, b = CreditsRoll(root), CreditsRoll(root)
    pump(root, 400)
    a.destroy()
    pump(root, 200)
    assert b.winfo_exists() and b.canvas.coords(b.items[0])[1] < b.canvas.winfo_height() + 20
