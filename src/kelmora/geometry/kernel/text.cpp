// Numbers, message texts and the entries of entities made from nothing.
#include "geo_text.hpp"

#include "kx_parity.hpp"

namespace kx::geometry {

// Builds the pieces of a Gmsh script as plain strings: numbers are formatted, joined into lists
// and set into loops, entity entries, booleans and transforms. The pieces share script variables
// such as t, k and the kx totals, so a later piece may overwrite, or rely on, what an earlier one
// left. User text travels apart from the script: say swaps it for a numbered mark and readable
// puts it back into Gmsh's output, so both need the same Labels in the same order.
std::string num(double x) { return parity::float_repr(x); }

std::string nums(const std::vector<double>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += num(values[i]);
  }
  return out;
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += separator;
    out += lines[i];
  }
  return out;
}

// Each statement is split at its own newlines and every piece indented by two spaces, so a loop
// passed in as a statement of another loop nests one step deeper.
std::string loop(std::string_view index, std::string_view range, const std::vector<std::string>& body) {
  std::string out = "For " + std::string(index) + " In {" + std::string(range) + "}\n";
  for (const std::string& statement : body) {
    size_t at = 0;
    // The <= gives an empty statement a line of its own; with no newline left, end is the size, at
    // becomes size + 1 and the loop ends.
    while (at <= statement.size()) {
      size_t end = statement.find('\n', at);
      if (end == std::string::npos) end = statement.size();
      out += "  ";
      out.append(statement, at, end - at);
      out += '\n';
      at = end + 1;
    }
  }
  return out + "EndFor";
}

std::string loop_over(std::string_view index, std::string_view list, const std::vector<std::string>& body) {
  return loop(index, "0:#" + std::string(list) + "[]-1", body);
}

std::string indented(const std::string& text) {
  std::string out = "  ";
  for (char c : text) out += c == '\n' ? std::string("\n  ") : std::string(1, c);
  return out;
}

std::string tolerance_line(double tolerance) {
  return "Geometry.Tolerance = " + parity::format_g(tolerance, 6) + ";";
}

Said say(Labels& labels, std::string_view text) {
  for (std::string_view own : {"shell", "fillet", "chamfer", "sweep", "loft"})
    if (text == own) return Said(std::string(text));
  // The same text gets the same number again. New text is only appended, so marks handed out
  // earlier stay valid; they count from 1, and labels[0] is written <label 1>.
  size_t n = 0;
  while (n < labels.size() && labels[n] != text) ++n;
  if (n == labels.size()) labels.emplace_back(text);
  return Said(label_mark(n + 1));
}

std::string label_mark(long long n) { return "<label " + std::to_string(n) + ">"; }

std::string readable(std::string_view printed, const Labels& labels) {
  static constexpr std::string_view kOpen = "<label ";
  std::string out;
  size_t i = 0;
  while (i < printed.size()) {
    const size_t at = printed.find(kOpen, i);
    if (at == std::string_view::npos) break;
    size_t j = at + kOpen.size(), n = 0;
    bool digits = false;
    // The bound on n stops reading before a long number can overflow. With 3 labels, <label 12345>
    // stops at n = 12, fails the check below and stays as printed.
    while (j < printed.size() && printed[j] >= '0' && printed[j] <= '9' && n <= labels.size()) {
      n = n * 10 + static_cast<size_t>(printed[j] - '0');
      digits = true;
      ++j;
    }
    out.append(printed.substr(i, at - i));
    if (digits && j < printed.size() && printed[j] == '>' && n >= 1 && n <= labels.size()) {
      // The label goes straight to the output and is not searched again, so one that itself holds
      // the text of a mark is kept literally.
      out += labels[n - 1];
      i = j + 1;
    } else {
      // Only the opening word is passed over, so a real mark right behind a broken one, as in
      // <label <label 1>, is still found.
      out.append(kOpen);
      i = at + kOpen.size();
    }
  }
  out.append(printed.substr(i));
  return out;
}

std::string boundary_list(size_t k) { return "n" + std::to_string(k); }
std::string boundary_string(size_t k) { return "name" + std::to_string(k); }

std::string boundary_name_line(size_t k, std::string_view name) {
  // The name goes between quotes without any escaping, so one that name_problem objects to is
  // refused here.
  if (name_problem(name) != NameProblem::none)
    throw std::invalid_argument("'" + std::string(name) + "' cannot be written as a boundary name");
  return boundary_string(k) + " = \"" + std::string(name) + "\";";
}

int gmsh_algorithm_2d(int number) { return number == 8 ? 6 : number; }
int gmsh_algorithm_3d(int number) { return number == 4 ? 1 : number; }

// Every # in the statement becomes (t), the number just taken: Sphere# = {...} for a variable v1
// gives t = newv; Sphere(t) = {...}; v1[] = {t};. The statement therefore cannot use # as Gmsh's
// count operator, and comes without its final semicolon.
std::string new_entity_entry(bool surface, std::string_view var, std::string_view statement) {
  std::string body;
  for (char c : statement) {
    if (c == '#') body += "(t)";
    else body += c;
  }
  std::string v(var);
  return std::string("t = ") + (surface ? "news" : "newv") + "; " + body + "; " + v + "[] = {t};";
}

std::string primitive(std::string_view keyword, const std::vector<double>& numbers) {
  return std::string(keyword) + "# = {" + nums(numbers) + "}";
}

// mesh repeats a failed run with the unrepaired script only when this finds one of Gmsh's two
// messages.
bool seam_failure(const std::vector<std::string>& errors) {
  for (const std::string& e : errors)
    if (e.find("Impossible to mesh periodic surface") != std::string::npos ||
        e.find("1D mesh seems not to be forming a closed loop") != std::string::npos)
      return true;
  return false;
}

// The text ends in Plane Surface# without a semicolon, the form new_entity_entry completes.
std::string round_face(double xc, double yc, double r) {
  return "kc = newc; Circle(kc) = {" + nums({xc, yc, 0.0, r}) + "}; kl = " + std::string(kNewCurveLoop) +
         "; Curve Loop(kl) = {kc}; Plane Surface# = {kl}";
}

std::string polygon_entry(std::string_view var, const std::vector<std::array<double, 2>>& points) {
  const std::string v(var), p = v + "p", c = v + "c";
  std::vector<std::string> pieces;
  // Both lists are emptied first because the lines below append to them. They also keep the point
  // and curve numbers, as k is reused for every new entity.
  pieces.push_back(p + "[] = {}; " + c + "[] = {};");
  for (const auto& pt : points)
    pieces.push_back("k = newp; Point(k) = {" + nums({pt[0], pt[1], 0.0}) + "}; " + p + "[] += k;");
  const size_t n = points.size();
  // The remainder closes the outline: with 4 points, the last line (i = 3) runs from p[3] back to
  // p[0].
  for (size_t i = 0; i < n; ++i)
    pieces.push_back("k = newc; Line(k) = {" + p + "[" + std::to_string(i) + "], " + p + "[" +
                     std::to_string((i + 1) % n) + "]}; " + c + "[] += k;");
  pieces.push_back("k = " + std::string(kNewCurveLoop) + "; Curve Loop(k) = {" + c +
                   "[]}; t = news; Plane Surface(t) = {k}; " + v + "[] = {t};");
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += ' ';
    out += pieces[i];
  }
  return out;
}

std::string boolean_entry(std::string_view var, std::string_view op, std::string_view kind,
                          std::string_view object, std::string_view tool, bool keep_tool) {
  const std::string k(kind);
  // The object is always deleted by the operation, the tool only when keep_tool is false.
  const std::string statement = std::string(var) + "[] = " + std::string(op) + "{ " + k + "{" + std::string(object) +
                                "[]}; Delete; }{ " + k + "{" + std::string(tool) + "[]};" +
                                (keep_tool ? "" : " Delete;") + " };";
  if (op != "BooleanUnion" || k != "Surface") return statement;
  // Gmsh 4.8.4 unites faces that only touch along an edge (two rectangles side by side, a
  // branch on a channel) into one face but, keeping the numbers of the faces it was given,
  // keeps both of them as well: the region is meshed twice over, and everything summed over it
  // (a heat flow, a mass) comes out doubled. Faces that share no area are united without
  // keeping their numbers (one face, no seam); faces that overlap as before.
  const std::string a(object), b(tool);
  auto area = [](const std::string& total, const std::string& list) {
    return total + " = 0;\n" + loop_over("kxk", list, {total + " += Mass Surface{" + list + "[kxk]};"});
  };
  // The areas must be summed before the statement, which deletes its operands; the trial
  // intersection deletes nothing and its own faces are removed once measured. With areas 2 and 3
  // the limit is 5e-9: an overlap of 0 turns the numbering off, one of 1 leaves it on. The last
  // line turns it on again for the entries that follow.
  return join_lines({area("kxuo", a), area("kxut", b),
                     "kxuc[] = BooleanIntersection{ Surface{" + a + "[]}; }{ Surface{" + b + "[]}; };",
                     area("kxui", "kxuc"), "If (#kxuc[] > 0) Recursive Delete { Surface{kxuc[]}; } EndIf",
                     "If (kxui <= 1e-9 * (kxuo + kxut)) Geometry.OCCBooleanPreserveNumbering = 0; EndIf", statement,
                     "Geometry.OCCBooleanPreserveNumbering = 1;"});
}

std::string loose_faces_delete() {
  // Boundary gives signed numbers, so without Abs a face listed as -5 would not take 5 off the
  // list and would count as loose.
  return "loosef[] = Surface{:}; looseb[] = Abs(Boundary{ Volume{:}; }); loosef[] -= looseb[];\n"
         "If (#loosef[] > 0) Recursive Delete { Surface{loosef[]}; } EndIf";
}

namespace {
// "<total> = 0;" and the loop adding the volume of every solid of the list.
std::string volume_of(const std::string& total, std::string_view list) {
  return total + " = 0;\n" + loop_over("kxk", list, {total + " += Mass Volume{" + std::string(list) + "[kxk]};"});
}
}  // namespace

std::string feature_measure_before(std::string_view part, std::string_view tool, bool known) {
  // With known set, the volume left in kxfa by the previous feature_measure_after is reused
  // instead of measured again, so it must still be that of this part.
  const std::string before = part.empty() ? "kxfb = 0;" : known ? "kxfb = kxfa;" : volume_of("kxfb", part);
  return before + "\n" + volume_of("kxft", tool);
}

std::string feature_measure_after(std::string_view result, long long feature, long long copy, double margin) {
  // Gmsh fills the three %.17g with tool, before and after volumes, in that order; feature, copy
  // and margin are already written into the format as text.
  return volume_of("kxfa", result) + "\nPrintf(\"KEL feature " + std::to_string(feature) + " " +
         std::to_string(copy) + " %.17g %.17g %.17g " + num(margin) + "\", kxft, kxfb, kxfa);";
}

std::string transform_entry(std::string_view head, std::string_view kind, std::string_view shape,
                            std::optional<std::string_view> copy_var) {
  const std::string target = std::string(kind) + "{" + std::string(shape) + "[]};";
  // A copy leaves the shape in place and collects the new numbers in copy_var; otherwise the shape
  // itself is transformed.
  if (copy_var)
    return std::string(*copy_var) + "[] = " + std::string(head) + " { Duplicata { " + target + " } };";
  return std::string(head) + " { " + target + " }";
}

// Error only reports the message, so Exit is needed to end the script there.
std::string refusal(std::string_view condition, std::string_view message) {
  return "If (" + std::string(condition) + ") Error(\"" + std::string(message) + "\"); Exit; EndIf";
}

}  // namespace kx::geometry
