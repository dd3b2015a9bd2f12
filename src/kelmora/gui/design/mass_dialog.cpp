// MassDialog, the window of the designed part's mass properties: volume, surface area,
// density, mass, centre of mass and moments of inertia, in the display units. The values
// are worked out before the window is made, so a part that encloses no volume leaves no
// empty window behind. The window changes nothing; the workspace keeps the open one
// (Workspace._mass_window, tagged with the part it shows as part_key) so that asking again
// brings it to the front rather than opening another.
#include <cmath>
#include <limits>

#include "kx_parity.hpp"
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

std::string g(double x, const char* spec) { return parity::format_float(x, spec); }

// Below this many times the part's size (metres), a coordinate of the centre of mass is
// rounding noise: a few dozen times the machine precision, as the modeller's integration
// over curved faces leaves about one (measured on a round bar centred on the origin).
constexpr double kRoundingNoise = 64 * std::numeric_limits<double>::epsilon();

// The material's density when it is a finite number above zero; none counts as nothing.
std::optional<double> density_of(const Obj& material) {
  Obj d = get(material, "density", none());
  if (d.is_none()) return std::nullopt;
  Obj x;
  try {
    x = builtin("float")(d);
  } catch (const error_already_set&) {
    if (!clear_error_if({PyExc_TypeError, PyExc_ValueError})) throw;
    return std::nullopt;
  }
  double v = x.as<double>();
  if (!std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

}  // namespace

void add_mass_dialog(Module& m) {
  Class c(m, "MassDialog", {gui::tk().attr("Toplevel")}, "The mass properties of the designed part.");
  c.def("__init__", "self, app, mm", [](Args& a) -> Obj {
    Obj self = a.self();
    gui::AppRef app = a["app"];
    Obj root = app.root();
    Obj material = get(app.project(), "material", dict());
    if (material.is_none()) material = dict();
    auto density = density_of(material);
    Obj res = import("kelmora.drawing").attr("mass_properties")(a["mm"], floating(density ? *density : 1.0));
    super(a).attr("__init__")(root);
    self.attr("title")(gui::tr("Mass properties"));
    self.attr("configure")("background"_a = gui::color_obj("panel"));
    self.attr("transient")(root);
    Obj u = import("kelmora.gui.widgets").attr("units")();
    std::string L = u.attr("unit")("length").as<std::string>();
    double f = to_float(u.attr("from_si")(1.0, "length"));
    Obj body = gui::ttk().attr("Frame")(self, "style"_a = "Panel.TFrame", "padding"_a = 14);
    body.attr("pack")("fill"_a = "both", "expand"_a = true_());
    std::vector<std::pair<std::string, std::string>> rows;
    rows.push_back({gui::tr("Volume"), g(to_float(res["volume"]) * f * f * f, ".6g") + " " + L + "³"});
    rows.push_back({gui::tr("Surface area"), g(to_float(res["area"]) * f * f, ".6g") + " " + L + "²"});
    if (density) {
      rows.push_back({gui::tr("Density"), u.attr("fmt")(floating(*density), "density").as<std::string>()});
      rows.push_back({gui::tr("Mass"), g(to_float(res["mass"]), ".6g") + " kg"});
    }
    std::string centre;
    std::vector<double> cv = builtin("list")(res["centre"]).as<std::vector<double>>();
    // The modeller's sums leave rounding noise of the order of the part's size times the
    // machine precision where the centre lies on a plane of symmetry: shown as 0, not as
    // "-1.2e-19 mm".
    const double noise = kRoundingNoise * std::fabs(to_float(a["mm"].attr_or("size", floating(0.0))));
    for (size_t i = 0; i < cv.size(); ++i)
      centre += (i ? ", " : "") + g(std::fabs(cv[i]) <= noise ? 0.0 : cv[i] * f, ".6g");
    rows.push_back({gui::tr("Centre of mass"), centre + " " + L});
    if (density) {
      std::string pm;
      std::vector<double> pv = builtin("list")(res["principal"]).as<std::vector<double>>();
      for (size_t i = 0; i < pv.size(); ++i) pm += (i ? ", " : "") + g(pv[i], ".5g");
      rows.push_back({gui::tr("Principal moments of inertia"), pm + " kg m²"});
      // A cleaned copy: entries below 1e-7 of the largest show as +0.
      double I[3][3], big = 0;
      Obj inertia = res["inertia"];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          I[i][j] = to_float(inertia[i][j]);
          big = std::max(big, std::fabs(I[i][j]));
        }
      std::string text;
      for (int i = 0; i < 3; ++i) {
        if (i) text += "\n";
        for (int j = 0; j < 3; ++j) {
          double x = std::fabs(I[i][j]) < 1e-7 * big ? 0.0 : I[i][j];
          text += (j ? "  " : "") + g(x, "+.5g");
        }
      }
      rows.push_back({gui::tr("Inertia about the centre of mass"), text + "  kg m²"});
    }
    Obj Label = gui::ttk().attr("Label");
    long long i = 0;
    for (const auto& [label, value] : rows) {
      Label(body, "text"_a = label, "style"_a = "Panel.TLabel")
          .attr("grid")("row"_a = i, "column"_a = 0, "sticky"_a = "nw", "padx"_a = tuple({integer(0), integer(12)}),
                        "pady"_a = 2);
      Label(body, "text"_a = value, "style"_a = "Sub.TLabel", "justify"_a = "left")
          .attr("grid")("row"_a = i, "column"_a = 1, "sticky"_a = "w", "pady"_a = 2);
      ++i;
    }
    // The material named as the Material step names it: a library material in the window's
    // language, values of one's own as such.
    Obj name = get(material, "name", str(""));
    std::string m = name.is_none() || !PyUnicode_Check(name.get()) ? "" : name.as<std::string>();
    if (m == "Custom") m = gui::tr("Custom values");
    else if (!m.empty()) m = gui::tr(name).as<std::string>();
    // From the modeller's exact measures when the meshing run left them on the mesh (a part
    // of solids), else from the faceted surface (an STL surface).
    Obj solids = a["mm"].attr_or("solids", none());
    const bool exact = !solids.is_none() && solids.len() > 0;
    Obj note = str(exact ? gui::tr("Worked out by the modeller from the exact shape of the part. Material: {m}.")
                         : gui::tr("Worked out from the faceted surface of the part: exact for flat faces, within "
                                      "about 0.1 % where faces are curved. Material: {m}."))
                   .attr("format")("m"_a = m.empty() ? gui::tr("none set") : m);
    if (!density) note = add(note, str(" " + gui::tr("Set a material in the Material step for the mass.")));
    gui::set_wrapped(Label(body, "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(420), "justify"_a = "left"), note)
        .attr("grid")("row"_a = i, "column"_a = 0, "columnspan"_a = 2, "sticky"_a = "w",
                      "pady"_a = tuple({integer(10), integer(0)}));
    gui::ttk()
        .attr("Button")(body, "text"_a = gui::tr("Close"), "command"_a = self.attr("destroy"))
        .attr("grid")("row"_a = i + 1, "column"_a = 1, "sticky"_a = "e", "pady"_a = tuple({integer(10), integer(0)}));
    self.setattr("result", res);
    gui::bind(self, "<Escape>", gui::callable([self](const std::vector<Obj>&) { return self.attr("destroy")(); }, "close"));
    gui::place_over(self, 3, gui::Clamp::Offsets);
    return none();
  });
  c.finish();
}

}  // namespace kx::design
