"""A gallery of the themed widgets in the drawn look, for the style tests and for looking at
each theme: buttons, fields (plain, focused, invalid), drop-down fields, check buttons,
radio buttons, a segmented control, notebook tabs, a tree view, scroll bars, a progress
bar and a scale, on a panel."""
import tkinter as tk
from tkinter import ttk

from kelmora.gui import skin, widgets


def apply_look(root, theme="light", accent="blue", f=1.0, size=None):
    """Fills the palette for the theme, sets the pixel factor and applies the look as the
    program does (the toolkit's style set-up, which installs the drawn look); with a font
    size, installs the drawn look alone on the plain "clam" styles with that size. Returns
    the ttk style."""
    widgets.PAL.clear()
    widgets.PAL.update(widgets.make_palette(theme, accent))
    widgets.PX["f"] = f
    if size is None:
        return widgets.setup_style(root)
    style = ttk.Style(root)
    style.theme_use("clam")
    for name in ("Panel.TFrame", "Panel.TLabel"):
        style.configure(name, background=widgets.PAL["panel"], foreground=widgets.PAL["ink"])
    skin.install(root, style, "DejaVu Sans", size)
    return style


def gallery(root):
    """Builds the gallery in a new frame on the panel colour and returns (frame, parts),
    parts naming the widgets the tests look at."""
    P = widgets.PAL
    outer = tk.Frame(root, background=P["panel"], padx=10, pady=10)
    parts = {}

    def row(label):
        f = ttk.Frame(outer, style="Panel.TFrame")
        f.pack(fill="x", pady=3)
        ttk.Label(f, text=label, width=9, style="Panel.TLabel").pack(side="left")
        return f

    r = row("Buttons")
    for key, text, style, state in (("button", "Plain", "TButton", ()),
                                    ("button_focus", "Focus", "TButton", ("focus",)),
                                    ("button_pressed", "Pressed", "TButton", ("pressed",)),
                                    ("button_disabled", "Off", "TButton", ("disabled",)),
                                    ("primary", "Primary", "Primary.TButton", ()),
                                    ("tinted", "Tinted", "Tinted.TButton", ())):
        b = ttk.Button(r, text=text, style=style)
        b.state(state)
        b.pack(side="left", padx=3)
        parts[key] = b

    r = row("Fields")
    for key, state, style in (("entry", (), "TEntry"), ("entry_focus", ("focus",), "TEntry"),
                              ("entry_invalid", ("invalid",), "TEntry"),
                              ("entry_marked", (), "Invalid.TEntry"),
                              ("entry_disabled", ("disabled",), "TEntry")):
        e = ttk.Entry(r, width=9, style=style)
        e.insert(0, key.split("_")[-1])
        e.state(state)
        e.pack(side="left", padx=3)
        parts[key] = e

    r = row("Drop-down")
    for key, state in (("combo", ()), ("combo_focus", ("focus",)), ("combo_invalid", ("invalid",)),
                       ("combo_disabled", ("disabled",))):
        c = ttk.Combobox(r, width=8, values=("one", "two"))
        c.set(key.split("_")[-1])
        c.state(state)
        c.pack(side="left", padx=3)
        parts[key] = c
    m = ttk.Menubutton(r, text="Menu")
    m.pack(side="left", padx=3)
    parts["menubutton"] = m

    r = row("Choices")
    on, off = tk.BooleanVar(root, True), tk.BooleanVar(root, False)
    parts["vars"] = [on, off]
    for key, var, state in (("check_on", on, ()), ("check_off", off, ()), ("check_disabled", on, ("disabled",))):
        c = ttk.Checkbutton(r, text=key.split("_")[-1], variable=var)
        c.state(state)
        c.pack(side="left", padx=3)
        parts[key] = c
    choice = tk.StringVar(root, "a")
    parts["vars"].append(choice)
    for key, value in (("radio_on", "a"), ("radio_off", "b")):
        rb = ttk.Radiobutton(r, text=value, value=value, variable=choice)
        rb.pack(side="left", padx=3)
        parts[key] = rb

    r = row("Segments")
    track = ttk.Frame(r, style="Segmented.TFrame")
    track.pack(side="left")
    seg = tk.StringVar(root, "2D")
    parts["vars"].append(seg)
    for value in ("2D", "3D", "Both"):
        ttk.Radiobutton(track, text=value, value=value, variable=seg,
                        style="Segment.TRadiobutton").pack(side="left")
    parts["segments"] = track

    r = row("Tabs")
    nb = ttk.Notebook(r, width=220, height=24)
    for name in ("Model", "Mesh", "Results"):
        nb.add(ttk.Frame(nb), text=name)
    nb.pack(side="left")
    parts["notebook"] = nb

    r = row("Tree")
    holder = ttk.Frame(r, style="Panel.TFrame")
    holder.pack(side="left")
    tree = ttk.Treeview(holder, columns=("value",), height=3)
    tree.heading("#0", text="Name")
    tree.heading("value", text="Value")
    tree.column("#0", width=110)
    tree.column("value", width=80)
    for i in range(8):
        tree.insert("", "end", text=f"item {i}", values=(i,))
    tree.pack(side="left")
    sb = ttk.Scrollbar(holder, orient="vertical", command=tree.yview)
    tree.configure(yscrollcommand=sb.set)
    sb.pack(side="left", fill="y")
    parts["tree"], parts["vscroll"] = tree, sb

    r = row("Bars")
    pb = ttk.Progressbar(r, orient="horizontal", length=120, value=60)
    pb.pack(side="left", padx=3)
    scale = ttk.Scale(r, orient="horizontal", length=140, from_=0, to=100, value=30)
    scale.pack(side="left", padx=3)
    hs = ttk.Scrollbar(r, orient="horizontal")
    hs.set(0.5, 0.8)
    hs.pack(side="left", padx=3, fill="x", expand=True)
    parts["progress"], parts["scale"], parts["hscroll"] = pb, scale, hs
    return outer, parts
