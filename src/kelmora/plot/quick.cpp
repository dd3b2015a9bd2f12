// The small quick-look pictures for scripts: thinned arrow plots, the residual history of
// a steady flow solution, and showing the open figures.
#include "plot.hpp"

namespace kx::plot::bind {

namespace {

// a[rows, j] for a NumPy array a and a slice or index `rows`.
Obj at(const Obj& a, const Obj& rows, int j) { return a.item(tuple({rows, integer(j)})); }

// Gives slice(None, None, step): every(3) picks rows 0, 3, 6 and so on, and every(1) a whole
// column.
Obj every(long long step) { return builtin("slice")(none(), none(), step); }

}  // namespace

void define_quick(Module& m) {
  m.def("vectors", "points, vecs, ax=None, max_arrows: int = 1500, color='k', save: Optional[str] = None",
        [](Args& a) {
          Obj pyplot = plt();
          Obj np = import("numpy");
          // Converting to float arrays lets a script pass plain nested lists, which the [rows, j]
          // indexing in at() would not accept.
          Obj p = np.attr("asarray")(a["points"], "dtype"_a = builtin("float"));
          Obj v = np.attr("asarray")(a["vecs"], "dtype"_a = builtin("float"));
          Obj ax = a["ax"];
          // subplots returns a (figure, axes) pair, so [1] takes the axes.
          if (ax.is_none()) ax = pyplot.attr("subplots")("figsize"_a = tuple({integer(7), integer(5)}))[1];
          // One step, found from the number of points, thins both arrays, so each arrow stays with
          // its own point. Only columns 0 and 1 are drawn; a third coordinate is ignored.
          const long long step = thinning_step(p.len(), a["max_arrows"].as<long long>());
          Obj rows = every(step);
          ax.attr("quiver")(at(p, rows, 0), at(p, rows, 1), at(v, rows, 0), at(v, rows, 1), "color"_a = a["color"],
                            "angles"_a = "xy", "width"_a = 0.002);
          ax.attr("set_aspect")("equal");
          save_figure(ax, a["save"]);
          return ax;
        });

  m.def("history", "flow, ax=None, save: Optional[str] = None", [](Args& a) {
    Obj pyplot = plt();
    Obj np = import("numpy");
    Obj flow = a["flow"];
    // An object without a history attribute is taken as the table itself. Its columns are
    // iteration, continuity, momentum and energy, so at least four are needed.
    Obj h = flow.hasattr("history") ? flow.attr("history") : np.attr("asarray")(flow);
    Obj ax = a["ax"];
    if (ax.is_none()) ax = pyplot.attr("subplots")("figsize"_a = tuple({floating(6.5), integer(4)}))[1];
    Obj all = every(1);
    Obj it = at(h, all, 0);
    ax.attr("semilogy")(it, at(h, all, 1), "label"_a = "continuity");
    ax.attr("semilogy")(it, at(h, all, 2), "label"_a = "momentum");
    Obj energy = at(h, all, 3);
    // A logarithmic axis cannot show zeros, so an energy column with no positive value gets
    // neither a curve nor a legend entry.
    if (np.attr("any")(np.attr("greater")(energy, 0)).truthy()) ax.attr("semilogy")(it, energy, "label"_a = "energy");
    ax.attr("set_xlabel")("iteration");
    ax.attr("set_ylabel")("normalised residual");
    ax.attr("grid")(true, "which"_a = "both", "alpha"_a = 0.3);
    ax.attr("legend")();
    save_figure(ax, a["save"]);
    return ax;
  }, "Residual history of a steady Flow solution (log scale).");

  m.def("show", "", [](Args&) -> Obj {
    plt().attr("show")();
    return none();
  }, "plt.show()");
}

}  // namespace kx::plot::bind
