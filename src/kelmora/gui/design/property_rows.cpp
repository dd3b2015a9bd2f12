// The sketch rows of the property panel: for each sketch of a feature its plane, offset,
// item count and state, with "Edit sketch ..." and "On a face ...". The sketch editor and
// the face picking are the workspace's; the rows change only the sketches of the record.
#include "property_panel.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design::panel {
namespace {

// Reads the panel into the record without checks (a refused value is only left unread).
void keep_typed(const Obj& self) {
  // Both button methods run this before they fetch the sketch, because get_sketch reads the
  // record: a plane or offset still only typed in the panel would otherwise be missing from what
  // the editor receives.
  value_error_of([&] { self.attr("read")("check"_a = false_()); });
}

// A hole or an extruded cut put on a face goes into the part from there (the direction a
// "Reverse direction" ticked for another plane gave has no meaning on the new one).
void aim_into_part(const Obj& self, const Obj& sk) {
  Obj f = self.attr("f"), v = self.attr("v");
  Obj kind = get(f, "kind", str(""));
  // The choice shown in the panel wins over the record, which may still hold an earlier one. With
  // neither present the operation counts as "add", so an extrusion is left alone by the next test.
  Obj op = v.contains("op") ? self.attr("_chosen")("op") : get(f, "op", str("add"));
  if (!(equals(kind, "hole") || (equals(kind, "extrude") && equals(op, "cut")))) return;
  // The index must already count a plane just inserted before this feature, since the search
  // covers only the features in front of it; sketch_on_face therefore raises the index first.
  Obj r = entering_reverse(self.attr("ws").attr("feats"), self.attr("index").as<long long>(), kind, sk);
  if (r.is_none()) return;
  // Record and tick are set together, so that a later read of the panel does not bring the old
  // direction back.
  put_param(self.attr("q"), kind, "reverse", r);
  if (v.contains("reverse")) v.item("reverse").attr("set")(r);
}

Obj status_text(const Obj& sk, bool points) {
  Obj mod = this_mod();
  Obj state = mod.attr("sketch_status")(sk);
  // The conversion gets a deep copy, so the sketch in the record keeps its form whatever
  // from_legacy does to its argument.
  Obj work = import("kelmora.sketch").attr("from_legacy")(deepcopy(sk));
  Obj ents = get(work, "entities", list());
  // Point entities count only when `points` is set: four lines and two points give 4 without it
  // and 6 with it. A sketch of points alone therefore reads "Not drawn yet" in a row that does not
  // ask for them.
  long long n = 0;
  if (!ents.is_none())
    for (const Obj& e : to_vector(ents))
      if (points || !equals(get(e, "type", str("")), "point")) ++n;
  if (n == 0) return str(gui::tr("Not drawn yet"));
  Obj shown = get(mod.attr("_STATUS"), state.as<std::string>().c_str(), state);
  // The count picks the singular or plural text first and the state is put in afterwards, so each
  // translation has to keep the literal {state}.
  return str(gui::tr(N_("1 item, {state}"), N_("{n} items, {state}"), n))
      .attr("replace")("{state}", gui::tr(shown).attr("lower")());
}

}  // namespace

void add_panel_sketch_rows(Class& c) {
  c.def(
      "_sketch_row", "self, parent, key, label, open_ok=False, points=False",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"], mod = this_mod();
        Obj sk = self.attr("get_sketch")(key);
        Obj box = T().attr("Labelframe")(a["parent"], "text"_a = a["label"], "padding"_a = tuple({integer(10), integer(6)}));
        box.attr("pack")("fill"_a = "x", "pady"_a = pad(8, 0));
        Obj form = W().attr("Form")(box, 18).attr("pack")();
        Obj planes = mod.attr("planes_before")(self.attr("ws").attr("feats"), self.attr("index"));
        Obj plane = get(sk, "plane", str("XY"));
        // The default of get covers a missing key only; a stored None needs this second step.
        if (plane.is_none()) plane = str("XY");
        Obj plane_var = string_var(self, mod.attr("plane_label")(plane));
        std::string k = key.as<std::string>();
        // The sketch key is the prefix, so a feature with several sketches keeps them apart: key
        // "path" gives "path.plane" and "path.offset".
        self.attr("v").set_item(str(k + ".plane"), plane_var);
        // The combo shows labels, while the record needs plane names. This list has the names in
        // the same order as the labels built below, so a position in one is valid in the other.
        self.attr("widgets").set_item(str(k + ".planes"), builtin("list")(planes));
        Obj labels = list();
        for (const Obj& p : to_vector(planes)) append(labels, mod.attr("plane_label")(p));
        form.attr("combo")(str(gui::tr("Plane")), plane_var, labels, "", later(self));
        Obj off = get(sk, "offset", floating(0.0));
        Obj offset = off.is_none() || !off.truthy() ? floating(0.0) : builtin("float")(off);
        Obj off_var = string_var(self, W().attr("num_text")(offset));
        self.attr("v").set_item(str(k + ".offset"), off_var);
        form.attr("entry")(str(gui::tr("Offset from the plane")), off_var, "length");
        gui::trace(off_var, "write", later(self));
        T().attr("Label")(box, "text"_a = status_text(sk, a["points"].truthy()), "style"_a = "Muted.TLabel")
            .attr("pack")("anchor"_a = "w", "pady"_a = pad(4, 0));
        Obj bar = T().attr("Frame")(box, "style"_a = "Panel.TFrame");
        bar.attr("pack")("fill"_a = "x", "pady"_a = pad(4, 0));
        Obj edit = T().attr("Button")(bar, "text"_a = str(gui::tr("Edit sketch ...")),
                                      "command"_a = method_action(self, "edit_sketch", {key}));
        Obj icon = gui::AppRef::of(self).icons().attr("get")("sketch");
        if (!icon.is_none()) edit.attr("configure")("image"_a = icon, "compound"_a = "left");
        edit.attr("pack")("side"_a = "left");
        Obj face = T().attr("Button")(bar, "text"_a = str(gui::tr("On a face ...")),
                                      "command"_a = method_action(self, "sketch_on_face", {key}));
        face.attr("pack")("side"_a = "left", "padx"_a = pad(4, 0));
        W().attr("Tooltip")(face, str(gui::tr("Click a flat face of the part: a plane is made on it for this sketch")));
        return none();
      },
      "The row of sketch `key`: plane, offset, item count and state, and its two buttons.");
  c.def(
      "edit_sketch", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"];
        keep_typed(self);
        // The editor works on a copy; the record changes only when sketch_done receives a result.
        Obj sk = deepcopy(self.attr("get_sketch")(key));
        Obj done = gui::callable(
            [self, key](const std::vector<Obj>& args) -> Obj {
              Obj result = args.empty() ? none() : args[0];
              // No argument or None leaves the record as it was. A result is stored even if this
              // panel is no longer the current one; only the redisplay depends on that.
              if (!result.is_none()) self.attr("set_sketch")(key, result);
              if (current(self)) self.attr("ws").attr("show_property")();
              return none();
            },
            "sketch_done");
        self.attr("ws").attr("edit_sketch")(sk, self.attr("sketch_title")(key), self.attr("index"), done);
        return none();
      },
      "Opens sketch `key` in the sketch editor; the edited sketch comes back into the record.");
  c.def(
      "sketch_on_face", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"];
        keep_typed(self);
        Obj on_plane = gui::callable(
            [self, key](const std::vector<Obj>& args) -> Obj {
              // Unlike sketch_done, this changes nothing once the panel has been replaced.
              if (!current(self)) return none();
              Obj name = args.at(0);
              // The new plane stands before the feature, which moves one place on: index 3 becomes
              // 4, and the plane is then among the features before it.
              self.setattr("index", add(self.attr("index"), integer(1)));
              append(self.attr("_added_planes"), name);
              Obj sk = self.attr("get_sketch")(key);
              sk.set_item("plane", name);
              // The old offset was measured from the former plane; zero puts the sketch on the
              // face itself.
              sk.set_item("offset", floating(0.0));
              aim_into_part(self, sk);
              // The panel is shown anew before the editor opens, because edit_sketch first reads
              // the panel, and rows still holding the former plane and offset could be written
              // over the new values.
              self.attr("ws").attr("show_property")();
              self.attr("edit_sketch")(key);
              return none();
            },
            "on_plane");
        self.attr("ws").attr("pick_face_plane")(self.attr("index"), on_plane);
        return none();
      },
      "Lets the user click a flat face: a plane is made on it and the sketch opened there.");
}

}  // namespace kx::design::panel
