"""Sketches of K independent rectangles, as the benchmark feeds both solvers."""

import math

WIDTH, HEIGHT, PITCH = 0.03, 0.02, 0.05


def corners(i):
    """Target corner (x, y) of rectangle i, and the jittered start of its four corners."""
    x, y = (i % 50) * PITCH, (i // 50) * PITCH
    start = []
    for k, (dx, dy) in enumerate(((0, 0), (WIDTH, 0), (WIDTH, HEIGHT), (0, HEIGHT))):
        jx = 0.002 * math.sin(1.7 * i + 2.3 * k)
        jy = 0.002 * math.cos(1.3 * i + 3.1 * k)
        start.append((x + dx + jx, y + dy + jy))
    return (x, y), start


def rectangles(k, variant="full"):
    """variant: "full" (fully defined), "under" (no position) or "over" (a repeated relation)."""
    ents, rels, dims = [], [], []
    for i in range(k):
        (x, y), start = corners(i)
        p = f"r{i}_"
        ids = [p + n for n in "abcd"]
        for pid, (px, py) in zip(ids, start):
            ents.append({"id": pid, "type": "point", "x": px, "y": py})
        lines = [p + f"l{j}" for j in range(1, 5)]
        for j, lid in enumerate(lines):
            ents.append({"id": lid, "type": "line", "p1": ids[j], "p2": ids[(j + 1) % 4]})
        rels += [{"type": "horizontal", "items": [lines[0]]}, {"type": "vertical", "items": [lines[1]]},
                 {"type": "horizontal", "items": [lines[2]]}, {"type": "vertical", "items": [lines[3]]}]
        if variant == "over":
            rels.append({"type": "horizontal", "items": [lines[0]]})
        dims += [{"type": "hdistance", "items": [lines[0]], "value": WIDTH},
                 {"type": "vdistance", "items": [lines[1]], "value": HEIGHT}]
        if variant != "under":
            dims += [{"type": "hdistance", "items": ["O", ids[0]], "value": x},
                     {"type": "vdistance", "items": ["O", ids[0]], "value": y}]
    return {"entities": ents, "relations": rels, "dims": dims}
