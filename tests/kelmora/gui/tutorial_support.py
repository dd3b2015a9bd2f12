"""A tutorial followed in the real main window as a user follows it: `User` finds what a step
names by what the window shows (a radio button's, a button's or a menu entry's text, a tree
row, a toolbar icon's tip), clicks it with real pointer events, types with real key presses,
and never clicks where the tutorial window covers the main window. The tutorial window is
the user's script: `lengths()` and `numbers()` read the values its text gives."""
import re
import time

from kelmora.gui import translations, widgets
from app_window_support import keys, walk
from design_support import click_view
from tk_support import click, event_time, pump, pump_until

NUMBER = r"-?[0-9]+(?:\.[0-9]+)?(?:e-?[0-9]+)?"


def tr(text):
    return translations.tr(text)


class User:
    def __init__(self, a, tutorial):
        self.a, self.w, self.root = a, tutorial, a.root

    # -- the tutorial window ------------------------------------------------------------
    def text(self):
        whole = getattr(self.w.text, "_kx_whole", None)
        return whole[0] if whole else self.w.text.cget("text")

    def lengths(self):
        """The lengths the step's text gives, in its order, as shown (display units)."""
        unit = re.escape(widgets.units().unit("length"))
        return re.findall(rf"({NUMBER})\u00a0{unit}(?![\w²³])", self.text())

    def numbers(self):
        return re.findall(rf"(?<![\w.]){NUMBER}(?![\w.])", self.text())

    def next(self):
        self.press(self.w.next)

    def covered(self, widget, x, y):
        """Whether the point (x, y) of widget lies under the tutorial window."""
        t = self.w
        if str(widget.winfo_toplevel()) == str(t):
            return False
        X, Y = widget.winfo_rootx() + x, widget.winfo_rooty() + y
        return (t.winfo_ismapped() and t.winfo_rootx() <= X < t.winfo_rootx() + t.winfo_width()
                and t.winfo_rooty() <= Y < t.winfo_rooty() + t.winfo_height())

    # -- pointer and keys --------------------------------------------------------------
    def press(self, widget, x=None, y=None):
        """A click on a widget (its middle by default), which must be in sight."""
        pump(self.root, 30)
        x = widget.winfo_width() // 2 if x is None else x
        y = widget.winfo_height() // 2 if y is None else y
        assert widget.winfo_ismapped(), widget
        assert not self.covered(widget, x, y), f"the tutorial window covers {widget}"
        widget.event_generate("<Enter>", x=x, y=y)
        click(widget, x, y)
        pump(self.root, 60)

    def type(self, entry, text, enter=False):
        """Types text over what the entry holds, key by key."""
        self.press(entry, 8)
        return keys(entry, text, enter)

    def field(self, var, text):
        """Types into the entry bound to var."""
        entry = next(x for x in walk(self.root) if x.winfo_class() in ("TEntry", "Entry", "TCombobox")
                     and str(x.cget("textvariable")) == str(var))
        self.type(entry, text)
        assert var.get() == text, (var.get(), text)
        return entry

    # -- what the window shows, found by its text ---------------------------------------
    def shown(self, cls, text, under=None, exact=False):
        """The mapped widget of class cls whose text is `text` (or holds it)."""
        def fits(x):
            t = str(x.cget("text")).strip()
            return t == text if exact else text in t
        found = [x for x in walk(under or self.root) if x.winfo_class() == cls and x.winfo_ismapped() and fits(x)]
        assert found, f"no {cls} reading {text!r}"
        return found[0]

    def radio(self, text, under=None):
        self.press(self.shown("TRadiobutton", text, under), 12)

    def check(self, text, on=True, under=None):
        b = self.shown("TCheckbutton", text, under)
        if b.instate(["selected"]) != on:
            self.press(b, 12)
        assert b.instate(["selected"]) == on

    def button(self, text, under=None, exact=False):
        self.press(self.shown("TButton", text, under, exact))

    def choose(self, var, label):
        """Opens the drop-down list bound to var with its arrow and clicks `label` in it."""
        box = next(x for x in walk(self.root) if x.winfo_class() == "TCombobox"
                   and str(x.cget("textvariable")) == str(var))
        values = [str(v) for v in box.cget("values")]
        assert label in values, (label, values)
        self.press(box, box.winfo_width() - 8)                 # the arrow posts the list
        pop = box.tk.eval(f"ttk::combobox::PopdownWindow {box}")
        lb = pop + ".f.l"
        pump_until(self.root, lambda: int(box.tk.call("winfo", "ismapped", lb)), "the drop-down list")
        i = values.index(label)
        box.tk.call(lb, "see", i)
        pump(self.root, 20)
        x, y, _, h = (int(v) for v in box.tk.splitlist(box.tk.call(lb, "bbox", i)))
        for event in ("<Motion>", "<ButtonPress-1>", "<ButtonRelease-1>"):
            box.tk.call("event", "generate", lb, event, "-x", x + 4, "-y", y + h // 2, "-warp", 0)
            pump(self.root, 10)
        pump(self.root, 60)
        # (A choice that rebuilds the panel takes the list away with its box.)
        assert not (int(box.tk.call("winfo", "exists", lb)) and int(box.tk.call("winfo", "ismapped", lb))), \
            "the drop-down list stayed open"
        if int(box.tk.call("winfo", "exists", box)):
            assert box.get() == label, (box.get(), label)

    def tree_row(self, tree, text):
        """Clicks the row of a tree view whose text reads `text`."""
        def rows(parent=""):
            for i in tree.get_children(parent):
                yield i
                if tree.item(i, "open"):
                    yield from rows(i)
        whole = getattr(tree, "_kx_rows", {})
        for iid in rows():
            shown = str(whole.get(iid, (tree.item(iid, "text"),))[0]).strip()
            if shown == text or shown.startswith(text):
                tree.see(iid)
                pump(self.root, 20)
                x, y, bw, bh = tree.bbox(iid)
                self.press(tree, x + min(60, bw // 2), y + bh // 2)
                return iid
        raise AssertionError(f"no row {text!r} in the tree")

    # -- the toolbar --------------------------------------------------------------------
    def tool(self, tip):
        """The toolbar's button whose tip reads `tip`, found by resting the pointer on the
        icons (the one the command tables name first) and reading the tip that shows."""
        buttons = {k: b for k, b in self.a.context.widgets.items() if not k.startswith("menu:")}
        guess = [k for k in buttons if tip in (tr(table_tip(k)), tr(table_label(k)))]
        for key in guess + [k for k in buttons if k not in guess]:
            if self.hover(buttons[key]) == tip:
                self.press(buttons[key])
                return key
        raise AssertionError(f"no toolbar button {tip!r}")

    def hover(self, widget):
        """Rests the pointer on a widget and returns the text of the tip that shows."""
        before = set(widget.winfo_children())
        widget.event_generate("<Enter>", x=4, y=4)
        try:
            tip = pump_until(self.root, lambda: [c for c in widget.winfo_children() if c not in before
                                                 and c.winfo_class() == "Toplevel" and c.winfo_ismapped()],
                             "the tip", timeout=3)[0]
            return next(str(x.cget("text")) for x in walk(tip) if x.winfo_class() == "Label")
        finally:
            widget.event_generate("<Leave>", x=4, y=4)
            pump(self.root, 20)

    def menu(self, caption, entry):
        """Opens the toolbar's drop-down `caption` and picks its entry `entry`."""
        for key, b in self.a.context.widgets.items():
            if key.startswith("menu:") and ribbon(key[5:]) == caption:
                menu = self.root.nametowidget(b.cget("menu"))
                labels = [menu.entrycget(i, "label").strip() for i in range(menu.index("end") + 1)]
                assert entry in labels, (caption, entry, labels)
                # In sight; its menu is not posted (a posted menu holds the pointer's grab).
                assert b.winfo_ismapped() and not self.covered(b, 4, 4), f"the menu {caption!r} is out of sight"
                menu.invoke(labels.index(entry))
                pump(self.root, 100)
                return
        raise AssertionError(f"no toolbar menu {caption!r}")

    # -- the sketch editor --------------------------------------------------------------
    def sketch_click(self, ed, u, v, ctrl=False):
        x, y = (int(round(c)) for c in ed.to_screen((u, v)))
        assert not self.covered(ed.canvas, x, y), f"the tutorial window covers the sketch at {(u, v)}"
        t, state = event_time(), 4 if ctrl else 0
        ed.canvas.event_generate("<Motion>", x=x, y=y, state=state)
        ed.canvas.event_generate("<ButtonPress-1>", x=x, y=y, time=t, state=state)
        ed.canvas.event_generate("<ButtonRelease-1>", x=x, y=y, time=t + 300, state=state | 256)
        pump(self.root, 40)

    def dimension(self, ed, at, place, value):
        """With a dimension tool on: clicks the item at `at` (or each point of a list), places
        the dimension at `place` and types the value into the entry that opens."""
        n = len(ed.sk["dims"])
        for p in (at if isinstance(at, list) else [at]):
            self.sketch_click(ed, *p)
        self.sketch_click(ed, *place)
        pump_until(self.root, lambda: ed._entry is not None, "the dimension's entry", timeout=5)
        keys(ed._entry, value, enter=True)
        pump(self.root, 20)
        assert len(ed.sk["dims"]) == n + 1, "no dimension was made"
        return ed.sk["dims"][-1]

    # -- the 3D view --------------------------------------------------------------------
    def view_click(self, point):
        """Clicks the view where the model point is drawn, as a user clicks it: in the view,
        and not under the tutorial window."""
        def in_sight(wdg, x, y):
            assert 0 <= x < wdg.winfo_width() and 0 <= y < wdg.winfo_height(), "the point is out of the view"
            assert not self.covered(wdg, x, y), f"the tutorial window covers the view at {point}"
        click_view(self.a.viewer, point, in_sight)
        pump(self.root, 60)


def _commands():
    from kelmora.gui import design, sketchpad
    rows = {k: (c[2], c[4]) for k, c in design.COMMANDS.items()}
    for table in (sketchpad.TOOLS, sketchpad.DIMENSION_TOOLS, sketchpad.COMMANDS):
        rows.update({t[0]: (t[1], t[3]) for t in table})
    return rows


def table_tip(key):
    return _commands().get(key, ("", ""))[1]


def table_label(key):
    return _commands().get(key, ("", ""))[0]


def ribbon(caption):
    from kelmora.gui import design
    return design.ribbon_caption(caption)


def wait(root, test, what, seconds=240):
    return pump_until(root, test, what, timeout=seconds)


def until_idle(a, seconds=240):
    end = time.monotonic() + seconds
    while a.meshing or a.proc is not None:
        assert time.monotonic() < end, "the mesh or the solve never ended"
        a.root.update()
        time.sleep(0.02)
    pump(a.root, 100)
