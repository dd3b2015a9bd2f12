"""Support of the OpenGL tests: a recording stand-in for PyOpenGL's GL module, a window
holding one shared surface, and the scene of a gmsh-meshed part."""
import types

import numpy as np

from kelmora.gui import gpusurface as G


class RecordingGL:
    """Answers GL_* constants with their names and records every gl* call in order."""

    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        if name.startswith("GL_"):
            return name
        if not name.startswith("gl"):
            raise AttributeError(name)

        def call(*args):
            self.calls.append((name,) + args)
            if name == "glGenLists":
                return 7
            if name == "glGenTextures":
                return np.uint32(5)
            return None
        return call

    def names(self):
        return [c[0] for c in self.calls]

    def of(self, name):
        return [c[1:] for c in self.calls if c[0] == name]


def fake_surface(scene=None, size=(800, 400), camera=None):
    """Any object with what the view geometry and the passes read of a surface."""
    from kelmora.gui.camera import Camera

    s = types.SimpleNamespace(camera=camera or Camera(), scene=scene or G.Scene(), centre=np.zeros(3), half=0.06,
                              persp=False, redraws=0, overlay2d=None, _lists={}, _dirty={}, _tex={}, _tex_key={})
    s.size_px = lambda: size

    def redraw():
        s.redraws += 1
    s.redraw = redraw
    for name in ("_compile", "_texture", "_cmap_texture", "_letter"):
        setattr(s, name, getattr(G.GpuSurface, name).__get__(s))
    return s


def part_scene(size=0.004):
    """A plate with a hole meshed by gmsh: shaded faces, its edges as strips, and a plane."""
    from kelmora import drawing
    from kelmora.geometry import Geometry
    from kelmora.gui.viewer import EDGE_COLOUR, SOLID_COLOUR

    g = Geometry(3)
    plate = g.box(0, 0, 0, 0.06, 0.04, 0.01)
    hole = g.cylinder((0.03, 0.02, -0.01), (0, 0, 0.03), 0.008)
    g.cut(plate, hole)
    mm = drawing.model_mesh(g, size)
    nodes = np.asarray(mm.nodes, float)
    tris = nodes[np.asarray(mm.triangles())]
    n = np.cross(tris[:, 1] - tris[:, 0], tris[:, 2] - tris[:, 0])
    sc = G.Scene()
    sc.tris = tris
    sc.normals = np.repeat(n[:, None, :], 3, axis=1)
    sc.colours = np.tile(SOLID_COLOUR, (len(tris), 1))
    strips = [nodes[np.asarray(p)] for polys in mm.curves.values() for p in polys]
    edge = [int(EDGE_COLOUR[i:i + 2], 16) / 255 for i in (1, 3, 5)]
    sc.lines = [{"name": "edges", "segs": G.polyline_segments(strips), "strips": strips, "colour": edge,
                 "width": 1.5}]
    sc.planes = [{"corners": np.array([[-0.01, 0.02, -0.01], [0.07, 0.02, -0.01], [0.07, 0.02, 0.02],
                                       [-0.01, 0.02, 0.02]]), "colour": (0.2, 0.45, 0.85), "alpha": 0.15,
                  "name": "XZ"}]
    sc.refresh_bounds()
    return sc
