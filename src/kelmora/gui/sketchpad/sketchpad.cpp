// kelmora.gui.sketchpad: the sketch editor. This file holds the module's entry, the shared
// helpers of sketchpad.hpp and the order in which the module defines its names; the
// tables, item functions and the SketchEditor's parts live in the files named after them.
#include "render.hpp"

using namespace kx::py;

namespace kx::sketchpad {

V2 to_v2(const Obj& x) { return {to_float(x[0]), to_float(x[1])}; }

Obj uv_obj(V2 p) {
  Array<double> a = new_array<double>({2});
  a[0] = p.u, a[1] = p.v;
  return a.obj;
}

namespace {

struct Types {
  Obj dict_t, list_t, tuple_t, str_t, int_t, float_t, bool_t, deep;
};

Obj copy_tree(const Obj& x, const Types& t) {
  Obj type = x.type();
  if (type.is(t.dict_t)) {
    Obj d = dict();
    for (const auto& [k, v] : items(x)) d.set_item(k, copy_tree(v, t));
    return d;
  }
  if (type.is(t.list_t)) {
    Obj l = list();
    for (const Obj& v : to_vector(x)) append(l, copy_tree(v, t));
    return l;
  }
  if (x.is_none() || type.is(t.str_t) || type.is(t.int_t) || type.is(t.float_t) || type.is(t.bool_t)) return x;
  if (type.is(t.tuple_t)) {
    std::vector<Obj> out;
    for (const Obj& v : to_vector(x)) out.push_back(copy_tree(v, t));
    return tuple(out);
  }
  return t.deep(x);  // anything else: the generic deep copy
}

}  // namespace

// Sketch records are trees of dicts and lists over plain values: they are copied as such
// (several times faster than copy.deepcopy on a large sketch), other objects deep-copied.
Obj deepcopy(const Obj& x) {
  Obj b = import("builtins");
  const Types t{b.attr("dict"), b.attr("list"),  b.attr("tuple"), b.attr("str"),
                b.attr("int"),  b.attr("float"), b.attr("bool"),  import("copy").attr("deepcopy")};
  return copy_tree(x, t);
}

Obj entity(const Obj& sk, const Obj& ident) { return sketch_mod().attr("entity")(sk, ident); }

std::string kind(const Obj& sk, const Obj& ident) {
  if (equals(ident, kOrigin)) return "point";
  return entity(sk, ident)["type"].as<std::string>();
}

V2 xy(const Obj& sk, const Obj& ident) {
  if (equals(ident, kOrigin)) return {0, 0};
  Obj e = entity(sk, ident);
  return {to_float(e["x"]), to_float(e["y"])};
}

double pick_px() { return to_float(this_mod().attr("PICK_PX")); }

bool starts_with(const Obj& key, const char* prefix) {
  return !key.is_none() && key.attr("startswith")(prefix).truthy();
}


std::optional<Obj> catch_sketch_errors(const std::function<void()>& body) {
  try {
    body();
    return std::nullopt;
  } catch (const error_already_set&) {
    Obj err = take_error();
    Obj caught = tuple({cons_mod().attr("SketchError"), import("builtins").attr("KeyError"),
                        import("builtins").attr("ValueError")});
    if (err.isinstance(caught)) return err;
    throw Exception(err.type(), err);
  }
}

}  // namespace kx::sketchpad

KX_MODULE(m) {
  using namespace kx::sketchpad;
  m.add("__doc__",
        "The sketch editor: its tables and colours, functions over sketch items (lookup,\n"
        "merging, chains, three-point circles, relation and dimension inference), the Pick\n"
        "record and SketchEditor, a frame that edits a deep copy of one sketch on a canvas,\n"
        "solving it after every change, with its own undo history.");
  add_tables(m);
  add_items(m);
  add_inference(m);
  add_pick(m);
  Class c(m, "SketchEditor", {import("tkinter.ttk").attr("Frame")},
          "The sketch editor: a canvas with the sketch, a status line, OK and Cancel.");
  add_editor(c);
  add_view(c);
  add_history(c);
  add_selection(c);
  add_hits(c);
  add_snapping(c);
  add_mouse(c);
  add_drawing(c);
  add_dimensions(c);
  add_badges(c);
  add_tools(c);
  add_dimension_tool(c);
  add_preview(c);
  add_panel(c);
  c.finish();
}
