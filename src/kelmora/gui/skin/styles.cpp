// The themed style installer: `install` (the entry the widget toolkit calls when the look
// is applied), the style builder `_Builder`, the style table `_install` and the floating
// platter styles.
//
// Keeps, in the module: `_GEN` (the generation counter, one integer in a list), `_KEEP`
// (interpreter identity -> the Tk images its elements draw) and `_SURFACES` (floating
// platter prefixes). Element names carry the generation ("kel<gen>.<name>"), since a ttk
// element can be neither replaced nor deleted: each installation makes a new set.
#include <Python.h>

#include "styles.hpp"

namespace kx::skin {

using namespace kx::py;

Obj builder_img(const Obj& root, const Obj& images, const Obj& pil) {
  Obj photo = to_photo(pil, root);
  append(images, photo);
  return photo;
}

std::string image_element(const Obj& style, const std::string& full, const std::vector<std::pair<Obj, Obj>>& states,
                          const Obj& border, const Obj& padding, const Obj& sticky,
                          std::optional<std::pair<int, int>> size) {
  std::vector<Obj> args{str(full), str("image"), none()};
  for (const auto& [state, photo] : states) {
    if (equals(state, "")) args[2] = photo;
    else args.push_back(tuple({state, photo}));
  }
  Obj options = dict();
  options.set_item("border", border);
  options.set_item("sticky", sticky);
  options.set_item("padding", padding.is_none() ? integer(0) : padding);
  if (size) {
    options.set_item("width", integer(size->first));
    options.set_item("height", integer(size->second));
  }
  style.attr("element_create")(star(tuple(args)), starstar(options));
  return full;
}

namespace {

// A ttk -border as left, top, right and bottom (one to four whole numbers: bottom defaults to
// top, right to left, top to left); nothing for another form.
std::optional<std::array<int, 4>> border_sides(const Obj& border) {
  std::vector<long long> v;
  try {
    if (PyLong_Check(border.get())) v.push_back(border.as<long long>());
    else if (PyTuple_Check(border.get()) || PyList_Check(border.get()))
      for (const Obj& x : to_vector(border)) {
        if (!PyLong_Check(x.get())) return std::nullopt;
        v.push_back(x.as<long long>());
      }
  } catch (const error_already_set&) {
    if (!clear_error_if(PyExc_Exception)) throw;
    return std::nullopt;
  }
  if (v.empty() || v.size() > 4) return std::nullopt;
  const long long l = v[0], t = v.size() > 1 ? v[1] : l, r = v.size() > 2 ? v[2] : l, b = v.size() > 3 ? v[3] : t;
  return std::array<int, 4>{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b)};
}

}  // namespace

std::string picture_element(const Obj& style, const std::string& full,
                            const std::vector<std::pair<const char*, Image>>& pics, const Obj& border,
                            const Obj& padding, const Obj& sticky, const Obj& root, const Obj& images, Middle middle) {
  const std::string stick = sticky.is_none() ? std::string() : builtin("str")(sticky).as<std::string>();
  auto has = [&](char c) { return stick.find(c) != std::string::npos; };
  const std::optional<std::array<int, 4>> sides = border_sides(border);
  std::optional<std::pair<int, int>> size;
  std::vector<std::pair<Obj, Obj>> states;
  for (const auto& [state, pic] : pics) {
    Image drawn = pic;
    if (sides) {
      // -1 leaves an axis along which the element does not stretch as it is.
      const bool across = has('e') && has('w'), down = has('n') && has('s');
      auto [l, t, r, b] = *sides;
      drawn = widen_middle(pic, across ? l : -1, down ? t : -1, across ? r : -1, down ? b : -1, middle.wide,
                           middle.tall);
      if (!size && std::string(state).empty() && (drawn.w != pic.w || drawn.h != pic.h)) size = {pic.w, pic.h};
    }
    Obj photo = photo_image(drawn, root);
    photo.setattr("element_size", tuple({integer(pic.w), integer(pic.h)}));  // the picture as drawn
    append(images, photo);
    states.emplace_back(str(state), photo);
  }
  return image_element(style, full, states, border, padding, sticky, size);
}

namespace {

Obj install(Args& a) {
  Obj mod = a.module();
  try {
    import("PIL.Image");
  } catch (const error_already_set&) {
    if (clear_error_if(PyExc_ImportError)) return none();
    throw;
  }
  Obj root = a["root"], style = a["style"];
  Obj b = mod.attr("_Builder")(root, style);
  Obj key = interp_id(root.attr("tk"));
  try {
    mod.attr("_install")(b, root, style, a["family"], a["size"]);
  } catch (const error_already_set&) {
    Obj e = take_error();
    if (e.isinstance(Obj::borrow(PyExc_Exception))) {
      // Elements made before the failure draw these images: keep them beside the last set.
      Obj keep = mod.attr("_KEEP");
      Obj kept = keep.attr("setdefault")(key, list());
      kept.attr("extend")(b.attr("images"));
    }
    raise_again(e);
  }
  forget_dead();
  mod.attr("_KEEP").set_item(key, b.attr("images"));
  return none();
}

void add_builder(Module& m) {
  Class c(m, "_Builder", {},
          "What one installation of the look needs: the root window, the ttk style, the\n"
          "generation of its elements, the pixel factor, and every Tk image it makes.");
  c.def("__init__", "self, root, style", [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module();
    self.setattr("root", a["root"]);
    self.setattr("style", a["style"]);
    Obj g = mod.attr("_GEN");
    g.set_item(0, add(g[0], integer(1)));
    self.setattr("gen", g[0]);
    self.setattr("f", mod.attr("PX")["f"]);
    self.setattr("images", list());
    return none();
  });
  c.def("px", "self, n", [](Args& a) -> Obj {
    return integer(builder_px(to_float(a["n"]), to_float(a.self().attr("f"))));
  }, "n logical pixels as whole device pixels (halves to even), never less than 1.");
  c.def("img", "self, pil", [](Args& a) -> Obj {
    Obj self = a.self();
    return builder_img(self.attr("root"), self.attr("images"), a["pil"]);
  }, "The Pillow image as a Tk image of the root's interpreter, kept in images.");
  c.def("element", "self, name, states, border, padding=None, sticky='nsew'", [](Args& a) -> Obj {
    Obj self = a.self();
    std::string full = element_name(self.attr("gen").as<long long>(), a["name"].as<std::string>());
    std::vector<std::pair<Obj, Obj>> states;
    for (const Obj& entry : to_vector(a["states"])) {
      std::vector<Obj> pair = to_vector(entry);
      if (pair.size() != 2)
        throw ValueError(pair.size() > 2 ? "too many values to unpack (expected 2)"
                                         : "not enough values to unpack (expected 2, got " +
                                               std::to_string(pair.size()) + ")");
      states.emplace_back(pair[0], builder_img(self.attr("root"), self.attr("images"), pair[1]));
    }
    return str(image_element(self.attr("style"), full, states, a["border"], a["padding"], a["sticky"]));
  }, "Registers the image element kel<gen>.<name> from (state, Pillow image) pairs; returns its name.");
  c.finish();
}

}  // namespace

void add_styles(Module& m) {
  Obj d = m.dict();
  auto keep_or = [&](const char* name, Obj value) {
    if (!d.contains(name)) m.add_obj(name, std::move(value));
  };
  // The artwork half may already hold these; both halves share one object of each.
  if (!d.contains("PAL") || !d.contains("PX") || !d.contains("_mix")) {
    Obj w = import("kelmora.gui.widgets");
    keep_or("PAL", w.attr("PAL"));
    keep_or("PX", w.attr("PX"));
    keep_or("_mix", w.attr("mix"));
  }
  keep_or("_GEN", list({integer(0)}));
  keep_or("_KEEP", dict());
  keep_or("_SURFACES", dict());

  add_builder(m);
  m.def("_install", "b, root, style, family, size", [](Args& a) -> Obj {
    Look L(a.module(), a["b"], a["root"], a["style"], a["family"], a["size"]);
    run_table(L);
    return none();
  }, "The style table: draws every element of the look and sets the themed styles.");
  m.def("install", "root, style, family, size", install,
        "Adds the drawn look to the themed styles for the current palette, theme and pixel\n"
        "factor. Without Pillow it returns at once and the plain styles stay.");
  add_floating(m);
}

}  // namespace kx::skin
