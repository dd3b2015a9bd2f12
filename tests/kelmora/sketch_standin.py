"""A small stand-in for the sketch model's placing and outline functions, used by the
partfile tests when kelmora.sketch is not built: legacy rectangles and polygons (closed),
point entities and lines between them (open)."""

import numpy as np

NORMAL = {"XY": (0.0, 0.0, 1.0), "YZ": (1.0, 0.0, 0.0), "XZ": (0.0, 1.0, 0.0)}


def new(plane="XY", offset=0.0):
    return {"plane": plane, "offset": float(offset), "entities": []}


def _offset(sk):
    return float(sk.get("offset") or 0.0)


def frame(sk):
    fr = sk.get("frame")
    if fr:
        u = np.asarray(fr["u"], float)
        u = u / np.linalg.norm(u)
        v = np.asarray(fr["v"], float)
        v = v - u * (v @ u)
        v = v / np.linalg.norm(v)
        n = np.cross(u, v)
        if fr.get("n") is not None and np.dot(fr["n"], n) < 0:
            n = -n
        return np.asarray(fr["origin"], float) + _offset(sk) * n, u, v, n
    o, a, b = to_model(sk, [[0, 0], [1, 0], [0, 1]])
    return o, a - o, b - o, np.array(NORMAL[sk.get("plane", "XY")])


def normal(sk):
    if sk.get("frame"):
        return frame(sk)[3]
    return np.array(NORMAL[sk.get("plane", "XY")], float)


def to_model(sk, uv):
    uv = np.atleast_2d(np.asarray(uv, float))
    u, v = uv[:, 0], uv[:, 1]
    if sk.get("frame"):
        o, eu, ev, _ = frame(sk)
        return o + np.outer(u, eu) + np.outer(v, ev)
    plane, d = sk.get("plane", "XY"), np.full(len(u), _offset(sk))
    if plane == "XY":
        return np.column_stack([u, v, d])
    if plane == "YZ":
        return np.column_stack([d, u, v])
    if plane == "XZ":
        return np.column_stack([u, d, v])
    raise ValueError(f"unknown sketch plane '{plane}' (use XY, YZ or XZ)")


def outlines(sk, open_too=False):
    ents = sk.get("entities") or []
    pts = {e["id"]: (float(e["x"]), float(e["y"])) for e in ents if e.get("type") == "point" and "id" in e}
    out = []
    for e in ents:
        if e.get("type") == "rectangle":
            x, y, w, h = (float(e[k]) for k in ("x", "y", "w", "h"))
            out.append(np.array([[x, y], [x + w, y], [x + w, y + h], [x, y + h]]))
        elif e.get("type") == "polygon":
            out.append(np.asarray(e["points"], float))
        elif e.get("type") == "line" and open_too:
            out.append(np.array([pts[e["p1"]], pts[e["p2"]]]))
    if not out:
        raise ValueError("the sketch is empty")
    return out


def bbox(sk):
    P = np.vstack([to_model(sk, o) for o in outlines(sk, open_too=True)])
    return P.min(axis=0), P.max(axis=0)
