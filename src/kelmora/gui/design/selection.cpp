// Selecting a row of the feature tree: the plane a new sketch will be drawn on, one line about
// the row under the tree, and, while the part is shown, its sketches drawn so that they stand
// out. Selecting never changes the project.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {

// The feature index of a row "f:<i>" or "s:<i>:<k>", and its sketch index (-1 for none).
std::pair<long long, long long> row_indices(const std::string& sel) {
  const size_t a = sel.find(':'), b = sel.find(':', a + 1);
  const long long i = std::stoll(sel.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
  const long long k = b == std::string::npos ? -1 : std::stoll(sel.substr(b + 1));
  return {i, k};
}

bool is_item_row(const std::string& sel) { return sel.rfind("f:", 0) == 0 || sel.rfind("s:", 0) == 0; }

void add_selection(Class& c) {
  c.def(
      "tree_selected", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), mod = this_mod(), sketches_of = import("kelmora.partfile").attr("sketches_of");
        Obj sel_obj = self.attr("_sel")();
        const std::string sel = sel_obj.is_none() ? "" : builtin("str")(sel_obj).as<std::string>();
        self.setattr("selected_plane", none());
        Obj text = str("");
        long long fi = -1, sk = -1;
        Obj f;
        if (sel.rfind("plane:", 0) == 0) {
          self.setattr("selected_plane", str(sel.substr(6)));
          text = str(gui::tr("Sketch on this plane: pick a sketch tool or a feature."));
        } else if (is_item_row(sel)) {
          std::tie(fi, sk) = row_indices(sel);
          f = self.attr("feats")[fi];
          if (equals(f["kind"], "plane")) self.setattr("selected_plane", get(f, "name"));
          // A simple shape or an import is named as the outline names it, never by its key.
          Obj kinds = mod.attr("KIND_LABEL"), shapes = import("kelmora.gui.project").attr("SHAPE_LABEL"), kind = f["kind"];
          Obj label = kinds.contains(kind) ? gui::tr(kinds.item(kind)) : shapes.contains(kind) ? gui::tr(shapes.item(kind)) : kind;
          text = add(add(label, str(": ")), mod.attr("summary")(f));
          if (sel[0] == 's') {
            Obj st = mod.attr("sketch_status")(sketches_of(f)[sk]);
            Obj labels = mod.attr("_STATUS");
            text = add(add(str(gui::tr("Sketch")), str(": ")), labels.contains(st) ? gui::tr(labels.item(st)) : st);
          }
        }
        gui::set_wrapped(self.attr("info"), text);
        if (equals(self.attr("mode"), "model") && !gui::AppRef::of(self).viewer()._solid_or(none()).is_none()) {
          Obj current = list();
          if (fi >= 0) current = builtin("list")(sketches_of(f));
          if (sk >= 0) current = list({current[sk]});
          self.attr("show_sketches")("current"_a = current.truthy() ? current : none(),
                                     "at"_a = fi >= 0 ? integer(fi) : none());
        }
        return none();
      },
      "A row of the tree was selected: sets the plane of a new sketch, writes the line about the\n"
      "row and draws its sketches over the part.");
}

}  // namespace kx::design
