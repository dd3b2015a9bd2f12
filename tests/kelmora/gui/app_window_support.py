"""Helpers of the tests of the real main window `App` (conftest.py builds it: `win`,
`make_app`): waiting on it, opening an example meshed, typing into it and reading its log and
lists."""
import time

from tk_support import pump


def wait(a, until, limit=240.0):
    """Runs the window until until() holds (failing after limit seconds)."""
    end = time.time() + limit
    while not until():
        assert time.time() < end, "timed out"
        a.root.update()
        time.sleep(0.02)
    pump(a.root, 50)


def meshed(a, i):
    """Opens worked example i and waits for its mesh."""
    a.open_template(i)
    assert a.meshing
    wait(a, lambda: not a.meshing)
    assert a.mesh is not None and a.mesh_key == a.current_mesh_key()


def press(widget, keysym, state=0):
    """A real key press on widget (its window focused first); state 4 is Ctrl, 5 Ctrl+Shift."""
    widget.focus_force()
    widget.update()
    widget.event_generate("<KeyPress>", keysym=keysym, state=state)
    pump(widget, 30)


KEYS = {".": "period", "-": "minus", ",": "comma", " ": "space", "+": "plus", ":": "colon"}


def type_into(a, var, text):
    """Types text with real key presses into the entry bound to var (over its text); returns
    the entry."""
    entry = next(w for w in walk(a.root) if w.winfo_class() in ("TEntry", "Entry") and str(w.cget("textvariable")) == str(var))
    keys(entry, text)
    assert var.get() == text
    return entry


def keys(entry, text, enter=False):
    """Types text with real key presses over what the focused entry holds (then Return when
    enter); returns the entry."""
    entry.focus_force()
    pump(entry, 30)
    entry.select_range(0, "end")
    entry.event_generate("<KeyPress>", keysym="BackSpace")
    for ch in text:
        entry.event_generate("<KeyPress>", keysym=KEYS.get(ch, ch))
    if enter:
        entry.event_generate("<KeyPress>", keysym="Return")
    pump(entry, 40)
    return entry


def walk(w):
    yield w
    for c in w.winfo_children():
        yield from walk(c)


def tree_texts(widget):
    """The whole texts (before a narrow column elides them) of every line of the Treeview
    under widget."""
    if widget.winfo_class() == "Treeview":
        whole = getattr(widget, "_kx_rows", {})
        lines = [i for head in widget.get_children("") for i in (head, *widget.get_children(head))]
        return [str(whole.get(i, (widget.item(i, "text"),))[0]).strip() for i in lines]
    return [t for child in widget.winfo_children() for t in tree_texts(child)]


def log_text(a):
    return a.msg.get("1.0", "end")
