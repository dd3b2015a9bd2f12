"""Connected sketches: a staircase profile of N lines, every line joined to the next at a
shared point, every line horizontal or vertical with its length dimensioned."""

import math

STEP = 0.01


def staircase(n, variant="full"):
    """variant: "full" (the first point placed from the origin), "under" (not placed: it
    can still move as a whole), "over" (placed, and one relation repeated every 50 lines) or
    "perp" (nonlinear equations: every line perpendicular to the one before it and its
    length a point-to-point distance; only the first line horizontal) or "loose" (as
    "perp" with only every third length given: a third of the lines free to stretch)."""
    ents, rels, dims = [], [], []
    x = y = 0.0
    for i in range(n + 1):
        jx = 0.001 * math.sin(1.7 * i)
        jy = 0.001 * math.cos(1.3 * i)
        ents.append({"id": f"p{i}", "type": "point", "x": x + jx, "y": y + jy})
        if i % 2 == 0:
            x += STEP
        else:
            y += STEP
    for i in range(n):
        ents.append({"id": f"l{i}", "type": "line", "p1": f"p{i}", "p2": f"p{i + 1}"})
        kind = "horizontal" if i % 2 == 0 else "vertical"
        if variant in ("perp", "loose"):
            rels.append({"type": "perpendicular", "items": [f"l{i - 1}", f"l{i}"]} if i else
                        {"type": "horizontal", "items": ["l0"]})
            if variant == "perp" or i % 3 == 0:
                dims.append({"type": "distance", "items": [f"p{i}", f"p{i + 1}"], "value": STEP})
            continue
        rels.append({"type": kind, "items": [f"l{i}"]})
        if variant == "over" and i % 50 == 25:
            rels.append({"type": kind, "items": [f"l{i}"]})
        dims.append({"type": "hdistance" if i % 2 == 0 else "vdistance", "items": [f"l{i}"], "value": STEP})
    if variant != "under":
        dims += [{"type": "hdistance", "items": ["O", "p0"], "value": 0.0},
                 {"type": "vdistance", "items": ["O", "p0"], "value": 0.0}]
    return {"entities": ents, "relations": rels, "dims": dims}
