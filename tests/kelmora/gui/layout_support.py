"""Support of the layout tests: what a window shows that is cut off or covered.

    problems(toplevel)  -> list of texts, one per fault found, empty when the window is whole

A widget is cut off when it reaches past its parent's visible area (the parent's own box, or
for a window item of a canvas the canvas's box; inside a scrolling canvas only sideways,
since scrolling legitimately hides rows above and below), or when a widget that shows a text
(a label, a button, a check or radio button) is given less width than its text needs. A
widget is squeezed out when its parent packs it but had no room left for it (the packer then
unmaps it: a row packed after a text sized in lines, for one), and a field or a button is cut
when it is given less height than it asks for. A
control is covered when another control that is neither its ancestor nor its descendant lies
over part of it. Only widgets that are viewable count; other top-level windows are checked on
their own."""
import tkinter

# Widget classes whose whole box must stay clickable (Tk's class names, ttk and classic).
CONTROLS = {"TButton", "Button", "TEntry", "Entry", "TCombobox", "TCheckbutton", "Checkbutton",
            "TRadiobutton", "Radiobutton", "TSpinbox", "Spinbox", "TScale", "Scale", "TMenubutton",
            "Menubutton", "Listbox", "Treeview"}
# Classes that show a text of their own and cut it when given less than they ask for.
TEXTS = {"TLabel", "Label", "TButton", "Button", "TCheckbutton", "Checkbutton", "TRadiobutton",
         "Radiobutton", "TMenubutton", "Menubutton"}
# Fields may shrink below what they ask for, but not to nothing.
FIELDS = {"TEntry", "Entry", "TCombobox", "TSpinbox", "Spinbox"}
MIN_FIELD = 36
SLACK = 1  # pixels of rounding allowed
INDICATOR = 18  # a tree row's text starts this far into its cell, less a pixel of the glyph's bearing


def box(w):
    x, y = w.winfo_rootx(), w.winfo_rooty()
    return (x, y, x + w.winfo_width(), y + w.winfo_height())


def name(w):
    text = ""
    try:
        text = str(w.cget("text"))
    except (tkinter.TclError, AttributeError):
        pass
    return "%s %s%s" % (w.winfo_class(), w, (" %r" % text[:40]) if text else "")


def viewable(w):
    try:
        return bool(w.winfo_viewable())
    except tkinter.TclError:
        return False


def _walk(w, scrolled, out):
    for c in w.winfo_children():
        if isinstance(c, (tkinter.Toplevel, tkinter.Menu)) or not viewable(c):
            continue
        out.append((c, scrolled))
        # A frame shown as a window item of a canvas that scrolls (its content is taller or
        # a scroll command is set) may be hidden above and below.
        inner = scrolled or (c.winfo_class() == "Canvas" and bool(str(c.cget("yscrollcommand"))))
        _walk(c, inner, out)


def widgets(top):
    out = []
    _walk(top, False, out)
    return out


def _outside(inner, outer, vertical):
    if inner[0] < outer[0] - SLACK or inner[2] > outer[2] + SLACK:
        return True
    return vertical and (inner[1] < outer[1] - SLACK or inner[3] > outer[3] + SLACK)


def _area(a, b):
    w = min(a[2], b[2]) - max(a[0], b[0])
    h = min(a[3], b[3]) - max(a[1], b[1])
    return w * h if w > 0 and h > 0 else 0


def _related(a, b):
    sa, sb = str(a), str(b)
    return sa.startswith(sb + ".") or sb.startswith(sa + ".") or sa == sb


def need(w):
    """The width a widget needs to show its text whole: what it asks for, except that a
    button's own padding may be given up (the text and image are measured)."""
    cls = w.winfo_class()
    if cls not in ("TButton", "Button", "TMenubutton", "Menubutton"):
        return w.winfo_reqwidth()
    from tkinter import font, ttk
    style = str(w.cget("style")) if cls.startswith("T") else ""
    f = ttk.Style(w).lookup(style or cls, "font") if cls.startswith("T") else w.cget("font")
    text = str(w.cget("text"))
    width = max([font.Font(root=w, font=f or "TkDefaultFont").measure(t) for t in text.splitlines()] or [0])
    image = w.cget("image")
    image = image[0] if isinstance(image, tuple) and image else str(image or "")
    image = str(image)
    compound = str(w.cget("compound"))
    if image:
        iw = w.tk.call("image", "width", image)
        if compound in ("left", "right"):
            width += iw + 4
        elif compound in ("top", "bottom"):
            width = max(width, iw)
        elif compound == "image" or not text:
            width = iw
    return width + 4


def clipped(w):
    """The part of a widget's box that shows: a canvas clips the windows inside it (a row
    scrolled out of a scrolling frame covers nothing)."""
    x0, y0, x1, y1 = box(w)
    p = w.nametowidget(w.winfo_parent())
    while p.winfo_parent():
        if p.winfo_class() == "Canvas":
            c = box(p)
            x0, y0, x1, y1 = max(x0, c[0]), max(y0, c[1]), min(x1, c[2]), min(y1, c[3])
        p = p.nametowidget(p.winfo_parent())
    return (x0, y0, max(x0, x1), max(y0, y1))


def cut_rows(tree):
    """The texts of the rows of a tree list that reach past its first column's visible part."""
    from tkinter import font, ttk
    if "tree" not in str(tree.cget("show")):
        return []
    f = ttk.Style(tree).lookup("Treeview", "font") or "TkDefaultFont"
    measure = font.Font(root=tree, font=f).measure
    right = min(int(tree.column("#0", "width")), tree.winfo_width())
    out = []

    def walk(parent):
        for iid in tree.get_children(parent):
            box = tree.bbox(iid, "#0")
            if box:
                text = str(tree.item(iid, "text"))
                image = tree.item(iid, "image")
                iw = tree.tk.call("image", "width", image[0]) if image else 0
                # The cell's box starts after the row's indent; its text after the room of
                # the open/close indicator (kept on every row, measured: 19 px from the box at
                # 100 % and at 150 %) and the image.
                start = box[0] + INDICATOR + iw
                if start + measure(text) > box[0] + box[2] + 2 and text.strip():
                    out.append(text)
            if tree.item(iid, "open"):
                walk(iid)

    walk("")
    return out


# Widgets that show one line and are cut when given less height than they ask for.
ONE_LINE = FIELDS | {"TButton", "Button", "TCheckbutton", "Checkbutton", "TRadiobutton", "Radiobutton",
                     "TMenubutton", "Menubutton"}


def squeezed(parent):
    """The widgets that parent packs but had no room for (the packer leaves them unmapped)."""
    try:
        slaves = parent.tk.splitlist(parent.tk.call("pack", "slaves", parent))
    except tkinter.TclError:
        return []
    out = []
    for path in slaves:
        w = parent.nametowidget(str(path))
        if not w.winfo_ismapped() and not isinstance(w, (tkinter.Toplevel, tkinter.Menu)):
            out.append(w)
    return out


def problems(top):
    """Every fault of what top shows (see the module's text)."""
    found = ["%s is squeezed out of %s" % (name(w), top) for w in squeezed(top)]
    items = widgets(top)
    for w, scrolled in items:
        found += ["%s is squeezed out of %s" % (name(c), w) for c in squeezed(w)]
        parent = w.nametowidget(w.winfo_parent())
        b, pb = box(w), box(parent)
        if w.winfo_manager() == "" and parent.winfo_class() == "Canvas":
            # A window item: its own box is the parent's visible part; what is outside the
            # canvas sideways is cut off.
            if _outside(b, pb, vertical=False):
                found.append("%s reaches past the canvas %s" % (name(w), parent))
        elif _outside(b, pb, vertical=not scrolled):
            found.append("%s reaches past its parent %s (%s outside %s)" % (name(w), parent, b, pb))
        cls = w.winfo_class()
        if cls in TEXTS and w.winfo_width() + SLACK < need(w):
            found.append("%s is %d px wide for %d px of text" % (name(w), w.winfo_width(), need(w)))
        if cls in FIELDS and w.winfo_width() < min(MIN_FIELD, w.winfo_reqwidth()):
            found.append("%s shrank to %d px" % (name(w), w.winfo_width()))
        if cls in ONE_LINE and w.winfo_height() + SLACK < w.winfo_reqheight():
            found.append("%s is %d px tall for %d px of line" % (name(w), w.winfo_height(), w.winfo_reqheight()))
        if cls == "Treeview":
            found += ["%s: row %r is cut at the list's edge" % (name(w), t) for t in cut_rows(w)]
    controls = [w for w, _ in items if w.winfo_class() in CONTROLS]
    boxes = [clipped(w) for w in controls]
    for i, a in enumerate(controls):
        for j in range(i + 1, len(controls)):
            if _area(boxes[i], boxes[j]) > 4 and not _related(a, controls[j]):
                found.append("%s and %s overlap" % (name(a), name(controls[j])))
    return found


def tab_spans(nb):
    """The x range of each tab of a notebook, found from where the pointer would hit it."""
    spans, y = {}, 8
    for x in range(nb.winfo_width()):
        if nb.identify(x, y):
            i = nb.index("@%d,%d" % (x, y))
            lo, hi = spans.get(i, (x, x))
            spans[i] = (min(lo, x), max(hi, x))
    return spans


def cut_tabs(nb, measure):
    """The labels of a notebook's tabs narrower than their text (Tk cuts them to fit)."""
    spans = tab_spans(nb)
    return [nb.tab(i, "text") for i in range(len(nb.tabs()))
            if i not in spans or spans[i][1] - spans[i][0] + 1 < measure(nb.tab(i, "text"))]
