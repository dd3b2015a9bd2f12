// Editing the shape list: picking the shape under the pointer (the smallest one that holds
// or nearly touches it), selecting, moved copies of records, deleting, the shape list with
// its summaries, and the property panel where sizes are typed in display units.
#include <cmath>
#include <limits>

#include "sketcher.hpp"

using namespace kx::py;

namespace kx::sketcher {
namespace {

using kx::gui::pad;

// The finite number a field of `label` (translated) holds, read by the number fields' one
// rule; anything else is refused with the field's own words, naming the text.
double number(const Obj& text, const Obj& label) {
  // str() comes first because the value may not be a string. The stripped text is also what the
  // refusal quotes.
  Obj typed = builtin("str")(text).attr("strip")();
  auto v = gui::field_number(typed);
  // Infinity and NaN can be read as numbers but would spoil the geometry, so they are refused like
  // plain words. The C++ ValueError is what apply_props catches in its first handler.
  if (!v || !std::isfinite(*v)) throw ValueError(gui::not_a_number(label, typed).as<std::string>());
  return *v;
}

// Whether the keyboard focus is in a widget that takes typed text.
bool typing(const Obj& self) {
  // focus_get gives None when no widget of the application has the focus, which counts as not
  // typing.
  Obj focus = self.attr("focus_get")();
  if (focus.is_none()) return false;
  Obj T = ttk(), K = tk();
  for (const Obj& cls : {K.attr("Entry"), T.attr("Entry"), T.attr("Spinbox"), K.attr("Spinbox"), K.attr("Text")})
    if (focus.isinstance(cls)) return true;
  return false;
}

}  // namespace

// The methods here share two attributes: sk, the working copy, and sel, which is None or a
// position in sk["entities"]. As sel is a position and not an identity, code that removes or
// reorders shapes has to reset it.
void add_editing(Class& c) {
  c.def(
      "pick", "self, x, y",
      [](Args& a) -> Obj {
        Obj self = a.self(), Sk = S();
        double x = fl(a["x"]), y = fl(a["y"]);
        View v = view_of(self);
        // The pointer is needed in both spaces: in pixels for the distance to an edge, in sketch
        // coordinates for the inside test.
        double u, w;
        v.to_world(x, y, u, w);
        Obj p = point(u, w);
        std::vector<Obj> ents = to_vector(self.attr("sk")["entities"]);
        double best_area = std::numeric_limits<double>::infinity();
        Obj best = none();
        for (size_t i = 0; i < ents.size(); ++i) {
          Obj o = outline_or_none(ents[i]);
          if (o.is_none()) continue;
          // The edge distance is measured in pixels, so the reach of a click is the same at every
          // zoom. The inside test then catches clicks far from any edge.
          bool hit = min_distance(screen_points(v, o), x, y) <= kSnapPx || Sk.attr("inside")(o, p).truthy();
          if (!hit) continue;
          double area = fl(Sk.attr("area")(ents[i]));
          // The smallest hit wins so that nested shapes can be reached: a click in a hole of area
          // 1 within a plate of area 10 picks the hole. The comparison is strict, so of two equal
          // areas the earlier shape stays.
          if (best.is_none() || area < best_area) {
            best_area = area;
            best = integer(static_cast<long long>(i));
          }
        }
        return best;
      },
      "Index of the shape under canvas (x, y): the smallest that holds or nearly touches it, or None.");
  c.def(
      "select", "self, i",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // sel has to be set first, since the three calls below read it. keep stops refresh_list
        // from building the property panel, which show_props does right after; without it the
        // panel would be built twice.
        self.setattr("sel", a["i"]);
        self.attr("refresh_list")("keep"_a = true_());
        self.attr("show_props")();
        return self.attr("redraw")();
      },
      "Makes shape i (or nothing) the selected one.");
  c.def_staticmethod(
      "_moved", "e, d",
      [](Args& a) -> Obj {
        // The deep copy also covers the nested points list, so the record passed in stays as it
        // was.
        Obj e = import("copy").attr("deepcopy")(a["e"]), d = a["d"];
        double dx = fl(d[0]), dy = fl(d[1]);
        // The position keys of the shape types. Only pairs whose first key is present are shifted,
        // and sizes such as w, h and r are left alone: a rectangle at (1, 2) moved by (0.5, -1)
        // lands at (1.5, 1) with its size unchanged.
        static const char* const kPairs[][2] = {{"x", "y"}, {"xc", "yc"}, {"x1", "y1"}, {"x2", "y2"}};
        for (const auto& pr : kPairs)
          if (e.contains(pr[0])) {
            e.set_item(pr[0], floating(fl(e[pr[0]]) + dx));
            e.set_item(pr[1], floating(fl(e[pr[1]]) + dy));
          }
        // Polygon corners sit in a list and not under keys of their own, so the list is rebuilt
        // with each corner shifted.
        if (equals(get(e, "type", none()), "polygon")) {
          Obj pts = list();
          for (const Obj& q : to_vector(e["points"]))
            append(pts, list({floating(fl(q[0]) + dx), floating(fl(q[1]) + dy)}));
          e.set_item("points", pts);
        }
        return e;
      },
      "A copy of shape e moved by d = (du, dv) metres.");
  c.def(
      "delete", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), sel = self.attr("sel");
        // The Delete and BackSpace bindings sit on the whole window, so keys pressed in an entry
        // arrive here too. The focus test lets them edit the text without removing a shape.
        if (sel.is_none() || typing(self)) return none();
        self.attr("sk")["entities"].del_item(sel);
        // The shapes after the deleted one move down by one, so the old index would now name a
        // different shape or none. It is cleared before the list and the panel are rebuilt from
        // it.
        self.setattr("sel", none());
        self.attr("refresh_list")();
        return self.attr("redraw")();
      },
      "Removes the selected shape (not while text is being typed).");
  c.def(
      "refresh_list", "self, keep=False",
      [](Args& a) -> Obj {
        Obj self = a.self(), lst = self.attr("list"), labels = module().attr("TYPE_LABEL");
        Obj describe = module().attr("describe");
        for (const Obj& row : to_vector(lst.attr("get_children")())) lst.attr("delete")(row);
        Obj errors = tuple({Obj::borrow(PyExc_KeyError), Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_TypeError)});
        std::vector<Obj> ents = to_vector(self.attr("sk")["entities"]);
        for (size_t i = 0; i < ents.size(); ++i) {
          Obj summary;
          // One bad record must not keep the others off the list, so the expected errors turn its
          // summary into "?". Other errors are passed on.
          try {
            summary = describe(ents[i]);
          } catch (const error_already_set&) {
            if (!clear_error_if(errors)) throw;
            summary = str("?");
          }
          Obj type = get(ents[i], "type", none());
          // A record of a type the dialog does not make is listed under its own type name.
          Obj label = labels.contains(type) ? gui::tr(labels[type]) : builtin("str")(type);
          // The row id is the index counted from 0, the visible number counts from 1: shape 0 has
          // the id "0" and the text "1. ...". _list_selected turns the id back into sel, so the
          // two methods must agree on this form.
          lst.attr("insert")("", "end", "iid"_a = std::to_string(i),
                             "text"_a = str(std::to_string(i + 1) + ". " + label.as<std::string>()),
                             "values"_a = tuple({summary}));
        }
        Obj sel = self.attr("sel");
        // Rebuilding dropped the list's own selection, so it is set again from sel; an index past
        // the end selects nothing.
        if (!sel.is_none() && sel.as<long long>() < static_cast<long long>(ents.size()))
          lst.attr("selection_set")(builtin("str")(sel));
        if (!a["keep"].truthy()) self.attr("show_props")();
        return none();
      },
      "Rebuilds the shape list; unless keep, rebuilds the property panel too.");
  c.def(
      "_list_selected", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), chosen = self.attr("list").attr("selection")();
        // The selection is a tuple of row ids, empty when no row is chosen, which becomes None.
        Obj i = chosen.truthy() ? builtin("int")(chosen[0]) : none();
        // Setting the selection in refresh_list raises the same event as a click does. When it
        // merely repeats sel, returning here avoids a needless panel rebuild, which would throw
        // away text being typed.
        if (i == self.attr("sel")) return none();
        self.setattr("sel", i);
        self.attr("show_props")();
        return self.attr("redraw")();
      },
      "Selects the shape chosen in the list.");
  c.def(
      "show_props", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), props = self.attr("props");
        for (const Obj& w : to_vector(props.attr("winfo_children")())) w.attr("destroy")();
        Obj sel = self.attr("sel"), ents = self.attr("sk")["entities"];
        Obj fields = module().attr("FIELDS");
        // The hint stands in for the fields when nothing is selected, the index is past the end or
        // the type has no entry in FIELDS. The bounds test has to come before ents[sel] is read.
        if (sel.is_none() || sel.as<long long>() >= ents.len() || !fields.contains(get(ents[sel], "type", none()))) {
          gui::widgets()
              .attr("wrap_label")(ttk().attr("Label")(props, "text"_a = gui::tr("Select a shape to type its exact size."),
                                                      "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(260)))
              .attr("pack")("anchor"_a = "w");
          return none();
        }
        Obj e = ents[sel], u = widgets().attr("units")(), num = widgets().attr("num_text");
        Obj form = widgets().attr("Form")(props, "label_width"_a = 14).attr("pack")();
        Obj vars = dict();
        // apply_props reads the typed texts from this dict by field key. It also keeps the
        // variables alive: tkinter unsets a Tcl variable once its StringVar is collected, which
        // would blank the entry.
        self.setattr("vars", vars);
        std::string unit = u.attr("unit")("length").as<std::string>();
        // The key binding passes an event that apply_props does not take, so this wrapper drops
        // it.
        Obj apply = gui::callable([self](const std::vector<Obj>&) -> Obj { return self.attr("apply_props")(); });
        // A FIELDS row holds the record key, the label and a flag for lengths. Flagged values are
        // stored in SI and shown in the display unit; the others, such as an angle or a count, are
        // shown as stored.
        for (const Obj& row : to_vector(fields[e["type"]])) {
          Obj key = row[0];
          bool is_len = row[2].truthy();
          // A regular polygon without an angle has its first corner at 90 degrees: show that.
          Obj fallback = integer(equals(key, "angle") ? 90 : 0);
          double v = fl(get(e, key.as<std::string>().c_str(), fallback));
          Obj text = is_len ? num(u.attr("from_si")(floating(v), "length")) : num(floating(v));
          Obj var = tk().attr("StringVar")(self, "value"_a = text);
          vars.set_item(key, var);
          Obj entry = form.attr("entry")(gui::tr(row[1]), var, is_len ? str(unit) : str(""), "width"_a = 10);
          gui::bind(entry, "<Return>", apply);
        }
        if (equals(e["type"], "polygon")) {
          form.attr("note")(gui::tr("Corners (u v, one pair per line):"));
          Obj box = tk().attr("Text")(props, "height"_a = 6, "width"_a = 28);
          std::string text;
          for (const Obj& q : to_vector(get(e, "points", list()))) {
            if (!text.empty()) text += "\n";
            text += num(u.attr("from_si")(floating(fl(q[0])), "length")).as<std::string>() + " " +
                    num(u.attr("from_si")(floating(fl(q[1])), "length")).as<std::string>();
          }
          box.attr("insert")("1.0", text);
          box.attr("pack")("fill"_a = "x");
          // Set only for polygons, and apply_props reads it only for them; after another shape is
          // selected it still refers to a destroyed box.
          self.setattr("points_text", box);
        }
        ttk().attr("Button")(props, "text"_a = gui::tr("Apply"), "command"_a = call_method(self, "apply_props"))
            .attr("pack")("anchor"_a = "e", "pady"_a = pad(6, 0));
        return none();
      },
      "Builds the property fields of the selected shape.");
  c.def(
      "apply_props", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), sel = self.attr("sel");
        if (sel.is_none()) return none();
        Obj ents = self.attr("sk")["entities"];
        // The typed values go into a copy, so a refusal at the third field does not leave the
        // first two changed in the sketch. The copy replaces the shape only after all checks have
        // passed.
        Obj e = import("copy").attr("deepcopy")(ents[sel]), u = widgets().attr("units")();
        try {
          Obj vars = self.attr("vars");
          for (const Obj& row : to_vector(module().attr("FIELDS")[e["type"]])) {
            Obj key = row[0];
            double v = number(vars[key].attr("get")(), gui::tr(row[1]));
            // Lengths go back to SI. The count "n" has to be a whole number, so it is rounded with
            // Python's round, which takes halves to the even side: 6.4 and 6.5 both give 6.
            if (row[2].truthy()) e.set_item(key, u.attr("to_si")(floating(v), "length"));
            else if (equals(key, "n")) e.set_item(key, builtin("round")(floating(v)));
            else e.set_item(key, floating(v));
          }
          if (equals(e["type"], "polygon")) {
            // Tk ends the content of a Text widget with a newline of its own; "end-1c" leaves it
            // out.
            std::string text = self.attr("points_text").attr("get")("1.0", "end-1c").as<std::string>();
            // A comma only separates, so "1,2" and "1, 2" both read as two numbers. A decimal
            // comma is therefore refused: "1,5 2" becomes three words.
            for (char& ch : text)
              if (ch == ',') ch = ' ';
            Obj pts = list(), corners = str(gui::tr("Corners"));
            for (const Obj& line : to_vector(str(text).attr("splitlines")())) {
              std::vector<Obj> words = to_vector(line.attr("split")());
              if (words.empty()) continue;
              if (words.size() != 2) throw ValueError(gui::tr("each corner needs two numbers"));
              append(pts, list({u.attr("to_si")(floating(number(words[0], corners)), "length"),
                                u.attr("to_si")(floating(number(words[1], corners)), "length")}));
            }
            e.set_item("points", pts);
          }
          // The side count is tested before the outline is built, so an excessive one is refused
          // without computing its corners.
          std::string why = too_many_sides(e);
          if (!why.empty()) throw ValueError(why);
          // Called just for the error it raises on a shape that cannot be built; the result is
          // dropped.
          S().attr("outline")(e);
        } catch (const ValueError& err) {
          set_status(self, str(fill(gui::tr("Not applied: {why}"), "{why}", err.what())));
          return none();
        } catch (const error_already_set&) {
          // A ValueError raised inside a Python call arrives here and not in the handler above,
          // yet ends in the same message. A null result means that the pending error is of another
          // kind, and it is passed on.
          Obj err = take_error_if(PyExc_ValueError);
          if (err.is_null()) throw;
          set_status(self, str(fill(gui::tr("Not applied: {why}"), "{why}", gui::error_text(err))));
          return none();
        }
        ents.set_item(sel, e);
        // Clears the message that an earlier refusal may have left.
        set_status(self, str(""));
        // keep leaves the property panel standing, so the fields and the focus survive while the
        // summary in the list is renewed.
        self.attr("refresh_list")("keep"_a = true_());
        return self.attr("redraw")();
      },
      "Checks the typed sizes and puts them into the selected shape.");
}

}  // namespace kx::sketcher
