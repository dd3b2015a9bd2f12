// Streamlines and moving particles of a 2D vector field (a flow's velocity): the field is
// averaged to the nodes when given per cell and interpolated linearly over the mesh's
// triangles.
#include <algorithm>
#include <cmath>

#include "arrays.hpp"

namespace kx::viewer {

namespace {

Obj functools_partial() { return import("functools").attr("partial"); }

}  // namespace

void add_particle_functions(Module& m) {
  // Rejection sampling: points are drawn over the whole box from lo to hi, and those outside the
  // mesh or in its holes are dropped. A mesh that fills little of its box may still fall short
  // after 20 rounds, so callers must take the count from the result and not from k.
  m.def("_seed_particles", "finder, lo, hi, rng, k", [](Args& a) -> Obj {
    const long long k = a["k"].as<long long>();
    Obj finder = a["finder"], rng = a["rng"], lo = a["lo"], span = sub(a["hi"], a["lo"]);
    // Starting with zero rows of two columns lets the first vstack work and keeps the result two
    // columns wide even when no point ever hits the mesh.
    Obj out = np().attr("empty")(tuple({integer(0), integer(2)}));
    for (int round = 0; round < 20; ++round) {
      // Four candidates are drawn for each wanted point, 1600 for k = 400; the floor of 16 gives a
      // very small k a fair chance in each round.
      const long long mm = std::max(16LL, 4 * k);
      Obj cand = add(lo, mul(rng.attr("random")(tuple({integer(mm), integer(2)})), span));
      // A Matplotlib triangle finder gives -1 for a point in no triangle, so an index of 0 or more
      // means inside.
      Obj inside = np().attr("greater_equal")(finder(column(cand, 0), column(cand, 1)), 0);
      out = np().attr("vstack")(list({out, cand[inside]}));
      if (out.len() >= k) break;
    }
    // The last batch usually overshoots, and the slice cuts it to k; with fewer points than k it
    // returns them all.
    return out[builtin("slice")(integer(k))];
  }, "Up to k random points inside the mesh, drawn in batches from the particles' generator.");

  // The first three arguments are bound in advance by _start_particles, and the canvas passes the
  // draw event as the fourth.
  m.def("_grab_particles", "viewer, sc, state, event=None", [](Args& a) -> Obj {
    Obj viewer = a["viewer"], state = a["state"];
    // The test is for identity, so a hook left connected after another animation took over, or
    // after the state was removed, does nothing.
    if (!viewer.attr("_particles").is(state)) return none();
    Obj canvas = viewer.attr("canvas"), fig = viewer.attr("fig");
    // The backdrop must be copied before the particles are painted, or their present positions
    // would stay in every frame restored from it.
    state.set_item("bg", canvas.attr("copy_from_bbox")(fig.attr("bbox")));
    viewer.attr("ax").attr("draw_artist")(a["sc"]);
    return none();
  }, "The draw hook of a particles animation: saves the backdrop and paints the particles.");
}

void add_streamlines(Class& c) {
  c.def("_interpolators", "self, mesh, vectors", [](Args& a) -> Obj {
    Obj mesh = a["mesh"], vec = farr(a["vectors"]["vectors"]), mod = a.module();
    // The row count alone decides: n_nodes rows are read as nodal values, and any other count goes
    // through nodal_from_cells. Only columns 0 and 1 are read below.
    Obj field = vec.len() == mesh.attr("n_nodes").as<long long>() ? vec
                                                                  : mod.attr("nodal_from_cells")(mesh, first_columns(vec, 2));
    Obj plain = mod.attr("triangulation")(mesh, mesh.attr("nodes"));
    // Both components and the particles find triangles through the kernel's grid.
    Obj tri = mod.attr("_GridTriangulation")(plain.attr("x"), plain.attr("y"), plain.attr("triangles"));
    Obj lin = import("matplotlib.tri").attr("LinearTriInterpolator");
    // Callers rely on this order: 0 is the triangulation, 1 the x component and 2 the y component.
    // Outside the triangles the interpolators return masked values.
    return tuple({tri, lin(tri, column(field, 0)), lin(tri, column(field, 1))});
  }, "The mesh's triangulation and linear interpolators of the x and y components.");

  c.def("_streamlines", "self, mesh, vectors, cm", [](Args& a) -> Obj {
    Obj self = a.self(), mesh = a["mesh"];
    Obj ip = self.attr("_interpolators")(mesh, a["vectors"]);
    Obj xy = first_columns(farr(mesh.attr("nodes")), 2);
    Obj lo = xy.attr("min")("axis"_a = 0), hi = xy.attr("max")("axis"_a = 0);
    const double lx = to_float(lo[0]), ly = to_float(lo[1]);
    // The tiny floor keeps the divisions below defined when the nodes have no extent in a
    // direction.
    const double sx = std::max(to_float(hi[0]) - lx, 1e-300), sy = std::max(to_float(hi[1]) - ly, 1e-300);
    // The longer side gets 160 samples and the other a share by its length, at least 20. A 4 x 1
    // mesh gives 160 x 40; a 20 x 1 mesh would give 8 and gets 20. The division is always by the
    // longer side.
    const long long nx = sx >= sy ? 160 : std::max(20LL, static_cast<long long>(160 * sx / sy));
    const long long ny = sy > sx ? 160 : std::max(20LL, static_cast<long long>(160 * sy / sx));
    Obj g = np().attr("meshgrid")(np().attr("linspace")(lo[0], hi[0], nx), np().attr("linspace")(lo[1], hi[1], ny));
    Obj X = g[0], Y = g[1];
    Obj U = ip[1](X, Y), V = ip[2](X, Y);
    Obj ma = np().attr("ma");
    Obj speed = ma.attr("sqrt")(add(mul(U, U), mul(V, V)));
    const double nan = NAN;
    // Points masked by the interpolators become NaN, which streamplot treats as no data, so lines
    // end at the mesh's edge.
    self.attr("ax").attr("streamplot")(X, Y, U.attr("filled")(nan), V.attr("filled")(nan),
                                       "color"_a = speed.attr("filled")(nan), "cmap"_a = a["cm"], "density"_a = 1.6,
                                       "linewidth"_a = 1.0, "arrowsize"_a = 0.8, "zorder"_a = 5);
    return none();
  }, "Stream lines of the field coloured by speed; none run outside the mesh or through holes.");

  c.def("_start_particles", "self, mesh, vectors, cm", [](Args& a) -> Obj {
    Obj self = a.self(), mesh = a["mesh"], mod = a.module();
    Obj ip = self.attr("_interpolators")(mesh, a["vectors"]);
    Obj finder = ip[0].attr("get_trifinder")();
    Obj xy = first_columns(farr(mesh.attr("nodes")), 2);
    Obj lo = xy.attr("min")("axis"_a = 0), hi = xy.attr("max")("axis"_a = 0);
    // The fixed seed gives the same starting particles each time for the same mesh and count. The
    // generator is then shared through the seed partial, so later draws continue its sequence.
    Obj rng = np().attr("random").attr("default_rng")(1);
    const long long n = builtin("int")(get(self.attr("view"), "particles", integer(400))).as<long long>();
    Obj seed = functools_partial()(mod.attr("_seed_particles"), finder, lo, hi, rng);
    Obj pts = seed(n);
    Obj vec = first_columns(farr(a["vectors"]["vectors"]), 2);
    double V = vec.len() ? to_float(np().attr("linalg").attr("norm")(vec, "axis"_a = 1).attr("max")()) : 0.0;
    const double S = std::max(to_float(hi[0]) - to_float(lo[0]), to_float(hi[1]) - to_float(lo[1]));
    // An empty or motionless field gives 0 here; the floor keeps the colour range and the division
    // for dt valid.
    V = std::max(V, 1e-300);
    // Random ages from 0 to 119 keep the particles from all growing old at the same moment.
    Obj age = rng.attr("integers")(0, 120, "size"_a = pts.len()).attr("astype")("int64");
    Obj sc = self.attr("ax").attr("scatter")(column(pts, 0), column(pts, 1), "s"_a = 10,
                                             "c"_a = np().attr("zeros")(pts.len()), "cmap"_a = a["cm"], "vmin"_a = 0,
                                             "vmax"_a = V, "zorder"_a = 6, "linewidths"_a = 0.3,
                                             "edgecolors"_a = self.attr("ink")());
    // An animated artist is left out of ordinary canvas draws, so the backdrop saved by the hook
    // holds no particles.
    sc.attr("set_animated")(true_());
    Obj st = dict();
    st.set_item("pts", pts);
    st.set_item("age", age);
    st.set_item("sc", sc);
    st.set_item("iu", ip[1]);
    st.set_item("iv", ip[2]);
    st.set_item("finder", finder);
    st.set_item("seed", seed);
    // A speed of V covers 0.6 % of the longer side in one dt. With S = 10 and V = 2, dt is 0.03
    // and the distance 0.06.
    st.set_item("dt", floating(S * 0.006 / V));
    st.set_item("job", none());
    st.set_item("running", true_());
    st.set_item("bg", none());
    st.set_item("cid", none());
    Obj grab = functools_partial()(mod.attr("_grab_particles"), self, sc, st);
    Obj canvas = self.attr("canvas");
    st.set_item("cid", canvas.attr("mpl_connect")("draw_event", grab));
    // The state is set on the viewer before the draw, since the hook ignores any state that is not
    // the viewer's current one.
    self.setattr("_particles", st);
    canvas.attr("draw")();
    self.attr("_tick")();
    return none();
  }, "Seeds the moving particles over the finished picture and starts their animation.");
}

}  // namespace kx::viewer
