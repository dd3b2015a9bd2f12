#!/usr/bin/env python3
"""Draws the interface's icon set.

Every icon is drawn here as vector shapes (lines, arcs, polygons) on a 20-unit grid, at four
times its size, and reduced with Lanczos resampling to 20 and 40 pixels, in two shades:
dark lines for the light and high-contrast themes and light lines for the dark theme. The
files go into the icon folder of the built package, never into the sources:

    tools/make_icons.py OUTDIR     writes <name>.png, <name>_40.png, <name>_dark.png and
                                   <name>_40_dark.png for every name of ICONS, and the wide
                                   logo of the empty view (logo_wide_clear.png, and
                                   logo_wide_clear_dark.png with white lettering), the logo mark
                                   alone (mark_48.png, mark_96.png) and the loading screen
                                   background (splash.png)

ICONS is the one table of icon names the interface asks for; a window that needs a new icon
adds its name and drawing here.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

SS = 4          # drawn at four times the size, then reduced
GRID = 20.0     # design units across an icon
STROKE = 1.5    # line width in design units
SIZES = ((20, ""), (40, "_40"))
SHADES = {
    "": {"ink": (46, 46, 51), "accent": (56, 116, 216), "cut": (201, 67, 58), "ok": (47, 149, 88)},
    "_dark": {"ink": (232, 232, 238), "accent": (125, 166, 236), "cut": (240, 124, 114), "ok": (92, 196, 140)},
}


class Pen:
    """Draws on a transparent square image in design units."""

    def __init__(self, size, shade):
        self.n = size * SS
        self.k = self.n / GRID
        self.image = Image.new("RGBA", (self.n, self.n), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image, "RGBA")  # blends translucent fills over what is there
        self.colours = SHADES[shade]

    def colour(self, c, alpha=255):
        rgb = self.colours.get(c, None) if isinstance(c, str) else c
        return rgb + (alpha,)

    def pt(self, x, y):
        return (x * self.k, y * self.k)

    def _width(self, w):
        return max(1, int(round((STROKE if w is None else w) * self.k)))

    def line(self, *pts, c="ink", w=None, closed=False):
        """A polyline with round ends and joints."""
        width = self._width(w)
        xy = [self.pt(x, y) for x, y in pts]
        if closed:
            xy.append(xy[0])
        self.draw.line(xy, fill=self.colour(c), width=width, joint="curve")
        r = width / 2.0
        for x, y in (xy if not closed else xy[:-1]):
            self.draw.ellipse((x - r, y - r, x + r, y + r), fill=self.colour(c))

    def poly(self, *pts, c="ink", fill=None, w=None, alpha=70):
        """A closed polygon, filled with a pale shade of fill when given, outlined in c."""
        xy = [self.pt(x, y) for x, y in pts]
        if fill:
            self.draw.polygon(xy, fill=self.colour(fill, alpha))
        if c:
            self.line(*pts, c=c, w=w, closed=True)

    def solid(self, *pts, c="ink"):
        self.draw.polygon([self.pt(x, y) for x, y in pts], fill=self.colour(c))

    def rect(self, x0, y0, x1, y1, r=0.0, c="ink", fill=None, w=None, alpha=70):
        box = [self.pt(x0, y0), self.pt(x1, y1)]
        if fill:
            self.draw.rounded_rectangle(box, radius=r * self.k, fill=self.colour(fill, alpha))
        if c:
            self.draw.rounded_rectangle(box, radius=r * self.k, outline=self.colour(c), width=self._width(w))

    def circle(self, cx, cy, r, c="ink", fill=None, w=None, alpha=70):
        box = [self.pt(cx - r, cy - r), self.pt(cx + r, cy + r)]
        if fill:
            self.draw.ellipse(box, fill=self.colour(fill, alpha))
        if c:
            self.draw.ellipse(box, outline=self.colour(c), width=self._width(w))

    def dot(self, cx, cy, r=1.4, c="ink"):
        self.draw.ellipse([self.pt(cx - r, cy - r), self.pt(cx + r, cy + r)], fill=self.colour(c))

    def arc(self, cx, cy, r, a0, a1, c="ink", w=None, steps=48):
        """An arc from angle a0 to a1 (degrees, counter-clockwise on the screen, 0 = east)."""
        pts = []
        for i in range(steps + 1):
            a = math.radians(a0 + (a1 - a0) * i / steps)
            pts.append((cx + r * math.cos(a), cy - r * math.sin(a)))
        self.line(*pts, c=c, w=w)
        return pts

    def head(self, x0, y0, x1, y1, c="ink", size=3.2):
        """A filled arrow head at (x1, y1) pointing away from (x0, y0)."""
        a = math.atan2(y1 - y0, x1 - x0)
        left = (x1 - size * math.cos(a - 0.45), y1 - size * math.sin(a - 0.45))
        right = (x1 - size * math.cos(a + 0.45), y1 - size * math.sin(a + 0.45))
        self.solid((x1 + 0.4 * math.cos(a), y1 + 0.4 * math.sin(a)), left, right, c=c)

    def arrow(self, x0, y0, x1, y1, c="ink", w=None, size=3.2, both=False):
        a = math.atan2(y1 - y0, x1 - x0)
        back = size * 0.7
        self.line((x0 + (back * math.cos(a) if both else 0), y0 + (back * math.sin(a) if both else 0)),
                  (x1 - back * math.cos(a), y1 - back * math.sin(a)), c=c, w=w)
        self.head(x0, y0, x1, y1, c=c, size=size)
        if both:
            self.head(x1, y1, x0, y0, c=c, size=size)

    def dashed(self, x0, y0, x1, y1, c="ink", w=None, dash=2.0, gap=1.6, dot=False):
        """A dashed line (dash-dot when dot is true)."""
        length = math.hypot(x1 - x0, y1 - y0)
        ux, uy = (x1 - x0) / length, (y1 - y0) / length
        s = 0.0
        while s < length:
            e = min(s + dash, length)
            self.line((x0 + ux * s, y0 + uy * s), (x0 + ux * e, y0 + uy * e), c=c, w=w)
            s = e + gap
            if dot and s < length:
                self.dot(x0 + ux * (s + 0.2), y0 + uy * (s + 0.2), r=(STROKE if w is None else w) / 2, c=c)
                s += gap + 0.4

    def minus_badge(self):
        """The mark of a cut: a minus in a small disc at the lower right."""
        self.circle(15.5, 15.5, 3.6, c=None, fill="cut", alpha=255)
        self.line((13.6, 15.5), (17.4, 15.5), c=(255, 255, 255), w=1.3)


# ---- shapes used by several icons -----------------------------------------------------------

def box3d(p, x=3, y=6, s=9, d=4, fill=None, face=None):
    """An oblique box: front square (x, y, s) and depth d up and to the right."""
    front = [(x, y), (x + s, y), (x + s, y + s), (x, y + s)]
    top = [(x, y), (x + d, y - d), (x + s + d, y - d), (x + s, y)]
    side = [(x + s, y), (x + s + d, y - d), (x + s + d, y + s - d), (x + s, y + s)]
    for name, pts in (("front", front), ("top", top), ("side", side)):
        p.poly(*pts, fill=("accent" if face == name else fill), alpha=140 if face == name else 50)


def profile_square(p, x, y, s, c="accent"):
    p.rect(x, y, x + s, y + s, r=0.6, c=c, fill=c, alpha=60)


def sheet(p):
    p.poly((4, 2.5), (12.5, 2.5), (16, 6), (16, 17.5), (4, 17.5))
    p.line((12.5, 2.5), (12.5, 6), (16, 6))


# ---- the icons ------------------------------------------------------------------------------

def i_analysis(p):
    p.rect(3, 3, 17, 17, r=2)
    for y, x in ((7, 12), (10.5, 7), (14, 10)):
        p.line((6, y), (14, y))
        p.dot(x, y, r=1.6, c="accent")


def i_geometry(p):
    box3d(p, 3, 7, 9, 5, face="top")


def i_mesh(p):
    p.rect(3, 3, 17, 17)
    p.line((3, 10), (17, 10))
    p.line((10, 3), (10, 17))
    p.line((3, 3), (17, 17), w=1.1)
    p.line((10, 3), (3, 10), w=1.1)
    p.line((17, 10), (10, 17), w=1.1)
    p.dot(10, 10, c="accent")


def i_material(p):
    p.circle(10, 10, 7, fill="accent", alpha=60)
    p.arc(10, 10, 4.2, 100, 170, c="accent", w=1.3)
    p.line((5.5, 14.5), (14.5, 5.5), w=1.0)
    p.line((8, 16.3), (16.3, 8), w=1.0)


def i_loads(p):
    p.arrow(10, 2.5, 10, 11, c="accent")
    p.line((3, 13), (17, 13))
    for x in (4, 8, 12, 16):
        p.line((x, 13.5), (x - 2, 17), w=1.1)


def i_solve(p):
    p.poly((6, 3.5), (16, 10), (6, 16.5), fill="accent", alpha=110)


def i_stop(p):
    p.rect(4.5, 4.5, 15.5, 15.5, r=1.6, c="cut", fill="cut", alpha=220)


def i_results(p):
    p.rect(3, 3, 17, 17, r=1.5)
    for i, x in enumerate((6, 9, 12, 15)):
        p.line((x - 1.2, 14), (x - 1.2, 14 - (2.5 + 2.2 * i)), c="accent", w=2.2)


def i_static(p):
    p.line((2.5, 11), (17.5, 11), w=2.2)
    p.solid((2.5, 11.8), (5, 15.5), (0.0, 15.5))
    p.solid((17.5, 11.8), (20, 15.5), (15, 15.5))
    p.arrow(10, 2.5, 10, 9, c="accent")


def i_modal(p):
    pts = [(2 + i * 16 / 40, 10 - 5.5 * math.sin(i / 40 * 2 * math.pi)) for i in range(41)]
    p.line(*pts, c="accent")
    p.dashed(2, 10, 18, 10, w=1.0)


def i_buckling(p):
    pts = [(10 + 3.5 * math.sin(t / 30 * math.pi), 4 + 12 * t / 30) for t in range(31)]
    p.line(*pts)
    p.line((6, 16.5), (14, 16.5))
    p.arrow(10, 0.5, 10, 4, c="accent", size=2.8)


def i_thermal(p):
    p.line((10, 12), (10, 4))
    p.arc(10, 4.2, 2.3, 0, 180)
    p.line((7.7, 4.2), (7.7, 11.5))
    p.line((12.3, 4.2), (12.3, 11.5))
    p.circle(10, 14.2, 3.4, c="ink", fill="cut", alpha=220)
    p.line((10, 13), (10, 7), c="cut", w=1.6)


def i_cfd(p):
    p.circle(11, 10, 3, fill="accent", alpha=120)
    for y, bend in ((4, -1.5), (10, 0), (16, 1.5)):
        if y == 10:
            p.line((2, 10), (6.5, 10), c="accent")
            p.line((15.5, 10), (18, 10), c="accent")
            continue
        pts = [(2 + i * 16 / 30, y + bend * math.exp(-((i / 30 * 16 - 9) ** 2) / 6)) for i in range(31)]
        p.line(*pts, c="accent")


def i_faces(p):
    box3d(p, 3, 7, 9, 5, face="front")


def i_quality(p):
    p.poly((10, 3), (17.5, 16.5), (2.5, 16.5))
    p.line((7, 11.5), (9.3, 14), (13.5, 8.5), c="accent", w=1.8)


def i_import(p):
    p.line((3, 12), (3, 17), (17, 17), (17, 12))
    p.arrow(10, 2.5, 10, 13, c="accent")


def i_export(p):
    p.line((3, 12), (3, 17), (17, 17), (17, 12))
    p.arrow(10, 13, 10, 2.5, c="accent")


def i_image(p):
    p.rect(2.5, 4, 17.5, 16, r=1.5)
    p.poly((4.5, 14), (9, 8.5), (12, 12), (13.5, 10.5), (15.5, 14), c=None, fill="accent", alpha=180)
    p.dot(13.5, 7, r=1.4, c="accent")


def i_detail(p):
    p.circle(8.5, 8.5, 5.5, fill="accent", alpha=40)
    p.line((12.5, 12.5), (17, 17), w=2.2)


def i_part(p):
    box3d(p, 3, 7, 9, 5, fill="accent")


def i_drawing(p):
    sheet(p)
    p.rect(6.5, 9, 10.5, 13, c="accent", w=1.1)
    p.rect(11.5, 9, 13.5, 13, c="accent", w=1.1)
    p.line((6.5, 15.5), (13.5, 15.5), w=1.0)


def i_sketch(p):
    p.poly((2, 14), (8, 10), (18, 10), (12, 14))
    p.line((9, 12.5), (15.5, 3), c="accent", w=2.0)
    p.solid((8.4, 13.6), (8.5, 11.4), (10.1, 12.5), c="accent")


def i_plane(p):
    p.poly((2, 14), (7, 6), (18, 6), (13, 14), fill="accent")


def i_axis(p):
    p.dashed(3, 17, 15, 5, c="accent", dot=True)
    p.head(3, 17, 17, 3, c="accent")
    p.dot(3, 17)


def i_fit(p):
    for sx, sy in ((3, 3), (17, 3), (3, 17), (17, 17)):
        dx, dy = (1 if sx < 10 else -1), (1 if sy < 10 else -1)
        p.line((sx, sy + 4 * dy), (sx, sy), (sx + 4 * dx, sy))
    p.rect(7, 7, 13, 13, r=1, c="accent", fill="accent")


def i_orient(p):
    p.arrow(6, 14, 17, 14, c="cut", size=2.8)
    p.arrow(6, 14, 6, 2.5, c="ok", size=2.8)
    p.arrow(6, 14, 1.5, 18.5, c="accent", size=2.8)
    p.dot(6, 14)


def i_display(p):
    p.circle(10, 10, 7, fill="accent", alpha=90)
    p.arc(10, 10, 4.5, 100, 160, c=(255, 255, 255), w=1.4)


def i_persp(p):
    p.poly((2.5, 4), (17.5, 7), (17.5, 13), (2.5, 16), fill="accent", alpha=40)
    p.line((7.5, 5), (7.5, 15), w=1.0)
    p.line((12.5, 6), (12.5, 14), w=1.0)


def i_sidebar(p):
    p.rect(3, 4, 8, 16, r=0, c=None, fill="accent", alpha=90)
    p.rect(2.5, 3.5, 17.5, 16.5, r=2)
    p.line((8, 3.5), (8, 16.5))


def i_sidebar_right(p):
    p.rect(12, 4, 17, 16, r=0, c=None, fill="accent", alpha=90)
    p.rect(2.5, 3.5, 17.5, 16.5, r=2)
    p.line((12, 3.5), (12, 16.5))


def i_undo(p):
    p.arc(11.5, 10.5, 5, 90, -90)
    p.line((11.5, 15.5), (7.5, 15.5))
    p.arrow(11.5, 5.5, 3, 5.5, c="accent")


def i_redo(p):
    p.arc(8.5, 10.5, 5, 90, 270)
    p.line((8.5, 15.5), (12.5, 15.5))
    p.arrow(8.5, 5.5, 17, 5.5, c="accent")


def i_messages(p):
    p.poly((3, 4), (17, 4), (17, 13.5), (9, 13.5), (5.5, 17), (5.5, 13.5), (3, 13.5), fill="accent")
    p.line((6, 7.5), (14, 7.5), w=1.1)
    p.line((6, 10.5), (11.5, 10.5), w=1.1)


def i_settings(p):
    for k in range(8):
        a = math.radians(k * 45)
        p.line((10 + 5.2 * math.cos(a), 10 + 5.2 * math.sin(a)), (10 + 7.4 * math.cos(a), 10 + 7.4 * math.sin(a)), w=2.4)
    p.circle(10, 10, 5.2, fill="accent")
    p.circle(10, 10, 2.0)


def i_help(p):
    p.circle(10, 10, 7.5, fill="accent", alpha=60)
    p.arc(10, 8, 2.6, 160, -60, w=1.6)
    p.line((10 + 2.6 * math.cos(math.radians(-60)), 8 - 2.6 * math.sin(math.radians(-60))), (10, 11.6), w=1.6)
    p.dot(10, 14.4, r=1.1)


def i_examples(p):
    # an open book: the ready-made models and tutorials
    p.poly((10, 5), (3, 3.5), (3, 15), (10, 16.5), fill="accent", alpha=60)
    p.poly((10, 5), (17, 3.5), (17, 15), (10, 16.5), fill="accent", alpha=60)
    p.line((10, 5), (10, 16.5))
    p.line((5, 7), (8, 7.6), c="accent", w=1.0)
    p.line((12, 7.6), (15, 7), c="accent", w=1.0)


def i_fold_left(p):
    p.line((10, 5), (5, 10), (10, 15))
    p.line((15, 5), (10, 10), (15, 15))


def i_fold_right(p):
    p.line((5, 5), (10, 10), (5, 15))
    p.line((10, 5), (15, 10), (10, 15))


def i_ok(p):
    p.line((4, 10.5), (8, 14.5), (16, 5.5), c="ok", w=2.4)


def i_cancel(p):
    p.line((5, 5), (15, 15), c="cut", w=2.4)
    p.line((15, 5), (5, 15), c="cut", w=2.4)


def i_extrude(p):
    p.poly((2.5, 16), (7, 12), (15, 12), (10.5, 16), fill="accent")
    p.line((6, 14), (6, 6), w=1.1)
    p.line((14, 14), (14, 6), w=1.1)
    p.arrow(10, 12.5, 10, 2, c="accent")


def i_revolve(p):
    p.dashed(10, 2, 10, 18, dot=True, w=1.0)
    p.arc(10, 10, 6, 200, 500, c="accent")
    p.head(10 + 6 * math.cos(math.radians(492)), 10 - 6 * math.sin(math.radians(492)),
           10 + 6 * math.cos(math.radians(505)), 10 - 6 * math.sin(math.radians(505)), c="accent")
    p.rect(12.5, 8, 15.5, 12, c=None, fill="accent", alpha=160)


def i_sweep(p):
    pts = [(4 + 12 * t / 30, 15 - 10 * math.sin(t / 30 * math.pi / 2) ** 1.5) for t in range(31)]
    p.line(*pts, c="accent")
    p.poly((2, 13), (6, 13), (6, 17), (2, 17), fill="accent")
    p.poly((14, 3), (18, 3), (18, 7), (14, 7), fill="accent")


def i_loft(p):
    p.poly((2.5, 16), (6, 13), (13.5, 13), (10, 16), fill="accent")
    p.circle(11, 5.5, 3.2, fill="accent")
    p.line((3.5, 15.5), (8, 5.5), w=1.0)
    p.line((12.8, 14), (14, 5.5), w=1.0)


def cut(draw):
    def icon(p):
        draw(p)
        p.minus_badge()
    return icon


def i_hole(p):
    p.rect(2.5, 2.5, 17.5, 17.5, r=2, fill="accent", alpha=40)
    p.circle(10, 10, 4.5)
    p.line((10, 3.5), (10, 7), w=1.0)
    p.line((10, 13), (10, 16.5), w=1.0)
    p.line((3.5, 10), (7, 10), w=1.0)
    p.line((13, 10), (16.5, 10), w=1.0)


def i_fillet(p):
    p.line((3, 17), (3, 11))
    p.arc(11, 11, 8, 90, 180, c="accent", w=2.0)
    p.line((11, 3), (17, 3))
    p.dashed(3, 3, 8.5, 3, w=1.0)
    p.dashed(3, 3, 3, 8.5, w=1.0)


def i_chamfer(p):
    p.line((3, 17), (3, 10))
    p.line((3, 10), (10, 3), c="accent", w=2.0)
    p.line((10, 3), (17, 3))
    p.dashed(3, 3, 8, 3, w=1.0)
    p.dashed(3, 3, 3, 8, w=1.0)


def i_rib(p):
    p.line((2.5, 5), (2.5, 17), (17.5, 17))
    p.poly((2.5, 8), (14, 17), (10, 17), (2.5, 11.5), fill="accent", c="accent")


def i_shell(p):
    box3d(p, 3, 7, 9, 5)
    p.rect(5, 9, 10, 14, c="accent", fill="accent", alpha=90, w=1.1)


def i_pattern_linear(p):
    for x in (2.5, 8, 13.5):
        p.rect(x, 7.5, x + 4, 12.5, r=0.8, c="accent" if x == 2.5 else "ink", fill="accent" if x == 2.5 else None)


def i_pattern_circular(p):
    p.circle(10, 10, 6, c="ink", w=1.0)
    for k in range(6):
        a = math.radians(90 + 60 * k)
        p.dot(10 + 6 * math.cos(a), 10 - 6 * math.sin(a), r=1.9, c="accent" if k == 0 else "ink")


def i_mirror(p):
    p.dashed(10, 2, 10, 18, dot=True, w=1.0)
    p.poly((8, 4), (8, 16), (2.5, 16), fill="accent", c="accent")
    p.poly((12, 4), (12, 16), (17.5, 16))


def i_select(p):
    p.poly((5, 2.5), (5, 16), (8.5, 12.8), (11, 18), (13, 17), (10.5, 11.8), (15, 11.5), fill="accent", alpha=120)


def i_dimension(p):
    p.line((3, 5), (3, 15), w=1.0)
    p.line((17, 5), (17, 15), w=1.0)
    p.arrow(3, 10, 17, 10, c="accent", both=True, size=2.8)


def i_line(p):
    p.line((3.5, 16.5), (16.5, 3.5))
    p.dot(3.5, 16.5, r=1.8, c="accent")
    p.dot(16.5, 3.5, r=1.8, c="accent")


def i_centreline(p):
    p.dashed(2.5, 17.5, 17.5, 2.5, c="accent", dot=True, dash=3)


def i_rectangle(p):
    p.rect(3, 5, 17, 15)
    p.dot(3, 5, r=1.7, c="accent")
    p.dot(17, 15, r=1.7, c="accent")


def i_rect_centre(p):
    p.rect(3, 5, 17, 15)
    p.dot(10, 10, r=1.7, c="accent")
    p.dot(17, 15, r=1.7, c="accent")


def i_rect_3pt(p):
    pts = [(3, 12), (11, 4), (17, 10), (9, 18)]
    p.poly(*pts)
    for x, y in pts[:3]:
        p.dot(x, y, r=1.7, c="accent")


def i_circle(p):
    p.circle(10, 10, 7)
    p.dot(10, 10, r=1.6, c="accent")
    p.line((10, 10), (15, 5), c="accent", w=1.0)


def i_circle_2pt(p):
    p.circle(10, 10, 7)
    p.dot(3, 10, r=1.7, c="accent")
    p.dot(17, 10, r=1.7, c="accent")


def i_circle_3pt(p):
    p.circle(10, 10, 7)
    for a in (100, 215, 330):
        p.dot(10 + 7 * math.cos(math.radians(a)), 10 - 7 * math.sin(math.radians(a)), r=1.7, c="accent")


def i_arc(p):
    p.arc(10, 14, 7.5, 0, 180)
    p.dot(2.5, 14, r=1.7, c="accent")
    p.dot(17.5, 14, r=1.7, c="accent")
    p.dot(10, 14, r=1.2, c="accent")


def i_slot(p):
    p.rect(2.5, 6, 17.5, 14, r=4)
    p.dot(6.5, 10, r=1.4, c="accent")
    p.dot(13.5, 10, r=1.4, c="accent")
    p.dashed(6.5, 10, 13.5, 10, c="accent", w=1.0)


def i_polygon(p):
    pts = [(10 + 7 * math.cos(math.radians(90 + 60 * k)), 10 - 7 * math.sin(math.radians(90 + 60 * k))) for k in range(6)]
    p.poly(*pts)
    p.dot(10, 10, r=1.4, c="accent")


def i_spline(p):
    pts = [(2.5 + 15 * t / 40, 10 + 5.5 * math.sin(t / 40 * 2 * math.pi + 0.4) * (1 - 0.3 * t / 40)) for t in range(41)]
    p.line(*pts)
    for t in (0, 13, 27, 40):
        p.dot(*pts[t], r=1.6, c="accent")


def i_point(p):
    p.line((10, 4), (10, 16), w=1.0)
    p.line((4, 10), (16, 10), w=1.0)
    p.dot(10, 10, r=2.4, c="accent")


def i_sk_fillet(p):
    p.line((3.5, 17), (3.5, 11))
    p.arc(11.5, 11, 8, 90, 180, c="accent")
    p.line((11.5, 3), (17, 3))


def i_sk_chamfer(p):
    p.line((3.5, 17), (3.5, 10))
    p.line((3.5, 10), (10.5, 3), c="accent")
    p.line((10.5, 3), (17, 3))


def i_trim(p):
    p.line((2.5, 10), (9, 10))
    p.dashed(9, 10, 17.5, 10, c="cut", w=1.3)
    p.line((12.5, 3), (12.5, 17))


def i_offset(p):
    p.arc(14, 16, 10, 90, 180)
    p.arc(14, 16, 6, 90, 180, c="accent")
    p.arrow(7.5, 9.5, 10, 12, c="accent", size=2.4, w=1.0)


def i_sk_mirror(p):
    p.dashed(10, 2, 10, 18, dot=True, w=1.0)
    p.line((8, 4), (3, 15), (8, 15), c="accent")
    p.line((12, 4), (17, 15), (12, 15))


def i_merge(p):
    p.line((3, 16), (9.5, 10.5))
    p.line((17, 16), (10.5, 10.5))
    p.dot(10, 10, r=2.3, c="accent")
    p.arrow(10, 2, 10, 6.5, c="accent", size=2.4, w=1.0)


def i_project(p):
    box3d(p, 6, 5, 7, 3)
    p.poly((2, 17.5), (5, 14.5), (18, 14.5), (15, 17.5), fill="accent")
    p.arrow(9.5, 12.5, 9.5, 16, c="accent", size=2.2, w=1.0)


def i_hdistance(p):
    p.line((3, 4), (3, 13), w=1.0)
    p.line((17, 4), (17, 13), w=1.0)
    p.arrow(3, 9, 17, 9, c="accent", both=True, size=2.8)
    p.line((3, 16.5), (17, 16.5))


def i_vdistance(p):
    p.line((4, 3), (13, 3), w=1.0)
    p.line((4, 17), (13, 17), w=1.0)
    p.arrow(9, 3, 9, 17, c="accent", both=True, size=2.8)
    p.line((16.5, 3), (16.5, 17))


def i_distance(p):
    p.line((3, 15), (15, 3))
    p.arrow(6.5, 17.5, 17.5, 6.5, c="accent", both=True, size=2.6)


def i_angle(p):
    p.line((17, 16), (3, 16), (14, 4))
    p.arc(3, 16, 8.5, 0, 47, c="accent")


def i_radius(p):
    p.arc(10, 10, 7, -60, 200)
    p.dot(10, 10, r=1.2)
    p.arrow(10, 10, 14.9, 5.1, c="accent", size=2.6)


def i_diameter(p):
    p.circle(10, 10, 7)
    p.arrow(5.05, 14.95, 14.95, 5.05, c="accent", both=True, size=2.6)


def i_construction(p):
    p.dashed(3.5, 16.5, 16.5, 3.5, c="accent", dash=2.4, gap=1.8)
    p.dot(3.5, 16.5, r=1.8)
    p.dot(16.5, 3.5, r=1.8)


def i_relations(p):
    p.line((4, 14), (12, 4))
    p.line((8, 16), (16, 6))
    p.line((14.5, 14), (14.5, 17.5), c="accent", w=1.3)
    p.line((12.5, 15.8), (16.5, 15.8), c="accent", w=1.3)


def i_mass(p):
    p.poly((5, 7), (15, 7), (17.5, 17), (2.5, 17), fill="accent")
    p.circle(10, 4.5, 2.2)


def i_rebuild(p):
    p.arc(10, 10, 6.5, 30, 160, c="accent")
    p.head(10 + 6.5 * math.cos(math.radians(150)), 10 - 6.5 * math.sin(math.radians(150)),
           10 + 6.5 * math.cos(math.radians(165)), 10 - 6.5 * math.sin(math.radians(165)), c="accent")
    p.arc(10, 10, 6.5, 210, 340, c="accent")
    p.head(10 + 6.5 * math.cos(math.radians(330)), 10 - 6.5 * math.sin(math.radians(330)),
           10 + 6.5 * math.cos(math.radians(345)), 10 - 6.5 * math.sin(math.radians(345)), c="accent")


def i_section(p):
    box3d(p, 3, 7, 9, 5)
    p.poly((7.5, 4.5), (10, 2), (10, 14), (7.5, 16.5), c="cut", fill="cut", alpha=110)


# One table of every icon the interface asks for: name -> drawing.
ICONS = {
    # workflow steps and their tiles
    "analysis": i_analysis, "geometry": i_geometry, "mesh": i_mesh, "material": i_material,
    "loads": i_loads, "solve": i_solve, "results": i_results, "stop": i_stop,
    # kinds of analysis
    "static": i_static, "modal": i_modal, "buckling": i_buckling, "thermal": i_thermal, "cfd": i_cfd,
    # panels, outline and dialogs
    "faces": i_faces, "quality": i_quality, "import": i_import, "export": i_export, "image": i_image,
    "ok": i_ok, "cancel": i_cancel,
    # main window and view bar
    "sidebar": i_sidebar, "sidebar_right": i_sidebar_right, "fold_left": i_fold_left,
    "fold_right": i_fold_right, "undo": i_undo, "redo": i_redo, "messages": i_messages,
    "settings": i_settings, "help": i_help,
    "fit": i_fit, "orient": i_orient, "display": i_display, "persp": i_persp,
    # design workspace: switch, features, reference geometry, tools
    "part": i_part, "drawing": i_drawing, "sketch": i_sketch, "plane": i_plane, "axis": i_axis,
    "extrude": i_extrude, "revolve": i_revolve, "sweep": i_sweep, "loft": i_loft,
    "extrude_cut": cut(i_extrude), "revolve_cut": cut(i_revolve), "sweep_cut": cut(i_sweep),
    "loft_cut": cut(i_loft), "hole": i_hole, "fillet": i_fillet, "chamfer": i_chamfer, "rib": i_rib,
    "shell": i_shell, "pattern_linear": i_pattern_linear, "pattern_circular": i_pattern_circular,
    "mirror": i_mirror, "mass": i_mass, "rebuild": i_rebuild,
    # drawing sheet
    "section": i_section, "detail": i_detail,
    # sketch editor tools and commands
    "select": i_select, "dimension": i_dimension, "line": i_line, "centreline": i_centreline,
    "rectangle": i_rectangle, "rect_centre": i_rect_centre, "rect_3pt": i_rect_3pt,
    "circle": i_circle, "circle_2pt": i_circle_2pt, "circle_3pt": i_circle_3pt, "arc": i_arc,
    "slot": i_slot, "polygon": i_polygon, "spline": i_spline, "point": i_point,
    "sk_fillet": i_sk_fillet, "sk_chamfer": i_sk_chamfer, "trim": i_trim, "offset": i_offset,
    "sk_mirror": i_sk_mirror, "merge": i_merge, "project": i_project,
    "construction": i_construction, "relations": i_relations,
    # sketch dimension tools
    "hdistance": i_hdistance, "vdistance": i_vdistance, "distance": i_distance, "angle": i_angle,
    "radius": i_radius, "diameter": i_diameter,
    # the sketch editor's dimension tool buttons, named by their keys
    "dim_h": i_hdistance, "dim_v": i_vdistance, "dim_a": i_distance, "dim_angle": i_angle,
    "dim_r": i_radius, "dim_d": i_diameter,
    # the welcome window's cards
    "examples": i_examples,
}


def render(draw, size, shade):
    pen = Pen(size, shade)
    draw(pen)
    return pen.image.resize((size, size), Image.LANCZOS)


LOGO_SHADES = {"": (31, 43, 55), "_dark": (255, 255, 255)}   # lettering on light and dark views
LOGO_RAINBOW = ((214, 69, 59), (232, 160, 48), (62, 168, 96), (48, 178, 196), (56, 116, 216), (138, 92, 206))
LOGO_FONTS = ("/usr/share/fonts/opentype/inter/Inter-SemiBold.otf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")


def logo(shade, height=96, name="Kelmora"):
    """The wide logo: a meshed quarter plate whose triangles run through the rainbow, and the
    name beside it, on a transparent ground; drawn at four times its size and reduced. With
    an empty name, the mark alone (the welcome window's mark_48.png and mark_96.png)."""
    from PIL import ImageFont

    k = SS * height / 24.0                      # design units: the mark is 24 high
    font = None
    for path in LOGO_FONTS:
        if os.path.exists(path):
            font = ImageFont.truetype(path, int(15 * k))
            break
    if font is None:
        font = ImageFont.load_default()
    text_w = ImageDraw.Draw(Image.new("RGBA", (1, 1))).textlength(name, font=font)
    w = int(30 * k + text_w + 2 * k) if name else int(24 * k)
    image = Image.new("RGBA", (w, int(24 * k)), (0, 0, 0, 0))
    d = ImageDraw.Draw(image, "RGBA")
    pts = [(2, 2), (11, 3), (2, 12), (12, 11), (19, 15), (2, 22), (12, 22), (21, 21)]
    tris = [(0, 1, 3), (0, 3, 2), (2, 3, 6), (2, 6, 5), (1, 4, 3), (3, 4, 6), (4, 7, 6)]
    P = [(x * k, y * k) for x, y in pts]
    for i, t in enumerate(tris[:6]):
        d.polygon([P[j] for j in t], fill=LOGO_RAINBOW[i] + (200,))
    d.polygon([P[j] for j in tris[6]], fill=LOGO_RAINBOW[5] + (140,))
    ink = LOGO_SHADES[shade] + (255,)
    for t in tris:
        d.line([P[t[0]], P[t[1]], P[t[2]], P[t[0]]], fill=(255, 255, 255, 235), width=max(1, int(0.9 * k)))
    for x, y in P:
        r = 1.1 * k
        d.ellipse((x - r, y - r, x + r, y + r), fill=(250, 196, 62, 255))
    if name:
        d.text((28 * k, 12 * k), name, font=font, fill=ink, anchor="lm")
    return image.resize((w // SS, height), Image.LANCZOS)


def splash_art(w=600, h=400):
    """The loading screen's background: the navy ground with a faint mesh of triangles fading
    in from the right, in the rainbow of the logo."""
    image = Image.new("RGB", (w, h), (0x23, 0x28, 0x4C))
    d = ImageDraw.Draw(image, "RGBA")
    step = 50
    for j in range(-1, h // step + 2):
        for i in range(w // (2 * step), w // step + 2):
            x, y = i * step + (step // 2 if j % 2 else 0), j * step
            a = int(40 * max(0.0, (x - w / 2) / (w / 2)))
            c = LOGO_RAINBOW[(i + j) % len(LOGO_RAINBOW)]
            d.polygon([(x, y), (x + step, y), (x + step // 2, y + step)], fill=c + (a,))
            d.line([(x, y), (x + step, y), (x + step // 2, y + step), (x, y)], fill=(255, 255, 255, a // 2))
    return image


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name, draw in ICONS.items():
        for size, size_suffix in SIZES:
            for shade in SHADES:
                render(draw, size, shade).save(os.path.join(out, name + size_suffix + shade + ".png"), optimize=True)
    for shade in LOGO_SHADES:
        logo(shade).save(os.path.join(out, "logo_wide_clear" + shade + ".png"), optimize=True)
    for height in (48, 96):
        logo("", height, name="").save(os.path.join(out, "mark_%d.png" % height), optimize=True)
    splash_art().save(os.path.join(out, "splash.png"), optimize=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
