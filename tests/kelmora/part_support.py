"""Feature records and sketches of small parts for the tests of building geometries."""

from kelmora import constraints, partfile, sketch


def feat(kind, name=None, op="add", **params):
    return {"name": name or kind, "kind": kind, "op": op, "params": params}


def rect(x0, y0, x1, y1, plane="XY", offset=0.0):
    """A sketch holding one rectangle."""
    return {"plane": plane, "offset": offset,
            "entities": [{"type": "rectangle", "x": x0, "y": y0, "w": x1 - x0, "h": y1 - y0}]}


def circle(xc, yc, r, plane="XY", offset=0.0):
    return {"plane": plane, "offset": offset, "entities": [{"type": "circle", "xc": xc, "yc": yc, "r": r}]}


def with_circle(sk, xc, yc, r):
    """The sketch with a circle added (a hole in a rectangle)."""
    sk["entities"].append({"type": "circle", "xc": xc, "yc": yc, "r": r})
    return sk


def chain(points, plane="XY", offset=0.0, closed=False):
    """A sketch of straight lines through the points."""
    sk = sketch.new(plane, offset)
    ids = [sketch.add_point(sk, x, y) for x, y in points]
    pairs = list(zip(ids, ids[1:] + ids[:1])) if closed else list(zip(ids, ids[1:]))
    for a, b in pairs:
        sketch.add_line(sk, a, b)
    return sk


def points(pts, plane="XY", offset=0.0, construction=()):
    """A sketch of hole points (and construction points)."""
    sk = sketch.new(plane, offset)
    for x, y in pts:
        sketch.add_point(sk, x, y)
    for x, y in construction:
        sketch.add_point(sk, x, y, construction=True)
    return sk


def extrude(name, sk, depth=None, op="add", **params):
    if depth is not None:
        params["depth"] = depth
    return feat("extrude", name, op, sketch=sk, **params)


def block(name="Block", x=0.0, y=0.0, z=0.0, dx=0.1, dy=0.06, dz=0.03, op="add"):
    return feat("box", name, op, x=x, y=y, z=z, dx=dx, dy=dy, dz=dz)


def part_file(dim, *features, **entries):
    g = partfile.empty(dim)
    g["features"] = list(features)
    g.update(entries)
    return g


def rounded_rectangle(s, x=0.01, w=0.04, h=0.03, r=0.005):
    """A fully defined rounded rectangle right of a vertical centreline through the origin;
    returns the ids of its lines and arcs and the centreline's."""
    _, lines = sketch.rectangle(s, x, 0.0, w, h)
    ids = [e["id"] for e in s["entities"] if e["type"] == "point"][:4]
    arcs = [sketch.corner_fillet(s, p, r) for p in ids]
    ent = {e["id"]: e for e in s["entities"]}
    sketch.dimension(s, "hdistance", ["O", ent[lines[3]]["p1"]])
    sketch.dimension(s, "vdistance", ["O", ent[lines[0]]["p1"]])
    sketch.dimension(s, "distance", [lines[0], lines[2]])
    sketch.dimension(s, "distance", [lines[1], lines[3]])
    a, b = sketch.add_point(s, 0.0, -0.01), sketch.add_point(s, 0.0, 0.04)
    axis = sketch.add_line(s, a, b, True)
    sketch.relate(s, "vertical", [axis])
    sketch.relate(s, "coincident", ["O", axis])
    sketch.dimension(s, "vdistance", ["O", a])
    sketch.dimension(s, "vdistance", ["O", b])
    assert constraints.solve(s)["status"] == "fully defined"
    return lines + arcs, axis


def top_rounded_plate(width):
    """An 80 x 50 mm plate with R20 top corners, solved at the given width (metres)."""
    s = sketch.new()
    _, lines = sketch.rectangle(s, 0, 0, 0.08, 0.05)
    for corner in ("P3", "P4"):
        sketch.corner_fillet(s, corner, 0.02)
    sketch.dimension(s, "hdistance", ["O", "P1"])
    sketch.dimension(s, "vdistance", ["O", "P1"])
    sketch.dimension(s, "distance", [lines[1], lines[3]], width)
    sketch.dimension(s, "distance", [lines[0], lines[2]])
    assert constraints.solve(s)["status"] == "fully defined"
    return s


# ---- a flanged bracket with a filleted boss, modelled from sketches -----------------------

BRACKET_HOLES = [(-0.045, -0.025), (0.045, -0.025), (0.045, 0.025), (-0.045, 0.025)]


def _sketched(offset, *entities):
    return {"plane": "XY", "offset": offset, "entities": list(entities)}


def _points(offset, pts):
    s = sketch.new("XY", offset)
    for x, y in pts:
        sketch.add_point(s, x, y)
    return s


def _hole(name, s, kind, size):
    return feat("hole", name, "cut", sketch=s, type=kind, size=size, fit="normal", end="through", depth=0.01,
                reverse=False)


def filleted_bracket():
    """A 120 x 80 x 10 mm plate with R20 corners, a 30 mm boss 20 mm high rounded R2 at its
    foot, a counterbored M8 hole through the boss and four M6 holes."""
    def extrude(name, s, depth):
        return feat("extrude", name, "add", sketch=s, depth=depth, mode="blind", reverse=False)
    plate = {"type": "rectangle", "x": -0.06, "y": -0.04, "w": 0.12, "h": 0.08, "radius": 0.02}
    return part_file(3, extrude("Plate", _sketched(0.0, plate), 0.01),
                extrude("Boss", _sketched(0.01, {"type": "circle", "xc": 0, "yc": 0, "r": 0.015}), 0.02),
                feat("fillet", "Round", "modify", edges=[[-0.0152, -0.0152, 0.0098, 0.0152, 0.0152, 0.0102]],
                     radius=0.002),
                _hole("Bore", _points(0.03, [(0, 0)]), "cbore", "M8"),
                _hole("Holes", _points(0.01, BRACKET_HOLES), "simple", "M6"))


# ---- a machined bracket and a turned fitting, both drawn upward from the Top plane ---------

def _extrude(name, s, depth, op="add"):
    return feat("extrude", name, op, sketch=s, depth=depth, mode="blind", reverse=(op == "cut"))


def machined_bracket():
    """A 120 x 60 x 20 mm block with a 70 x 44 pocket 8 deep; inside it a 34 mm boss back up to
    the top with a 1 mm chamfer round its top and an R2 fillet at its foot; a counterbored M8
    hole through the boss and two M6 holes 100 mm apart (a hole and a linear pattern)."""
    plate = {"type": "rectangle", "x": 0, "y": 0, "w": 0.12, "h": 0.06}
    pocket = {"type": "rectangle", "x": 0.025, "y": 0.008, "w": 0.07, "h": 0.044}
    boss = {"type": "circle", "xc": 0.06, "yc": 0.03, "r": 0.017}
    return part_file(3, _extrude("Plate", _sketched(0.0, plate), 0.02),
                _extrude("Pocket", _sketched(0.02, pocket), 0.008, op="cut"),
                _extrude("Boss", _sketched(0.012, boss), 0.008),
                feat("chamfer", "Chamfer", "modify", edges=[[0.042, 0.012, 0.0195, 0.078, 0.048, 0.0205]],
                     distance=0.001),
                feat("fillet", "Round", "modify", edges=[[0.042, 0.012, 0.0115, 0.078, 0.048, 0.0125]], radius=0.002),
                _hole("Bore", _points(0.02, [(0.06, 0.03)]), "cbore", "M8"),
                _hole("Drill", _points(0.02, [(0.01, 0.03)]), "simple", "M6"),
                feat("pattern_linear", "Row", "pattern", source="Drill", dx=1, dy=0, dz=0, count=2, spacing=0.1))


def flanged_fitting():
    """A flange of 100 mm by 12 with four 11 mm holes (M10) on a 76 mm circle, a pipe of 50 mm up
    to 70 mm, bored 36 mm right through."""
    def disc(offset, r):
        return _sketched(offset, {"type": "circle", "xc": 0, "yc": 0, "r": r})
    bolts = [(0.038, 0), (0, 0.038), (-0.038, 0), (0, -0.038)]
    return part_file(3, _extrude("Flange", disc(0.0, 0.05), 0.012), _extrude("Pipe", disc(0.012, 0.025), 0.058),
                feat("extrude", "Bore", "cut", sketch=disc(0.07, 0.018), mode="through", reverse=True),
                _hole("Bolts", _points(0.012, bolts), "simple", "M10"))
