// kelmora.materials: material records, the hardening estimate, queries and user materials.
#include <cmath>

#include "materials.hpp"
#include "kx_messages.hpp"

using namespace kx::py;

namespace kx::materials {

namespace {

// Rich comparison reports a raised Python error as -1, so the result goes through check before it
// is read; otherwise values that cannot be ordered, such as a text against a number, would count
// as a plain "no".
bool compare(const Obj& a, const Obj& b, int op) {
  int r = PyObject_RichCompareBool(a.get(), b.get(), op);
  check(r >= 0);
  return r == 1;
}

// x * factor, or None for None.
Obj scaled(const Obj& x, double factor) { return x.is_none() ? none() : mul(x, floating(factor)); }

}  // namespace

// Fits a straight line from the yield point to the fracture point and turns its slope into a
// plastic modulus. Traced for E 200e9, yield 250e6, ultimate 400e6, elongation 0.2: eps_y =
// 0.00125, tangent = 150e6 / 0.19875, about 754.7e6, and H = E * tangent / (E - tangent), about
// 757.6e6 Pa. Data that fit no such line give None instead of an error, so callers test the result
// with is_none.
Obj bilinear_hardening(const Obj& E, const Obj& yield_stress, const Obj& ultimate, const Obj& elongation) {
  Obj zero = integer(0);
  for (const Obj* v : {&E, &yield_stress, &ultimate, &elongation}) {
    // The truth test has to come first: it takes out None and zero, and ordering None against 0
    // would raise TypeError. The comparison then drops negative numbers, and NaN too, since NaN is
    // not greater than 0.
    if (!v->truthy() || !compare(*v, zero, Py_GT)) return none();
  }
  // Without a rise from yield to ultimate the slope would be zero or negative, so equal strengths
  // give None as well.
  if (compare(ultimate, yield_stress, Py_LE)) return none();
  Obj eps_y = truediv(yield_stress, E);
  // The elongation must lie beyond the elastic strain at yield; at equality the next division
  // would be by zero.
  if (compare(elongation, eps_y, Py_LE)) return none();
  Obj tangent = truediv(sub(ultimate, yield_stress), sub(elongation, eps_y));
  // This keeps E - tangent positive in the formula below: a tangent equal to E would divide by
  // zero and a steeper one would give a negative H.
  if (compare(tangent, E, Py_GE)) return none();
  return builtin("float")(truediv(mul(E, tangent), sub(E, tangent)));
}

// Converts by fixed factors (GPa by 1e9, MPa by 1e6, micrometre per metre by 1e-6, percent by
// 1/100), and a None stays None throughout. Every key is written even when its value is None, so
// code that indexes a built record does not meet a missing key. nu, k and cp are stored as given,
// so an integer stays an integer there.
Obj solid_record(const Obj& name, const Obj& cat, const Obj& rho, const Obj& E_gpa, const Obj& nu, const Obj& uts_mpa,
                 const Obj& ys_mpa, const Obj& elong_pct, const Obj& k, const Obj& cp, const Obj& alpha_um,
                 const Obj& source, const Obj& assumed, const Obj& note, const Obj& flexural_mpa,
                 bool estimate_hardening) {
  Obj r = dict();
  r.set_item("name", name);
  r.set_item("category", cat);
  r.set_item("kind", "solid");
  // Density needs no scaling, so the call to float is what turns an integer such as 7850 into
  // 7850.0; None is kept apart because float(None) raises.
  r.set_item("density", rho.is_none() ? none() : builtin("float")(rho));
  r.set_item("E", scaled(E_gpa, 1e9));
  r.set_item("nu", nu);
  r.set_item("yield_stress", scaled(ys_mpa, 1e6));
  r.set_item("ultimate", scaled(uts_mpa, 1e6));
  // Percent becomes a fraction, 20 giving 0.2, which is the form bilinear_hardening expects next
  // to yield_stress / E.
  r.set_item("elongation", elong_pct.is_none() ? none() : truediv(elong_pct, integer(100)));
  // The key is set now, so it exists, and keeps its place in the record, whether or not an
  // estimate follows.
  r.set_item("hardening", none());
  r.set_item("conductivity", k);
  r.set_item("specific_heat", cp);
  r.set_item("thermal_expansion", scaled(alpha_um, 1e-6));
  r.set_item("flexural_strength", scaled(flexural_mpa, 1e6));
  r.set_item("source", source);
  // A new list is made because "hardening" may be appended below: the caller's sequence stays
  // unchanged, and a tuple, such as the default of _solid, becomes something that can grow. The
  // record refers to this same list, so the later append shows in it.
  Obj assumed_list = builtin("list")(assumed);
  r.set_item("assumed", assumed_list);
  r.set_item("note", note);
  if (estimate_hardening) {
    // The values are read back from the record, not from the arguments, because the estimate needs
    // them already in Pa and as a fraction.
    Obj E = r["E"], ys = r["yield_stress"], uts = r["ultimate"], el = r["elongation"];
    if (E.truthy() && ys.truthy() && uts.truthy() && el.truthy()) {
      Obj h = bilinear_hardening(E, ys, uts, el);
      // An estimate and its entry in "assumed" are added together, so a hardening value worked out
      // here is always marked as not coming from the source.
      if (!h.is_none()) {
        r.set_item("hardening", h);
        append(assumed_list, "hardening");
      }
    }
  }
  return r;
}

// Nothing is converted here, so callers must pass SI values, with the reference temperature in °C.
// Each record gets an "assumed" list of its own, which keeps fluids and solids alike for code that
// reads it.
Obj fluid_record(const Obj& name, const Obj& cat, const Obj& rho, const Obj& mu, const Obj& k, const Obj& cp,
                 const Obj& beta, const Obj& t_c, const Obj& source, const Obj& note) {
  Obj r = dict();
  r.set_item("name", name);
  r.set_item("category", cat);
  r.set_item("kind", "fluid");
  r.set_item("density", rho);
  r.set_item("viscosity", mu);
  r.set_item("conductivity", k);
  r.set_item("specific_heat", cp);
  r.set_item("expansion", beta);
  r.set_item("reference_temperature", t_c);
  r.set_item("source", source);
  r.set_item("assumed", list());
  r.set_item("note", note);
  return r;
}

}  // namespace kx::materials

using namespace kx::materials;

namespace {

// These names must match the keys solid_record writes. The properties function reads them with
// get, so a misspelt name would yield None there without any error. Their order is also the order
// of SOLID_KEYS and of the dictionary properties returns.
const char* const kSolidKeys[] = {"density",          "E",         "nu",           "yield_stress",  "ultimate",
                                  "elongation",       "hardening", "conductivity", "specific_heat", "thermal_expansion",
                                  "flexural_strength"};
// The same rule holds against fluid_record. Three names, density, conductivity and specific_heat,
// occur in both lists.
const char* const kFluidKeys[] = {"density",       "viscosity", "conductivity",
                                  "specific_heat", "expansion", "reference_temperature"};

const char* const kDoc =
    "The engineering materials library: solids and fluids in SI units, and the user's own\n"
    "materials.\n"
    "\n"
    "Solid records hold density (kg/m³), E (Pa), nu (1), yield_stress (Pa), ultimate (Pa,\n"
    "ultimate tensile strength), elongation (fraction at break, 0.2 for 20 %), hardening\n"
    "(Pa, linear isotropic hardening modulus H), conductivity (W/(m K)), specific_heat\n"
    "(J/(kg K)), thermal_expansion (1/K, linear) and flexural_strength (Pa, ceramics only).\n"
    "Fluid records hold density (kg/m³), viscosity (Pa s), conductivity (W/(m K)),\n"
    "specific_heat (J/(kg K)), expansion (1/K, volumetric) and reference_temperature (°C).\n"
    "Every record also has name, category, kind, source, assumed and note.\n"
    "\n"
    "The values are typical room-temperature figures for choosing a material and for first\n"
    "analyses, not certified data for a grade, temper or product form. A value of None means\n"
    "that the source does not give it; the application asks for it only when an analysis\n"
    "needs it. The list 'assumed' names the values of a record that are not from its source.\n"
    "\n"
    "Hardening estimate: for metals, H comes from a bilinear fit through the yield point\n"
    "(yield_stress / E, yield_stress) and the fracture point (elongation, ultimate):\n"
    "    Et = (ultimate - yield_stress) / (elongation - yield_stress / E)\n"
    "    H  = E * Et / (E - Et)\n"
    "Engineering stress and strain are used, so H describes the average hardening up to\n"
    "failure, not necking. Refine H from a measured stress-strain curve when plastic strains\n"
    "matter.\n"
    "\n"
    "User materials are kept in materials.json in the folder named by KELMORA_HOME\n"
    "(default ~/.kelmora) and read afresh on every query.\n";

// The attribute is looked up at each call, so a value rebound on the module from Python is the one
// used.
Obj mod_attr(const Args& a, const char* name) { return a.module().attr(name); }

// ---- the user materials file ---------------------------------------------------------

// Paths stay Python texts: a folder name need not be valid UTF-8.
Obj custom_path() {
  // The environment is read on every call, so a change of KELMORA_HOME takes effect at once. With
  // KELMORA_HOME=/data/k the result is /data/k/materials.json; unset or empty, it falls back to
  // .kelmora in the home folder. Only the default goes through expanduser, so a "~" inside
  // KELMORA_HOME is taken literally.
  Obj os = import("os");
  Obj home = os.attr("environ").attr("get")("KELMORA_HOME");
  if (home.is_none() || !home.truthy()) {
    home = os.attr("path").attr("join")(os.attr("path").attr("expanduser")("~"), ".kelmora");
  }
  return os.attr("path").attr("join")(home, "materials.json");
}

bool is_kind(const Obj& kind) { return equals(kind, "solid") || equals(kind, "fluid"); }

// The user materials of the file, and whether the file held anything that could not be
// read (a damaged file, a top level that is not a list, passed-over elements).
struct Custom {
  // Copies of the accepted elements in file order, each with a usable name, a valid kind and the
  // category "custom".
  Obj materials;
  // True tells writers that saving the materials above would lose something the file holds, so
  // they must call keep_aside first.
  bool unreadable = false;
};

// The largest user materials file read (200,000 materials take about 17 MB).
constexpr size_t kMaxCustomBytes = size_t(256) << 20;

// Never gives up on the whole file for one bad element: it passes over that element, sets the flag
// and reads on. Queries use only the materials, while add_custom and remove_custom also act on the
// flag.
Custom read_custom(const Obj& path) {
  Custom out{list(), false};
  Obj os_path = import("os").attr("path");
  Obj data = read_json_file(path, kx::msg::kUserMaterialsFile.text, kMaxCustomBytes);
  if (data.is_null()) {
    // A null result alone does not tell an absent file from one that could not be read, so the
    // path itself is looked at. lexists also sees a link whose target is gone; a folder in that
    // place does not set the flag.
    out.unreadable = os_path.attr("lexists")(path).truthy() && !os_path.attr("isdir")(path).truthy();
    return out;
  }
  // A file whose JSON is just null arrives here as None, not as a null Obj, and so counts as
  // unreadable like any other top level that is not a list.
  if (!PyList_Check(data.get())) {
    out.unreadable = true;
    return out;
  }
  for (const Obj& item : to_vector(data)) {
    if (!PyDict_Check(item.get())) {
      out.unreadable = true;
      continue;
    }
    // get yields None for an absent key, so an incomplete element is passed over by the test below
    // instead of raising KeyError.
    Obj name = item.attr("get")("name");
    Obj kind = item.attr("get")("kind");
    // A name is one line of visible text: one with a control character would be put into a
    // project that then could not be opened again.
    if (!name.truthy() || (PyUnicode_Check(name.get()) && !control_character(name).empty()) ||
        !PyUnicode_Check(kind.get()) || !is_kind(kind)) {
      out.unreadable = true;
      continue;
    }
    // PyDict_Copy returns a new reference, which steal takes over without counting it a second
    // time.
    Obj m = Obj::steal(PyDict_Copy(item.get()));
    // Set whatever the file says, so a stored category cannot place a user material among the
    // library's. Writers take it out again with without_category.
    m.set_item("category", "custom");
    // These defaults fill only absent keys; a stored null stays None. As just the category is
    // removed before saving, the defaults become part of the file the next time a material is
    // added or removed.
    if (!m.contains("source")) m.set_item("source", "User-defined");
    if (!m.contains("assumed")) m.set_item("assumed", list());
    if (!m.contains("note")) m.set_item("note", "");
    append(out.materials, m);
  }
  return out;
}

void save_custom(const Obj& materials) {
  // Written as received, but only a list of dictionaries: anything else would replace the
  // user's materials with a file that reads as none (save_custom(m) for one material).
  if (!PyList_Check(materials.get()) && !PyTuple_Check(materials.get()))
    throw TypeError("save_custom needs a list of material dictionaries, not " + materials.type_name());
  // All elements are checked before the folder is made or the file touched, so a wrong argument
  // leaves the disk as it was.
  for (const Obj& m : to_vector(materials))
    if (!PyDict_Check(m.get()))
      throw TypeError("save_custom needs a list of material dictionaries, not a list holding " + m.type_name());
  Obj path = custom_path();
  Obj os = import("os");
  os.attr("makedirs")(os.attr("path").attr("dirname")(path), "exist_ok"_a = true);
  // The JSON text is complete before the write begins, so a value JSON cannot hold raises while
  // the present file is still whole.
  write_text_atomic(path, json_dumps(materials, 2, false));
}

// Keeps a copy of a file that holds materials that could not be read before it is
// replaced: "materials.json.bak", else the first free "materials.json.bakN". Returns the
// copy's path; refuses (ValueError, nothing changed) when no copy can be made. Only a
// regular file is copied, no more than its size: a device, FIFO or endless system file in
// its place (or a link to one) is moved aside by name instead, never read.
Obj keep_aside(const Obj& path) {
  // Tries, for each free name, a copy first, then a hard link. A return means the old content is
  // held under the returned name and the caller may write the new file.
  Obj os = import("os");
  // lexists, not exists, so that a dangling link also counts as a taken name.
  Obj exists = os.attr("path").attr("lexists");
  // This reason survives to the final message only when all 999 names are taken; a failed copy
  // replaces it.
  Obj reason = str(kx::msg::kNoFreeBackupName());
  for (int n = 1; n < 1000; ++n) {
    // The first name has no number, so the sequence runs .bak, .bak2, .bak3 and on to .bak999;
    // there is no .bak1.
    Obj backup = add(path, str(".bak" + (n == 1 ? std::string() : std::to_string(n))));
    if (exists(backup).truthy()) continue;
    try {
      kx::parity::copy_regular_file(fspath(path), fspath(backup), false);
      return backup;
    } catch (const kx::parity::FileError& e) {
      // The name was free a moment ago but has been taken since, by another process for instance,
      // so the next one is tried instead of overwriting it.
      if (e.code().value() == EEXIST) continue;
      reason = str(std::string(e.what()));
    } catch (const std::invalid_argument&) {
      os.attr("rename")(path, backup);
      return backup;
    }
    try {  // an unreadable file can still be kept by a second name
      os.attr("link")(path, backup);
      return backup;
    } catch (const error_already_set&) {
      // Only an OSError means that linking is impossible here; any other Python error is passed
      // on.
      if (!clear_error_if(PyExc_OSError)) throw;
    }
    // Reached when both the copy and the link failed for a reason other than a taken name. Another
    // name would not help, so the loop ends with the copy's message as the reason.
    break;
  }
  throw ValueError(kx::msg::kMaterialsFileUnkept(shown_text(builtin("str")(path)), shown_text(reason)));
}

void warn_kept(const Obj& backup) {
  Obj text = str(kx::msg::kMaterialsFileKept(shown_text(builtin("str")(backup))));
  import("warnings").attr("warn")(text, builtin("UserWarning"), "stacklevel"_a = 1);
}

// Works on a copy, so the record passed in keeps its category.
Obj without_category(const Obj& m) {
  Obj c = Obj::steal(PyDict_Copy(m.get()));
  if (c.contains("category")) c.del_item(str("category"));
  return c;
}

// ---- queries -------------------------------------------------------------------------

Obj library_and_custom(const Args& a, const char* table, const char* kind, bool include_custom) {
  // The module's tables are built once and shared by all calls, so a deep copy is handed out: a
  // caller may change a record, even its nested "assumed" list, without altering the library. The
  // user's materials come fresh from the file and need no such copy.
  Obj out = import("copy").attr("deepcopy")(mod_attr(a, table));
  if (include_custom) {
    for (const Obj& m : to_vector(read_custom(custom_path()).materials)) {
      if (equals(m["kind"], kind)) append(out, m);
    }
  }
  return out;
}

// Excluding the other kind, instead of asking for this one, makes None or any unknown kind search
// both. The order, library solids, user solids, library fluids, user fluids, decides which record
// find returns when names repeat. With both kinds the user file is read twice.
Obj pool(const Args& a, const Obj& kind) {
  Obj out = list();
  if (!equals(kind, "fluid")) out = library_and_custom(a, "_SOLIDS", "solid", true);
  if (!equals(kind, "solid")) {
    for (const Obj& m : to_vector(library_and_custom(a, "_FLUIDS", "fluid", true))) append(out, m);
  }
  return out;
}

// The text searched for a name or source: texts as they are, nothing for None.
Obj as_text(const Obj& v) {
  if (v.is_none()) return str("");
  if (PyUnicode_Check(v.get())) return v;
  return builtin("str")(v);
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", kDoc);

  // The first text of each pair is the category key used by the rows of the library table, the
  // second its English label. N_ only marks the label, so English is what is stored and what
  // search looks through.
  Obj solid_cats =
      list({tuple({str("steel"), str(N_("Steels"))}), tuple({str("aluminium"), str(N_("Aluminium alloys"))}),
            tuple({str("other_metal"), str(N_("Titanium, copper, nickel and magnesium alloys"))}),
            tuple({str("polymer"), str(N_("Polymers"))}), tuple({str("ceramic"), str(N_("Ceramics and glass"))}),
            tuple({str("construction"), str(N_("Construction materials"))})});
  Obj fluid_cats =
      list({tuple({str("water"), str(N_("Water and sea water"))}),
            tuple({str("liquid"), str(N_("Oils and other liquids"))}), tuple({str("gas"), str(N_("Air and gases"))})});
  m.add("SOLID_CATEGORIES", solid_cats);
  m.add("FLUID_CATEGORIES", fluid_cats);
  m.add("CUSTOM", "custom");
  Obj labels = dict();
  for (const Obj& cats : {solid_cats, fluid_cats})
    for (const Obj& pair : to_vector(cats)) labels.set_item(pair[0], pair[1]);
  // "custom" is in neither category list, so it has to be added by hand for search to find user
  // materials by their label.
  labels.set_item("custom", N_("Custom materials"));
  m.add("CATEGORY_LABEL", labels);

  std::vector<Obj> sk, fk;
  for (const char* k : kSolidKeys) sk.push_back(str(k));
  for (const char* k : kFluidKeys) fk.push_back(str(k));
  m.add("SOLID_KEYS", tuple(sk));
  m.add("FLUID_KEYS", tuple(fk));

  m.add("MATERIALS_SITE", kSources.materials_site);
  m.add("HT_TEXTBOOK", kSources.ht_textbook);
  m.add("HMT_TEXTBOOK", kSources.hmt_textbook);
  m.add("ETB", kSources.etb);
  m.add("EDGE", kSources.edge);
  m.add("UW", kSources.uw);

  // The right-hand names must equal the table's names exactly, degree sign included, since find
  // replaces the name once and then compares. The temperatures are rounded: 250 K is -23.15 °C and
  // is named -23 °C.
  Obj aliases = dict();
  aliases.set_item("Stainless steel 304", "Stainless steel 304 (annealed)");
  aliases.set_item("Titanium alloy Ti-6Al-4V", "Titanium alloy Ti-6Al-4V (annealed)");
  // The steel's values are the A36 minimums (S275 yields at 275 MPa); the fluids' names give
  // their temperatures in degrees Celsius, as the program does.
  aliases.set_item("Structural steel (S275 / A36 type)", "Structural steel (A36 type)");
  aliases.set_item("Water at 300 K", "Water at 27 °C");
  aliases.set_item("Air at 250 K", "Air at -23 °C");
  aliases.set_item("Air at 300 K", "Air at 27 °C");
  aliases.set_item("Air at 350 K", "Air at 77 °C");
  aliases.set_item("Air at 400 K", "Air at 127 °C");
  m.add("ALIASES", aliases);

  m.def(
      "bilinear_hardening", "E, yield_stress, ultimate, elongation",
      [](Args& a) { return bilinear_hardening(a["E"], a["yield_stress"], a["ultimate"], a["elongation"]); },
      "bilinear_hardening(E, yield_stress, ultimate, elongation) -> float | None: the plastic\n"
        "hardening modulus H in Pa of a bilinear fit through the yield point (yield_stress / E,\n"
        "yield_stress) and the fracture point (elongation, ultimate): E, yield_stress and ultimate\n"
        "in Pa, elongation the strain at break as a fraction (0.2 for 20 %). None when a value is\n"
        "missing or the data give no rising slope below E. Raises nothing for missing data.");

  m.def(
      "_solid",
      "name, cat, rho, E_gpa, nu, uts_mpa, ys_mpa, elong_pct, k, cp, alpha_um, source, assumed=(), "
      "note='', flexural_mpa=None, estimate_hardening=True",
      [](Args& a) {
        return solid_record(a["name"], a["cat"], a["rho"], a["E_gpa"], a["nu"], a["uts_mpa"], a["ys_mpa"],
                            a["elong_pct"], a["k"], a["cp"], a["alpha_um"], a["source"], a["assumed"], a["note"],
                            a["flexural_mpa"], a["estimate_hardening"].truthy());
      },
      "A solid record in SI units from a row in data-sheet units (GPa, MPa, %, µm/(m K)).");
  m.def(
      "_fluid", "name, cat, rho, mu, k, cp, beta, t_c, source, note=''",
      [](Args& a) {
        return fluid_record(a["name"], a["cat"], a["rho"], a["mu"], a["k"], a["cp"], a["beta"], a["t_c"], a["source"],
                            a["note"]);
      },
      "A fluid record; the values are in SI units already.");

  // Built once, when the module is set up. The functions look these lists up by name when called,
  // so they may be defined before or after this point.
  m.add("_SOLIDS", build_solids());
  m.add("_FLUIDS", build_fluids());

  m.def(
      "custom_path", "", [](Args&) { return custom_path(); },
      "custom_path() -> str: the path of the user materials file, materials.json in $KELMORA_HOME\n"
        "(used as it is when set and not empty) or ~/.kelmora. Nothing is created or tested.");
  m.def(
      "load_custom", "", [](Args&) { return read_custom(custom_path()).materials; },
      "load_custom() -> list: the user materials, read afresh from the file, as new dictionaries\n"
        "in file order with \"category\" \"custom\" and \"source\", \"assumed\" and \"note\" filled in where\n"
        "missing; values in SI units. A missing, unreadable or damaged file (not UTF-8, not JSON,\n"
        "over 100 levels deep, not a list) gives an empty list, and elements without a name (or\n"
        "with one holding a control character) or with a kind other than \"solid\" or \"fluid\" are\n"
        "passed over; nothing is raised for them.");
  m.def(
      "save_custom", "materials",
      [](Args& a) -> Obj {
        save_custom(a["materials"]);
        return none();
      },
      "save_custom(materials) -> None: writes the list of user material dictionaries as it is to\n"
        "custom_path() (JSON, indent 2), making the folder when missing and replacing the file in one\n"
        "step once the new one is complete; no temporary file stays behind, and the new file is\n"
        "always readable by its owner. Raises OSError when the folder or file cannot be written (the\n"
        "old file is then unchanged) and TypeError for a value JSON cannot hold or materials that are\n"
        "not a list (or tuple) of dictionaries (nothing is written then).");

  m.def(
      "add_custom", "material",
      [](Args& a) -> Obj {
        Obj material = a["material"];
        // A new dictionary collects what will be stored, so the caller's material is not changed.
        // All checks come before the file is read or written.
        Obj keep = dict();
        // Keys of both kinds are accepted whatever the kind of this material; the set merges the
        // names the two tuples share.
        Obj allowed = builtin("set")(add(add(a.module().attr("SOLID_KEYS"), a.module().attr("FLUID_KEYS")),
                                         tuple({str("name"), str("kind"), str("note"), str("source")})));
        Obj texts = builtin("set")(tuple({str("name"), str("kind"), str("note"), str("source")}));
        for (const Obj& pair : to_vector(material.attr("items")())) {
          if (!allowed.contains(pair[0])) continue;
          // NaN and Infinity would make the file one that other JSON readers refuse, and the
          // value read from it unusable (other kinds of value are JSON's to refuse)
          const Obj& v = pair[1];
          // Only floats are tested: integers and None pass, and the four text keys are exempt.
          if (!texts.contains(pair[0]) && PyFloat_Check(v.get()) && !std::isfinite(to_float(v)))
            throw ValueError("the property '" + pair[0].str() + "' of a custom material must be a finite number " +
                             "or None, not " + v.repr());
          keep.set_item(pair[0], v);
        }
        Obj name = keep.attr("get")("name");
        name = name.is_none() ? str("") : builtin("str")(name);
        // Trimming comes before both checks: a name of blanks only is refused as missing, and a
        // line end after the name is removed, while one inside it is refused below.
        name = name.attr("strip")();
        if (!name.truthy()) throw ValueError(kx::msg::kMaterialNeedsName());
        // Projects refuse such names as they are opened: a material named so could be picked
        // and saved, and the project would not open again.
        if (const std::string code = control_character(name); !code.empty())
          throw ValueError(kx::msg::kNameControlCharacter("name", code));
        keep.set_item("name", name);
        Obj kind = keep.attr("get")("kind");
        if (!PyUnicode_Check(kind.get()) || !is_kind(kind)) throw ValueError("kind must be 'solid' or 'fluid'");
        // Both tables are searched whatever the kind, because find without a kind goes by name
        // alone: a user fluid named like a library solid would be hidden behind it. Nothing is
        // returned to the caller here, so the tables are read without copying.
        for (const char* table : {"_SOLIDS", "_FLUIDS"}) {
          for (const Obj& r : to_vector(a.module().attr(table))) {
            if (r["name"] == name)
              throw ValueError(kx::msg::kMaterialNameTaken(name.as<std::string>()));
          }
        }
        if (!keep.contains("source")) keep.set_item("source", "User-defined");

        Obj path = custom_path();
        Custom stored = read_custom(path);
        Obj rest = list();
        for (const Obj& m : to_vector(stored.materials)) {
          // Name and kind together identify a material, so a solid and a fluid may share a name.
          // All stored duplicates of the pair are dropped, not just the first.
          if (m["name"] == name && m["kind"] == kind) continue;
          append(rest, without_category(m));
        }
        append(rest, keep);
        // The copy must be made before the save, because rest holds only what could be read. If
        // keep_aside throws, the save is never reached and the file keeps its content.
        Obj backup = stored.unreadable ? keep_aside(path) : Obj();
        save_custom(rest);
        // The returned dictionary is a copy with the extra keys "category" and "backup"; neither
        // of them is written to the file.
        Obj result = Obj::steal(PyDict_Copy(keep.get()));
        result.set_item("category", "custom");
        if (!backup.is_null()) {
          result.set_item("backup", backup);
          // Warned only after the save, so a warnings filter that turns warnings into exceptions
          // cannot stop the material from being stored.
          warn_kept(backup);
        }
        return result;
      },
      "add_custom(material) -> dict: stores a user material and returns it with \"category\" \"custom\".\n"
        "material holds \"name\" (text, trimmed), \"kind\" (\"solid\" or \"fluid\"), property values in SI\n"
        "units (the keys of SOLID_KEYS or FLUID_KEYS; None for not given) and optionally \"note\" and\n"
        "\"source\" (default \"User-defined\"); other keys are dropped. A stored material of the same\n"
        "name and kind is replaced; the new one goes last. When the file held materials that could\n"
        "not be read, the file is kept first as materials.json.bak (or .bakN; a file that cannot be\n"
        "read at all is kept by a second name) and the result names that copy under \"backup\", with a\n"
        "UserWarning; once replaced, the file is readable and no further copy is made.\n"
        "Raises ValueError \"a custom material needs a name\", for a name holding a control character\n"
        "(a line end, NUL, a bidirectional override), \"kind must be 'solid' or 'fluid'\",\n"
        "\"'<name>' is a library material; choose another name\", or when an unreadable file cannot be\n"
        "kept (nothing is changed then); OSError and TypeError as save_custom.");

  m.def(
      "remove_custom", "name, kind",
      [](Args& a) -> Obj {
        Obj path = custom_path();
        Custom stored = read_custom(path);
        Obj rest = list();
        bool removed = false;
        for (const Obj& m : to_vector(stored.materials)) {
          // The name is compared as given, without the trimming that add_custom applies, so "Foo "
          // does not match a stored "Foo".
          if (m["name"] == a["name"] && m["kind"] == a["kind"]) {
            removed = true;
            continue;
          }
          append(rest, without_category(m));
        }
        // Leaving here when nothing matched means no copy, no write and no warning, even if the
        // file holds unreadable elements.
        if (!removed) return false_();
        Obj backup = stored.unreadable ? keep_aside(path) : Obj();
        save_custom(rest);
        if (!backup.is_null()) warn_kept(backup);
        return true_();
      },
      "remove_custom(name, kind) -> bool: removes every user material with exactly that name and\n"
        "kind (\"solid\" or \"fluid\"); True when one was removed, False (nothing written) otherwise.\n"
        "When the file held materials that could not be read, a copy of it is kept first and a\n"
        "UserWarning names it. Raises ValueError when that copy cannot be made, OSError and TypeError\n"
        "as save_custom.");

  m.def(
      "solids", "include_custom=True",
      [](Args& a) { return library_and_custom(a, "_SOLIDS", "solid", a["include_custom"].truthy()); },
      "solids(include_custom=True) -> list: copies of the library's solid records (SI units, see the\n"
        "module help), followed by the user's solids when include_custom is true.");
  m.def(
      "fluids", "include_custom=True",
      [](Args& a) { return library_and_custom(a, "_FLUIDS", "fluid", a["include_custom"].truthy()); },
      "fluids(include_custom=True) -> list: copies of the library's fluid records (SI units),\n"
        "followed by the user's fluids when include_custom is true.");

  m.def(
      "find", "name, kind=None",
      [](Args& a) -> Obj {
        Obj name = a["name"];
        Obj aliases = a.module().attr("ALIASES");
        // The type test guards the lookup, since an unhashable name such as a list would raise
        // TypeError there. The replacement is made once and is not followed further.
        if (PyUnicode_Check(name.get()) && aliases.contains(name)) name = aliases[name];
        for (const Obj& r : to_vector(pool(a, a["kind"]))) {
          // The record can be handed out directly, as pool has already copied it.
          if (r["name"] == name) return r;
        }
        return none();
      },
      "find(name, kind=None) -> dict | None: a copy of the first record bearing exactly that name\n"
        "(case counts; the old names in ALIASES are accepted), searching library solids, user solids,\n"
        "library fluids, user fluids; kind \"solid\" or \"fluid\" searches only that kind (any other value\n"
        "searches both). None when no record bears the name.");

  m.def(
      "properties", "m",
      [](Args& a) {
        Obj rec = a["m"];
        bool solid = equals(rec.attr("get")("kind"), "solid");
        Obj out = dict();
        for (const Obj& k : to_vector(a.module().attr(solid ? "SOLID_KEYS" : "FLUID_KEYS"))) {
          // get keeps this usable for user materials, which often hold only a few of the keys.
          out.set_item(k, rec.attr("get")(k));
        }
        return out;
      },
      "properties(m) -> dict: the numerical properties of the record m, every key of SOLID_KEYS\n"
        "(for a record of kind \"solid\") or FLUID_KEYS (any other) mapped to its value in SI units or\n"
        "None where the record lacks it.");

  m.def(
      "search", "text, kind=None",
      [](Args& a) {
        // Splitting at white space makes the words independent: "304 steels" finds stainless steel
        // 304, with "304" from its name and "steels" from its category label.
        Obj words = a["text"].attr("lower")().attr("split")();
        Obj labels = a.module().attr("CATEGORY_LABEL");
        Obj out = list();
        std::vector<Obj> ws = to_vector(words);
        for (const Obj& r : to_vector(pool(a, a["kind"]))) {
          Obj cat = r.attr("get")("category");
          // A category that is no text or has no label adds nothing to the search text instead of
          // raising.
          Obj label = (PyUnicode_Check(cat.get()) && labels.contains(cat)) ? labels[cat] : str("");
          Obj hay = str(" ")
                        .attr("join")(list({as_text(r.attr("get")("name")), label, as_text(r.attr("get")("source"))}))
                        .attr("lower")();
          bool all = true;
          for (const Obj& w : ws) {
            // This is a substring test, so "alu" finds aluminium. The fields are joined by spaces
            // and a word holds none, so a word cannot match across two fields. Without words the
            // loop does not run and the record is kept.
            if (!hay.contains(w)) {
              all = false;
              break;
            }
          }
          if (all) append(out, r);
        }
        return out;
      },
      "search(text, kind=None) -> list: copies of the records whose name, English category label and\n"
        "source hold every word of text (case ignored), in the order find searches; text without\n"
        "words matches every record. kind as for find.");
}
