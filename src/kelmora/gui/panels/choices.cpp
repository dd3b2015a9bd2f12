// What the Material, Loads, Solve and Results steps share: the choices of a read-only
// combobox kept as (key, translated label) pairs and mapped both ways by the first match, the
// icons of the main window, the meshing methods a project offers, and the Mesh step's picture that
// steps without one of their own show.
#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {

Obj label_pairs(const Obj& table) {
  Obj out = list();
  for (auto& [key, label] : items(table)) append(out, tuple({key, gui::tr(label)}));
  return out;
}

Obj key_for(const Obj& pairs, const Obj& label, Obj fallback) {
  for (const Obj& pair : to_vector(pairs))
    if (pair[1] == label) return pair[0];
  return fallback;
}

Obj label_for(const Obj& pairs, const Obj& key, Obj fallback) {
  for (const Obj& pair : to_vector(pairs))
    if (pair[0] == key) return pair[1];
  return fallback;
}

Obj offered_methods(const Obj& p) {
  Obj P = import("kelmora.gui.project");
  try {
    return P.attr("method_choices")(p);
  } catch (const error_already_set&) {
    if (!clear_error_if(PyExc_ValueError)) throw;
  }
  // A layer count that is no number (a file can hold one; the checks say so): the methods of
  // no layers, read on copies so that the project keeps what it holds.
  Obj q = builtin("dict")(p), g = builtin("dict")(p["geometry"]), ex = builtin("dict")(g["extrude"]);
  ex.set_item("layers", integer(0));
  g.set_item("extrude", ex);
  q.set_item("geometry", g);
  return P.attr("method_choices")(q);
}

void mesh_step_view(const Obj& panel) {
  gui::AppRef app = gui::AppRef::of(panel);
  gui::ViewerRef viewer = app.viewer();
  if (!app.mesh().is_none()) {
    viewer.mesh(app.mesh());
    return;
  }
  Obj geometry = get(panel.attr("p"), "geometry", dict());
  if (!equals(get(geometry, "source", none()), "file")) viewer.sketch(panel.attr("p"));
  else viewer.message(gui::tr("No mesh yet"), gui::tr("Press Generate mesh."));
}

}  // namespace kx::panels
