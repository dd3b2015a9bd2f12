// The plotting frame shared by every picture: Matplotlib reached on demand, new axes sized
// to the data, finishing and saving, the colour scale and the displaced node positions.
// Nothing here keeps state between calls.
#include <cmath>

#include "kx_hook.hpp"
#include "plot.hpp"

namespace kx::plot::bind {

namespace {

const char* kNoMatplotlib = "plotting needs matplotlib: pip install matplotlib";

constexpr const char* N_(const char* text) { return text; }  // marks a text for translation

// A text of the picture in the desktop program's language (its translator, handed in by
// set_translator); English where the package is used without its interface.
Obj translated(const char* text) {
  // The hook is looked up on each call, so a translator set later applies to the next picture.
  Obj fn = hooked(import("kelmora.plot"), "_TRANSLATOR");
  return fn.is_none() ? str(text) : fn(text);
}

std::pair<double, double> pair_of(const Obj& extent) {
  return {to_float(extent[0]), to_float(extent[1])};
}

}  // namespace

// Only an import failure is reworded into the install hint, with the first error kept as its
// cause; any other error from loading pyplot passes through unchanged.
Obj plt() {
  try {
    return import("matplotlib.pyplot");
  } catch (const error_already_set&) {
    Obj cause = take_error_if(PyExc_ImportError);
    if (cause.is_null()) throw;
    Obj err = builtin("ImportError")(kNoMatplotlib);
    err.setattr("__cause__", cause);
    throw Exception(Obj::borrow(PyExc_ImportError), err);
  }
}

// With a null name the module itself is returned.
Obj mpl(const char* module, const char* name) { return name ? import(module).attr(name) : import(module); }

// plt() runs even when axes are handed in, so the install hint does not depend on the arguments.
// Given axes are returned untouched, and extent affects new 2D axes only.
Obj axes(const Obj& ax, const Obj& dim, std::optional<std::pair<double, double>> extent) {
  Obj pyplot = plt();
  if (!ax.is_none()) return ax;
  if (dim == integer(3)) {
    Obj fig = pyplot.attr("figure")("figsize"_a = tuple({integer(8), integer(6)}));
    return fig.attr("add_subplot")("projection"_a = "3d");
  }
  auto [w, h] = figure_size(extent.has_value(), extent ? extent->first : 0.0, extent ? extent->second : 0.0);
  // subplots returns the figure and the axes; the figure stays reachable through the axes.
  return pyplot.attr("subplots")("figsize"_a = tuple({floating(w), floating(h)}))[1];
}

void save_figure(const Obj& ax, const Obj& save) {
  // None and an empty path both mean that nothing is saved.
  if (save.truthy()) save_picture(ax.attr("figure"), save, 150, str("tight"), none());
}

void save_picture(const Obj& fig, const Obj& path, double dpi, const Obj& bbox_inches, const Obj& facecolor) {
  // The format comes from the extension in lower case without its dot: "Plot.SVG" gives "svg". A
  // path without an extension passes None, which leaves the choice to Matplotlib.
  std::string ext = import("os").attr("path").attr("splitext")(str(fspath(path)))[1].attr("lower")().as<std::string>();
  if (!ext.empty()) ext = ext.substr(1);
  // Texts stay texts in the vector files: TrueType fonts embedded whole-glyph (type 42) carry
  // the characters they draw, and an SVG writes its texts as text elements, so that a name in
  // any script can be found and copied. They are laid out as drawn (right-to-left names in
  // visual order, Arabic joined): an SVG reader is told to keep that order.
  Obj settings = dict();
  settings.set_item("pdf.fonttype", integer(42));
  settings.set_item("svg.fonttype", "none");
  Obj kw = dict();
  kw.set_item("format", ext.empty() ? none() : str(ext));
  kw.set_item("dpi", floating(dpi));
  kw.set_item("bbox_inches", bbox_inches);
  if (!facecolor.is_none()) kw.set_item("facecolor", facecolor);
  // The picture is drawn into memory first, so a failure while drawing leaves an existing file at
  // path as it was.
  Obj buffer = import("io").attr("BytesIO")();
  Obj context = import("matplotlib").attr("rc_context")(settings);
  // The context manager is run by hand, so __exit__ has to be called on both ways out, or the font
  // settings would stay in force for later figures. On failure it runs quietly, so that the
  // drawing error is the one rethrown.
  context.attr("__enter__")();
  try {
    fig.attr("savefig")(buffer, starstar(kw));
  } catch (...) {
    quietly([&] { context.attr("__exit__")(none(), none(), none()); });
    throw;
  }
  context.attr("__exit__")(none(), none(), none());
  Obj bytes = buffer.attr("getvalue")();
  if (ext == "svg") {
    std::string svg = bytes.attr("decode")("utf-8").as<std::string>(), out;
    // The trailing space keeps the search from matching longer element names such as textPath.
    const std::string tag = "<text ";
    size_t at = 0;
    // Each pass copies the stretch before a tag, writes the tag with its added attributes, and
    // moves on past the old one. The search resumes at that point in svg, not in out, so inserted
    // tags are not found again. The tail after the last tag is copied after the loop.
    for (size_t hit = svg.find(tag); hit != std::string::npos; hit = svg.find(tag, at)) {
      out.append(svg, at, hit - at);
      out += "<text direction=\"ltr\" unicode-bidi=\"bidi-override\" ";
      at = hit + tag.size();
    }
    out.append(svg, at, std::string::npos);
    bytes = str(out).attr("encode")("utf-8");
  }
  write_bytes_atomic(path, bytes);
}

Obj finish(const Obj& ax, const Obj& title_in, const Obj& save, const Obj& dim) {
  Obj locator = mpl("matplotlib.ticker", "MaxNLocator");
  Obj title = title_in;
  if (dim == integer(2)) {
    // dataLim covers what has been drawn, so this must run after the artists are added.
    Obj box = ax.attr("dataLim");
    double w = to_float(box.attr("width")), h = to_float(box.attr("height"));
    // When equal scales would not suit the proportions, the axes are stretched and the title says
    // so, even if the caller gave none.
    if (not_to_scale(w, h)) {
      ax.attr("set_aspect")("auto");
      title = add(add(title.truthy() ? title : str(""), str(" ")), translated(N_("(axes not to scale)")));
    } else {
      ax.attr("set_aspect")("equal");
    }
    ax.attr("set_xlabel")("x");
    ax.attr("set_ylabel")("y");
  } else {
    ax.attr("set_xlabel")("x");
    ax.attr("set_ylabel")("y");
    ax.attr("set_zlabel")("z");
    // Each axis gets a locator of its own, since a Matplotlib locator belongs to one axis. The
    // argument 4 allows at most four intervals, which keeps 3D tick labels apart.
    for (const char* axis : {"xaxis", "yaxis", "zaxis"}) ax.attr(axis).attr("set_major_locator")(locator(4));
  }
  if (title.truthy()) ax.attr("set_title")(title);
  save_figure(ax, save);
  return ax;
}

// Limits come either from the caller or from the data; colour_scale then chooses the map, unless
// cmap was given.
ColourLimits cmap_limits(const Obj& values, const Obj& cmap, const Obj& clim) {
  Array<double> v = as_array<double>(values);
  const bool limits_given = !clim.is_none();
  Obj lo_given, hi_given;
  double lo, hi;
  if (limits_given) {
    // Any iterable of two items will do; the messages match those of Python's own unpacking.
    std::vector<Obj> pair = to_vector(clim);
    if (pair.size() != 2)
      throw ValueError(pair.size() > 2 ? "too many values to unpack (expected 2)"
                                       : "not enough values to unpack (expected 2, got " +
                                             std::to_string(pair.size()) + ")");
    // The caller's own objects are kept beside their float values, so that given limits are
    // returned as they came.
    lo_given = pair[0];
    hi_given = pair[1];
    lo = to_float(lo_given);
    hi = to_float(hi_given);
  } else {
    std::tie(lo, hi) = data_range(v.data, v.size());
  }
  ColourScale s = colour_scale(lo, hi, !cmap.is_none(), limits_given);
  ColourLimits out;
  out.cmap = s.map == MapChoice::given ? cmap : str(s.map == MapChoice::diverging ? "RdBu_r" : "viridis");
  if (limits_given) {
    out.lo = lo_given;
    // Equal limits would leave the scale without width, so the upper one is raised: clim (5, 5)
    // becomes 5 to 6.0. Limits taken from the data use the range that colour_scale returns
    // instead.
    out.hi = lo == hi ? add(lo_given, floating(1.0)) : hi_given;
  } else {
    out.lo = floating(s.lo);
    out.hi = floating(s.hi);
  }
  return out;
}

Array<double> points(const Obj& mesh, const Obj& displacement, const Obj& scale) {
  Array<double> nodes = as_array<double>(mesh.attr("nodes"));
  if (nodes.shape.size() != 2) throw ValueError("mesh.nodes must be an array of one row per node");
  // The nodes are copied into a new array, so the displacement is not written into the mesh.
  Array<double> x = new_array<double>(nodes.shape);
  std::copy(nodes.data, nodes.data + nodes.size(), x.data);
  // A scale of 0 or None returns the plain positions, and the displacement is then not examined at
  // all.
  if (displacement.is_none() || !scale.truthy()) return x;
  const double s = to_float(scale);
  // An infinite or NaN factor moves every node off the picture: the axes would come out empty.
  if (!std::isfinite(s)) throw ValueError("the deformation scale must be a finite number, not " + parity::float_repr(s));
  Array<double> d = as_array<double>(displacement);
  // Must come before cols() is read, as a flat array has no second dimension.
  if (d.shape.size() < 2) throw IndexError("tuple index out of range");
  const size_t n = static_cast<size_t>(x.rows()), cols = static_cast<size_t>(x.cols());
  const size_t rows = static_cast<size_t>(d.rows()), k = static_cast<size_t>(d.cols());
  // A single row moves all nodes alike. Fewer components than coordinates are accepted: two
  // components on 3D nodes leave z as it is.
  if (d.shape.size() != 2 || (rows != n && rows != 1) || k > cols)
    throw ValueError("the displacement has " + std::to_string(rows) + " rows of " + std::to_string(k) +
                     " components: expected one row per node (" + std::to_string(n) + ") of at most " +
                     std::to_string(cols) + " components");
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < k; ++j) {
      double& c = x.data[i * cols + j];
      // With a coordinate of 1.0, a scale of 10 and a displacement of 0.02 the node is drawn at
      // 1.2.
      c += s * d.data[(rows == 1 ? 0 : i) * k + j];
      // Testing the sum rather than the input also catches finite numbers whose product overflows.
      if (!std::isfinite(c))
        throw ValueError("the displaced node " + std::to_string(i) +
                         " is not finite: its displacement holds NaN or infinity, or the scale is too large");
    }
  return x;
}

// Converts between arrays and vectors around the kernel's box_aspect, which holds the rule itself.
Obj box_aspect(const Obj& lo, const Obj& hi) {
  Array<double> a = as_array<double>(lo), b = as_array<double>(hi);
  std::vector<double> r = plot::box_aspect(std::vector<double>(a.data, a.data + a.size()),
                                           std::vector<double>(b.data, b.data + b.size()));
  Array<double> out = new_array<double>({static_cast<Py_ssize_t>(r.size())});
  std::copy(r.begin(), r.end(), out.data);
  return out.obj;
}

void define_frame(Module& m) {
  m.def("save_picture", "fig, path, dpi=150, bbox_inches='tight', facecolor=None", [](Args& a) -> Obj {
    save_picture(a["fig"], a["path"], to_float(a["dpi"]), a["bbox_inches"], a["facecolor"]);
    return none();
  }, "Writes the figure to path in the format its extension names, replacing the file only once\n"
     "the picture is whole; in PDF and SVG its texts stay text (right-to-left ones as drawn).");
  def_hook(m, "_TRANSLATOR", "set_translator", "tr",
      "Makes tr(text) give the pictures' own texts in the language of the program that shows\n"
      "them (None: English); returns the one it replaces.");
  // Only an ImportError counts as "not available"; a Matplotlib that fails in another way raises
  // here instead of looking absent.
  Obj available = m.def("available", "", [](Args&) -> Obj {
    try {
      import("matplotlib");
      return true_();
    } catch (const error_already_set&) {
      if (clear_error_if(PyExc_ImportError)) return false_();
      throw;
    }
  }, "True when matplotlib can be imported.");
  available.attr("__annotations__").set_item("return", builtin("bool"));

  m.def("_plt", "", [](Args&) { return plt(); });

  m.def("_axes", "ax, dim, extent=None", [](Args& a) {
    std::optional<std::pair<double, double>> extent;
    // None becomes an empty optional, which tells axes() that the extent of the data is unknown.
    if (!a["extent"].is_none()) extent = pair_of(a["extent"]);
    return axes(a["ax"], a["dim"], extent);
  }, "New axes sized to the data extent (lx, ly) in 2D, unless `ax` is given.");

  m.def("_box_aspect", "lo, hi", [](Args& a) { return box_aspect(a["lo"], a["hi"]); },
        "3D aspect from the data extent, with thin directions kept at least 1/5 of the largest.");

  m.def("_finish", "ax, title, save, dim", [](Args& a) {
    return finish(a["ax"], a["title"], a["save"], a["dim"]);
  });

  m.def("_cmap_limits", "values, cmap, clim", [](Args& a) {
    ColourLimits c = cmap_limits(a["values"], a["cmap"], a["clim"]);
    return tuple({c.cmap, c.lo, c.hi});
  }, "Signed data spanning zero get a diverging map centred on 0; otherwise a sequential map.");

  // If tick_digits returns 4, the format is ".4g".
  m.def("tick_format", "lo, hi", [](Args& a) {
    return str("." + std::to_string(tick_digits(to_float(a["lo"]), to_float(a["hi"]))) + "g");
  }, "The format of a colour scale's six tick values from lo to hi: the digits that keep them apart.");

  // Returns a new array even when nothing is displaced, so the caller may change it without
  // touching the mesh.
  m.def("displaced_points", "mesh, displacement, scale", [](Args& a) {
    return points(a["mesh"], a["displacement"], a["scale"]).obj;
  });
}

}  // namespace kx::plot::bind
