"""The look window: the look in every theme and size, switched live."""

import pytest

import kelmora.gui.widgets as W
from kelmora.gui.lookbook import Lookbook
from tk_support import enter, grab, hex_at, park_pointer, pump, pump_until


@pytest.fixture
def shell(home):
    saved, f = dict(W.PAL), W.PX["f"]
    s = Lookbook()
    s.geometry("+0+0")
    pump(s, 50)
    park_pointer(s)
    yield s
    s.destroy()
    W.PAL.clear()
    W.PAL.update(saved)
    W.PX["f"] = f


def switch(shell, theme=None, size=None, accent=None):
    if theme:
        shell.theme.set(theme)
    if size:
        shell.size.set(size)
    if accent:
        shell.accent.set(accent)
    shell.apply_look()
    shell.focus_field.focus_force()
    pump(shell, 80)


@pytest.mark.parametrize("size", ["1.0", "1.5"])
@pytest.mark.parametrize("theme", ["light", "dark", "contrast"])
def test_each_theme_and_size(shell, theme, size):
    switch(shell, theme, size)
    assert W.PAL["theme"] == theme and W.PX["f"] == float(size)
    image = grab(shell, "shell_%s_%s" % (theme, size))
    assert hex_at(image, image.width // 2, image.height - 3) == W.PAL["chrome"]  # the status line
    bar = shell.progress  # filled to 40 % with the accent
    x = bar.winfo_rootx() - shell.winfo_rootx() + bar.winfo_width() // 10
    y = bar.winfo_rooty() - shell.winfo_rooty() + bar.winfo_height() // 2
    assert hex_at(image, x, y) == W.PAL["accent"]
    if theme == "light":
        assert W.PAL["accent"] == "#3874D8"


def test_scroll_bar_thumb_follows_and_scale_takes_presses(shell):
    bar = shell.scrollbar
    shell.tree.yview_moveto(0.0)
    pump(shell, 50)
    top = grab(bar, "shell_scroll_top")
    shell.tree.yview_moveto(1.0)
    pump(shell, 50)
    bottom = grab(bar, "shell_scroll_bottom")
    assert top.tobytes() != bottom.tobytes()
    first, last = bar.get()
    assert last == 1.0 and first > 0.0
    scale = shell.scale
    before = scale.get()
    scale.event_generate("<ButtonPress-1>", x=scale.winfo_width() - 4, y=scale.winfo_height() // 2, time=1000)
    scale.event_generate("<ButtonRelease-1>", x=scale.winfo_width() - 4, y=scale.winfo_height() // 2, time=1100)
    pump(shell, 50)
    assert scale.get() > before


def test_tips_and_rebuilds(shell):
    switch(shell, accent="green")
    assert W.PAL["accent"] == W.ACCENTS["green"]
    enter(shell.primary)

    def tips():
        return [w for w in shell.primary.winfo_children() if w.winfo_class() == "Toplevel" and w.winfo_ismapped()]
    tips = pump_until(shell, tips, "the button's tip to show")
    assert len(tips) == 1
    grab(tips[0], "shell_tip")
    park_pointer(shell)
    pump(shell, 30)
    assert not [w for w in shell.primary.winfo_children() if w.winfo_class() == "Toplevel"]
    old = shell.body
    switch(shell, theme="dark")
    assert not old.winfo_exists() and shell.body.winfo_exists()


def test_settings_applied_at_start_and_the_chrome(home):
    from kelmora import units
    from kelmora.gui import translations
    saved, f = dict(W.PAL), W.PX["f"]
    s = Lookbook({"theme": "dark", "language": "fr", "units": {"preset": "mm"}})
    try:
        s.geometry("+0+0")
        pump(s, 80)
        park_pointer(s)
        assert W.PAL["theme"] == "dark" and translations.language() == "fr"
        assert W.units().unit("length") == "mm"
        # The form shows mm and stores metres.
        assert s.length.get() == "120" and W.value_si(s.length) == 0.12
        s.length.set("250")
        note = s.form.frame.grid_slaves(column=0)[0]
        assert note.cget("text").endswith(" 0.25 m")
        assert s.fields.bar.winfo_manager() == "pack"
        s.fields.canvas.yview_moveto(1.0)
        pump(s, 50)
        grab(s.fields, "shell_form_mm_dark")
        # The chrome: fixed tools compact, the context row full with its active tool,
        # the segmented control and the rainbow line.
        assert s.fixed_tools.compact and not s.tools.compact
        assert "pressed" in s.tools.widgets["sketch"].state()
        assert s.modes.var.get() == "model" and list(s.modes.buttons) == ["model", "drawing"]
        assert len(s.rainbow.find_all()) == 96
        grab(s.tools.master, "shell_toolbar_dark")
    finally:
        s.destroy()
        translations.set_language("en")
        W.set_units(units.SI)
        W.PAL.clear()
        W.PAL.update(saved)
        W.PX["f"] = f


@pytest.mark.parametrize("theme", ["light", "dark", "contrast"])
def test_stretched_glass_buttons_show_no_bands(shell, theme):
    # At 150 % the primary button is taller than its picture: the middle rows must shade
    # one way only (a repeated slice of the shading would show as bands).
    switch(shell, theme, "1.5")
    image = grab(shell.primary, "shell_primary_%s_1.5" % theme)
    h = image.height
    for x in (12, image.width - 13):
        lum = [sum(image.getpixel((x, y))) for y in range(h // 4, 3 * h // 4)]
        steps = [b - a for a, b in zip(lum, lum[1:]) if b != a]
        assert all(d < 0 for d in steps) or all(d > 0 for d in steps), (x, lum)
