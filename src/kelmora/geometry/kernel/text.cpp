// Numbers, message texts and the entries of entities made from nothing.
#include "geo_text.hpp"

#include "kx_parity.hpp"

namespace kx::geometry {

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

std::string tolerance_line(double tolerance) {
  return "Geometry.Tolerance = " + parity::format_g(tolerance, 6) + ";";
}

std::string message_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      out += '\'';
    } else if (c == '\\') {
      out += '/';
    } else if (c == '%') {
      out += "%%";
    } else if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      out += ' ';  // C1 control characters, the next-line character U+0085 among them
      ++i;
    } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      out += ' ';  // line and paragraph separators U+2028, U+2029
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int gmsh_algorithm_2d(int number) { return number == 8 ? 6 : number; }
int gmsh_algorithm_3d(int number) { return number == 4 ? 1 : number; }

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

std::string polygon_entry(std::string_view var, const std::vector<std::array<double, 2>>& points) {
  const std::string v(var), p = v + "p", c = v + "c";
  std::vector<std::string> pieces;
  pieces.push_back(p + "[] = {}; " + c + "[] = {};");
  for (const auto& pt : points)
    pieces.push_back("k = newp; Point(k) = {" + nums({pt[0], pt[1], 0.0}) + "}; " + p + "[] += k;");
  const size_t n = points.size();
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
  return std::string(var) + "[] = " + std::string(op) + "{ " + k + "{" + std::string(object) +
         "[]}; Delete; }{ " + k + "{" + std::string(tool) + "[]};" + (keep_tool ? "" : " Delete;") + " };";
}

std::string transform_entry(std::string_view head, std::string_view kind, std::string_view shape,
                            std::optional<std::string_view> copy_var) {
  const std::string target = std::string(kind) + "{" + std::string(shape) + "[]};";
  if (copy_var)
    return std::string(*copy_var) + "[] = " + std::string(head) + " { Duplicata { " + target + " } };";
  return std::string(head) + " { " + target + " }";
}

}  // namespace kx::geometry
