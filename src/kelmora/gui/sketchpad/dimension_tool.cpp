// Driving dimensions by clicks: pick one or two items, then click where the text goes. A
// new dimension takes the present size, so nothing moves; then its value entry opens over
// the text. A dimension the solve names redundant stays as a driven (reference) one.
// Values are typed in the display length unit (degrees for angles), or as a length with its
// unit ("100 mm"), and stored in metres.
#include <cctype>
#include <cmath>

#include "render.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

Obj find_dim(const Obj& sk, const Obj& did) {
  for (const Obj& d : to_vector(sk["dims"]))
    if (get(d, "id") == did) return d;
  return none();
}

long long index_of(const Obj& sk, const Obj& did) {
  long long i = 0;
  for (const Obj& d : to_vector(sk["dims"])) {
    if (get(d, "id") == did) return i;
    ++i;
  }
  return -1;
}

// A typed length with its unit ("100 mm", "0.1 m", "4in") in metres; None when the text is
// not a finite number followed by a length unit the program knows.
Obj length_with_unit(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (std::isalpha(static_cast<unsigned char>(text[end - 1])) != 0)) --end;
  if (end == text.size() || end == 0) return none();
  const std::string unit = text.substr(end);
  size_t stop = end;
  while (stop > 0 && text[stop - 1] == ' ') --stop;
  auto v = parity::parse_float(text.substr(0, stop));
  Obj units = import("kelmora.units");
  if (!v || !std::isfinite(*v) || !units.attr("KINDS")["length"].contains(str(unit))) return none();
  Obj chosen = dict();
  chosen.set_item("length", unit);
  return units.attr("UnitSystem")(chosen).attr("to_si")(*v, "length");
}

bool is_redundant(const Obj& status, long long index) {
  for (const Obj& pair : to_vector(get(status, "redundant", list())))
    if (equals(pair[0], "dimension") && pair[1].as<long long>() == index) return true;
  return false;
}

}  // namespace

void dimension_click(const Obj& self, const Obj& st, double x, double y) {
  Obj hit = self.attr("find")(x, y, "dims"_a = false);
  if (!st.contains("items")) st.set_item("items", list());
  Obj items = st["items"];
  if (!hit.is_none() && !items.contains(hit) && items.len() < 2) {
    append(items, hit);
    self.attr("redraw")();
    return;
  }
  if (items.len() == 0) return;
  self.attr("place_dimension")(list(to_vector(items)), self.attr("to_sketch")(x, y));
  self.setattr("state", dict());
}

void add_dimension_tool(Class& c) {
  c.def("dimension_for", "self, items, where", [](Args& a) -> Obj {
    Obj self = a.self(), mod = this_mod(), sk = self.attr("sk");
    Obj mode = get(self.attr("opts"), "dim_kind", str("smart"));
    if (equals(mode, "smart")) return mod.attr("infer_dimension")(sk, a["items"], a["where"]);
    return mod.attr("forced_dimension")(sk, a["items"], mode);
  }, "(dimension type, item ids) of the dimension the picked items make with its text at where.");

  c.def("place_dimension", "self, items, where, value=None, edit=True", [](Args& a) -> Obj {
    Obj self = a.self(), where = a["where"];
    Obj choice;
    auto err = catch_sketch_errors([&] {
      choice = self.attr("dimension_for")(a["items"], where);
      Obj probe = dict();
      probe.set_item("type", choice[0]);
      probe.set_item("items", choice[1]);
      probe.set_item("value", 1.0);
      cons_mod().attr("check_dimension")(self.attr("sk"), probe);
    });
    if (err) {
      self.setattr("message", gui::error_text(*err));
      self.attr("update_status")();
      self.attr("redraw")();
      return none();
    }
    Obj made = dict();
    Obj kind = choice[0], ids = choice[1];
    if (!kept(self, [=] {
          made.set_item("d", sketch_mod().attr("dimension")(self.attr("sk"), kind, ids, none(), "pos"_a = where));
        }, "make"))
      return none();
    Obj did = made["d"]["id"], sk = self.attr("sk");
    Obj d = find_dim(sk, did);
    // Kept as a reference only when the solve names this very dimension redundant.
    if (equals(self.attr("status")["status"], "over defined") && is_redundant(self.attr("status"), index_of(sk, did))) {
      d.set_item("driven", true);
      self.attr("solve")();
      say(self, gui::N_("That size is already fixed; the dimension is kept as a reference (driven)."));
      self.attr("redraw")();
      // The panel was built for the over-defined sketch before the dimension became driven.
      self.attr("on_change")();
      return d;
    }
    if (!a["value"].is_none()) self.attr("set_dimension")(did, a["value"]);
    else if (a["edit"].truthy()) self.attr("edit_dimension")(did);
    return d;
  }, "Adds a driving dimension of the items with its text at where; its value, or the entry.");

  c.def("set_dimension", "self, did, value", [](Args& a) -> Obj {
    Obj self = a.self(), did = a["did"], value = a["value"];
    const bool done = kept(self, [=] {
      Obj d = find_dim(self.attr("sk"), did);
      if (d.is_none()) throw ValueError(gui::tr("That dimension is no longer in the sketch."));
      if (flag(d, "driven")) throw ValueError(gui::tr("A driven dimension shows a size; it cannot change it."));
      const double v = to_float(value);
      if (!equals(d["type"], "angle") && !(v > 0)) throw ValueError(gui::tr("Enter a size greater than zero"));
      d.set_item("value", v);
    }, "setv");
    // A size far from the one drawn (the first dimension of a sketch drawn at any size)
    // can take the sketch off the canvas: the view then fits it.
    if (done) self.attr("_keep_in_view")();
    return boolean(done);
  }, "Gives the dimension `did` a new value (metres; degrees for an angle) as one change.");

  c.def("edit_dimension", "self, did", [](Args& a) -> Obj {
    Obj self = a.self(), did = a["did"], tk = import("tkinter");
    Obj d = find_dim(self.attr("sk"), did);
    if (d.is_none()) return none();
    self.attr("_close_entry")();
    Obj units = gui::widgets().attr("units")();
    const bool angle = equals(d["type"], "angle");
    const double value = to_float(d["value"]);
    const double shown = angle ? value : to_float(units.attr("from_si")(value, "length"));
    Obj canvas = self.attr("canvas");
    Obj var = tk.attr("StringVar")(canvas, "value"_a = gui::widgets().attr("num_text")(shown));
    Obj entry = tk.attr("Entry")(canvas, "textvariable"_a = var, "width"_a = 10, "justify"_a = "center");
    Obj at = self.attr("_dim_text_xy")(d);
    entry.attr("place")("x"_a = at[0], "y"_a = at[1], "anchor"_a = "center");
    entry.attr("select_range")(0, "end");
    entry.attr("focus_set")();
    self.setattr("_entry", entry);
    Obj apply = gui::callable([self, var, units, angle, did](const std::vector<Obj>&) -> Obj {
      const std::string text = var.attr("get")().attr("strip")().as<std::string>();
      self.attr("_close_entry")();
      // A refused value changes nothing and the entry opens again with the text typed, all of
      // it selected, so that the value can be mended or Escape leaves the dimension as it was.
      auto again = [&] {
        self.attr("edit_dimension")(did);
        Obj entry = self.attr("_entry");
        if (entry.is_none()) return;
        entry.attr("delete")(0, "end");
        entry.attr("insert")(0, text);
        entry.attr("select_range")(0, "end");
      };
      auto v = parity::parse_float(text);
      Obj si;
      if (!angle && !v) si = length_with_unit(text);  // "100 mm", "0.1 m", "4 in", as drawings give it
      if (si.is_null() || si.is_none()) {
        if (!v || !std::isfinite(*v)) {
          self.setattr("message", gui::number_refusal(gui::N_("Enter a number"), str(text)));
          self.attr("update_status")();
          again();
          return str("break");
        }
        si = angle ? floating(*v) : units.attr("to_si")(*v, "length");
      }
      if (!self.attr("set_dimension")(did, si).truthy()) again();
      return str("break");
    }, "apply");
    gui::bind(entry, "<Return>", apply, false);
    gui::bind(entry, "<KP_Enter>", apply, false);
    Obj close = self.attr("_close_entry");
    gui::bind(entry, "<Escape>", gui::callable([close](const std::vector<Obj>&) -> Obj {
      close();
      return str("break");
    }, "close"), false);
    return none();
  }, "Opens the value entry over the text of the dimension `did`, its size selected.");
}

}  // namespace kx::sketchpad
