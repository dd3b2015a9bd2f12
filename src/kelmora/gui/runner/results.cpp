// The result record's pieces that every run shares: display settings, fields, vector
// values of boundary conditions, displacement fields and the texts of points and flags.
#include "runner.hpp"

namespace kx::runner {

using namespace kx::py;

// Sets the interface language as a side effect, so a run calls this ahead of its first translated
// message. A project whose _display is absent or empty gets English, and UnitSystem then receives
// what get returns for a missing "units".
Obj display(const Obj& p) {
  Obj d = get(p, "_display");
  if (!d.truthy()) d = dict();
  import("kelmora.gui.translations").attr("set_language")(get(d, "language", str("en")));
  return import("kelmora.units").attr("UnitSystem")(get(d, "units"));
}

// Reads keys[0] to keys[dim - 1], so keys needs at least dim entries. The result has dim entries
// even when num has added to problems, so the caller has to raise the problems before it trusts
// the numbers.
Obj vec(const Obj& bc, const Obj& keys, const Obj& name, const Obj& problems, long long dim, bool blank_as_none) {
  Obj out = list();
  std::string label = name.as<std::string>();
  for (long long i = 0; i < dim; ++i) {
    Obj k = keys[i];
    // The component's key follows the name in the label, so that a problem points at one entry:
    // name "inlet" and key "vx" give "inlet vx".
    Obj v = num(bc.attr("get")(k), str(label + " " + k.as<std::string>()), problems, false, true);
    // With blank_as_none a component left blank stays distinguishable from a typed 0; without it
    // both become 0.0.
    if (v.is_none()) append(out, blank_as_none ? none() : floating(0.0));
    else append(out, v);
  }
  return out;
}

Obj quantity(const Obj& bc, const project::Quantity& q, const Obj& name, const Obj& problems, long long dim,
             bool blank_as_none) {
  // The label is translated first and then filled with the boundary's name. In the vector case vec
  // adds the component's key to this finished text.
  Obj label = str(format(gui::tr(q.label), "name"_a = name));
  if (q.vector()) {
    Obj keys = list();
    for (const char* k : q.keys) append(keys, k);
    return vec(bc, keys, label, problems, dim, blank_as_none);
  }
  // A single-valued quantity is read from its first key, so its table row must have at least one.
  Obj v = get(bc, *q.keys.begin());
  // The row's default takes the place of a blank before num runs, so it passes the same test as a
  // typed value. A blank without a default reaches num and is judged by blank_ok.
  if (q.has_if_blank && (v.is_none() || equals(v, ""))) v = floating(q.if_blank);
  return num(v, label, problems, q.positive, q.blank_ok);
}

const project::ConditionType* condition_of(const Obj& analysis, const Obj& bc) {
  Obj type = get(bc, "type");
  const bool cfd = equals(analysis, "cfd");
  // The default holds for flow alone: in other analyses a missing type stays None, fails the text
  // test below and gives nullptr.
  if (cfd && type.is_none()) type = str("wall");
  // A type that is not text, such as a number, ends here as an unknown condition and does not
  // reach the string conversion below.
  if (!PyUnicode_Check(type.get())) return nullptr;
  Obj family = import("kelmora.gui.project").attr("bc_family")(analysis);
  return project::condition_type(family.as<std::string>(), type.as<std::string>());
}

bool is_facet_set(const Obj& mesh, const Obj& name) { return mesh.attr("facet_set_names").contains(name); }

// The label stays an untranslated template with its values beside it in args, such as
// "Displacement {c}" with {"c": "x"}, so the text can still be put in another language later. A
// null args becomes an empty dict, which spares readers a test.
Obj make_field(const char* label, const Obj& kind, const char* loc, const Obj& values, const Obj& args) {
  Obj f = dict();
  f.set_item("label", label);
  f.set_item("args", args.is_null() ? dict() : args);
  f.set_item("kind", kind);
  f.set_item("loc", loc);
  f.set_item("values", values);
  return f;
}

// u has one row per node and one column per direction. dim may be at most 3, the number of letters
// below; dim = 2 gives the fields ux and uy beside the total.
Obj displacement_fields(const Obj& u, long long dim, Obj mag) {
  // The norm runs over every column of u, not just the first dim. A caller that already holds the
  // solver's magnitude passes it, so that the field and the reported maximum come from the same
  // array.
  if (mag.is_null()) mag = import("numpy").attr("linalg").attr("norm")(u, "axis"_a = 1);
  Obj fields = dict();
  fields.set_item("displacement", make_field(N_("Total displacement"), str("displacement"), "node", mag, Obj()));
  const char* letters = "xyz";
  for (long long i = 0; i < dim; ++i) {
    std::string c(1, letters[i]);
    Obj args = dict();
    args.set_item("c", c);
    // This is u[:, i]. For a NumPy array such a slice is a view, so the field shares its memory
    // with u.
    Obj column = u[tuple({builtin("slice")(none()), integer(i)})];
    fields.set_item("u" + c, make_field(N_("Displacement {c}"), str("displacement"), "node", column, args));
  }
  return tuple({fields, mag});
}

// The text goes in as a value, not as the template, because str.format reads braces in the
// template alone: a name holding "{" is shown as it is.
Obj verbatim(const std::string& text) { return line("{text}", "text"_a = text); }
// The tag and the order of the items are a contract with shown(), which picks them by position.
// The value stays in SI here and is converted when the line is shown.
Obj qty(const Obj& si, const char* kind, int digits) { return tuple({str("qty"), si, str(kind), integer(digits)}); }
Obj qty(double si, const char* kind, int digits) { return qty(floating(si), kind, digits); }
Obj unit_of(const char* kind) { return tuple({str("unit"), str(kind)}); }
// Coordinates become Python floats, so the record holds plain numbers and no reference to the
// mesh's array. x needs at least dim entries.
Obj point(const Obj& x, long long dim) {
  Obj xs = list();
  for (long long i = 0; i < dim; ++i) append(xs, builtin("float")(x[i]));
  return tuple({str("point"), xs});
}
Obj components(const char* prefix, const Obj& values, long long count, const char* kind) {
  Obj xs = list();
  std::vector<Obj> v = to_vector(values);
  // The shorter of count and the vector's own length wins: three values with count 2 keep the
  // first two, and two values with count 3 keep both.
  for (size_t i = 0; i < v.size() && static_cast<long long>(i) < count; ++i) append(xs, builtin("float")(v[i]));
  return tuple({str("components"), str(prefix), xs, str(kind)});
}
void reaction_lines(std::vector<Obj>& lines, const char* header, const Obj& supports, const Obj& reactions,
                    long long count, long long shared) {
  lines.push_back(line(header, "unit"_a = unit_of("force")));
  // Each support is looked up in reactions, so the caller must have filled in an entry for every
  // name first, a zero one included.
  for (const Obj& name : to_vector(supports))
    lines.push_back(line("  {name}: {r}", "name"_a = name, "r"_a = components("R", reactions[name], count, "force")));
  // The solver credits a direction held by two supports to the one fixed first, which is the
  // one listed first: the project's conditions are applied in their order.
  if (shared > 0)
    lines.push_back(line(N_("Where two supports hold a node in the same direction, its reaction counts once, for "
                            "the support listed first, so that the reactions balance the loads.")));
}
Obj stepped_reactions(std::vector<Obj>& lines, const Obj& r, const Obj& supports, long long dim) {
  Obj reactions = dict();
  Obj carried = r.attr_or("reactions", dict());
  // A solution without reactions adds no lines, not even the header, and gives an empty dict.
  if (carried.len() == 0) return reactions;
  for (const Obj& name : to_vector(supports)) {
    // A support the solver reports nothing for keeps this zero entry, which the lookup in
    // reaction_lines relies on.
    Obj entry = list({floating(0.0), floating(0.0), floating(0.0)});
    if (carried.contains(name)) {
      std::vector<Obj> f = to_vector(carried[name]);
      // Entries have three components whatever the solver gives: a plane force [5, -2] becomes [5,
      // -2, 0].
      for (size_t c = 0; c < f.size() && c < 3; ++c) entry.set_item(static_cast<long long>(c), builtin("float")(f[c]));
    }
    reactions.set_item(name, entry);
  }
  // dim limits the components that are printed; the returned entries keep all three.
  reaction_lines(lines, N_("Reactions at supports at the last step ({unit}):"), supports, reactions, dim,
                 r.attr_or("shared_holds", integer(0)).as<long long>());
  return reactions;
}
Obj in_unit(double si, const char* kind, const char* format) {
  return tuple({str("in_unit"), floating(si), str(kind), str(format)});
}
Obj said(const char* text) { return tuple({str("said"), str(text)}); }
Obj converged_said(bool flag) { return said(flag ? N_("converged") : N_("not converged")); }

namespace {

// Turns one value of a summary line into what str.format receives. Any tuple is taken for a tagged
// piece, so its first item must be a text; numbers, names and lists pass through unchanged, as
// does a tuple with an unknown tag.
Obj shown(const Obj& v, const Obj& U) {
  if (!v.isinstance(builtin("tuple"))) return v;
  const std::string tag = v[0].as<std::string>();
  if (tag == "qty") return U.attr("fmt")(v[1], v[2], v[3]);
  if (tag == "unit") return U.attr("unit")(v[1]);
  if (tag == "point") return str(fmt_xyz(v[1], v[1].len(), U));
  if (tag == "said") return str(gui::tr(v[1].as<std::string>().c_str()));
  if (tag == "in_unit")
    return str(kx::parity::format_float(to_float(U.attr("from_si")(v[1], v[2])), v[3].as<std::string>()));
  // With prefix "R", values [1000, 0] and a display unit equal to the SI one, the text is "Rx =
  // 1.0000e+03, Ry = 0.0000e+00". The unit is left out because the header line carries it.
  if (tag == "components") {
    const char* letters = "xyz";
    std::string out, prefix = v[1].as<std::string>();
    std::vector<Obj> xs = to_vector(v[2]);
    for (size_t i = 0; i < xs.size() && i < 3; ++i)
      out += (i ? ", " : "") + prefix + letters[i] + " = " +
             kx::parity::format_float(to_float(U.attr("from_si")(xs[i], v[3])), ".4e");
    return str(out);
  }
  return v;
}

}  // namespace

// Does not alter the lines it is given, so the same stored lines can be turned into text again
// after a change of language or units.
std::string summary_text(const Obj& lines, const Obj& U) {
  std::string out;
  bool first = true;
  for (const Obj& rec : to_vector(lines)) {
    Obj tmpl = rec[0], args = rec[1];
    std::string text;
    // A tuple as template is the pair of line_n: the count in its third place selects the singular
    // or plural text in the language of the moment.
    if (tmpl.isinstance(builtin("tuple")))
      text = gui::tr(tmpl[0].as<std::string>().c_str(), tmpl[1].as<std::string>().c_str(), tmpl[2].as<long long>());
    else
      text = gui::tr(tmpl.as<std::string>().c_str());
    // A line without values skips str.format, so braces in such a text would be shown as they
    // stand.
    if (args.len() > 0) {
      Obj filled = dict();
      for (auto [k, v] : items(args)) filled.set_item(k, shown(v, U));
      // Translation comes before filling because the catalogue knows the template, not the
      // finished sentence. Numbers that shown() passes through are still numbers here, which specs
      // such as {res:.1e} need.
      text = str(text).attr("format")(starstar(filled)).as<std::string>();
    }
    out += (first ? "" : "\n") + text;
    first = false;
  }
  return out;
}

Obj run_result(const Obj& fields, const Obj& displacement, const Obj& stress, const char* default_field,
               const std::vector<Obj>& lines, const Obj& modes, const Obj& values, const Obj& U) {
  // The record gets a list of its own. solve() may append to it later and then has to rebuild
  // "summary", which is not derived again by itself.
  Obj kept = list();
  for (const Obj& l : lines) append(kept, l);
  Obj res = dict();
  res.set_item("fields", fields);
  res.set_item("displacement", displacement);
  // The key is missing, not None, when a run has no stresses, so readers must test for it.
  if (!stress.is_null()) res.set_item("stress", stress);
  res.set_item("default", default_field);
  res.set_item("summary", summary_text(kept, U));
  res.set_item("summary_lines", kept);
  res.set_item("modes", modes.is_null() ? list() : modes);
  res.set_item("values", values);
  return res;
}

// Four significant digits for each coordinate, then one space and the unit: (0.0125, 0.03) m in mm
// is "12.5, 30 mm". refuse_free_solids splits the text at its last space, so that layout has to
// stay.
std::string fmt_xyz(const Obj& x, long long dim, const Obj& U) {
  std::string out;
  for (long long i = 0; i < dim; ++i) {
    double v = to_float(U.attr("from_si")(x[i], "length"));
    if (i) out += ", ";
    out += kx::parity::format_float(v, ".4g");
  }
  return out + " " + U.attr("unit")("length").as<std::string>();
}

std::string converged(bool flag) { return flag ? gui::tr("converged") : gui::tr("not converged"); }

// Index of the largest entry (the first of equal ones).
Py_ssize_t argmax(const Obj& values) {
  Array<double> a = as_array<double>(values);
  // Empty input gives 0 as well, so a caller that indexes with the result needs at least one
  // entry. A NaN after the first entry is not chosen, since comparisons with it are false; a NaN
  // in the first place stays the answer.
  Py_ssize_t best = 0;
  for (size_t i = 1; i < a.size(); ++i)
    if (a[i] > a[static_cast<size_t>(best)]) best = static_cast<Py_ssize_t>(i);
  return best;
}

// Unlike argmax, NumPy's max returns NaN when any entry is NaN and raises ValueError for an empty
// array.
double max_of(const Obj& values) { return to_float(builtin("float")(import("numpy").attr("max")(values))); }

void define_results(Module& m) {
  m.def(
      "summary_text", "lines, units",
      [](Args& a) { return str(summary_text(a["lines"], a["units"])); },
      "The text of a result's summary_lines in the current language, with its quantities in\n"
      "units (a UnitSystem): a summary made before a change of either is remade in the new ones.");
  m.def(
      "mode_label", "mode, units",
      [](Args& a) -> Obj {
        // A mode with a label_line is treated as a one-line summary, so its text follows the
        // present language and units; otherwise the label stored at solve time is returned.
        Obj line = get(a["mode"], "label_line");
        return line.is_none() ? a["mode"]["label"] : str(summary_text(list({line}), a["units"]));
      },
      "The label of a result's mode in the current language (its stored label when it has no\n"
      "label_line).");
  m.def("_display", "p, /", [](Args& a) { return display(a["p"]); },
        "Switches the language to the project copy's display setting and returns its UnitSystem.");
  m.def(
      "_field", "label, kind, loc, values, /, **args",
      [](Args& a) {
        Obj f = dict();
        f.set_item("label", a["label"]);
        f.set_item("args", builtin("dict")(a["args"]));
        f.set_item("kind", a["kind"]);
        f.set_item("loc", a["loc"]);
        f.set_item("values", a["values"]);
        return f;
      },
      "A result field: {'label', 'args', 'kind', 'loc', 'values'}.");
  m.def(
      "_vec", "bc, keys, name, problems, dim, blank_as_none=False",
      [](Args& a) {
        return vec(a["bc"], a["keys"], a["name"], a["problems"], a["dim"].as<long long>(), a["blank_as_none"].truthy());
      },
      "The first dim components of a vector condition; bad entries become problems.");
  m.def(
      "_is_facet_set", "mesh, name",
      [](Args& a) { return boolean(is_facet_set(a["mesh"], a["name"])); },
      "True when name is a boundary facet set of the mesh.");
  m.def(
      "_displacement_fields", "u, dim",
      [](Args& a) { return displacement_fields(a["u"], a["dim"].as<long long>()); },
      "(fields, magnitude per node) of a nodal displacement array.");
  m.def(
      "_fmt_xyz", "x, dim, U", [](Args& a) { return str(fmt_xyz(a["x"], a["dim"].as<long long>(), a["U"])); },
      "The first dim coordinates of a point in the display length unit.");
  m.def(
      "_converged", "flag", [](Args& a) { return str(converged(a["flag"].truthy())); },
      "The translated word for a convergence flag.");
}

}  // namespace kx::runner
