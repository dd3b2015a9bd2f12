// The DXF R12 writer of a drawing sheet and the entity counter of DXF files. The file text is
// built whole in memory; number texts are Python's (kx::parity), so files are the same
// byte for byte wherever they are written.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <unordered_map>

#include "drawing_kernel.hpp"
#include "dxf_kernel.hpp"
#include "kx_parity.hpp"

namespace kx::drawing::dxf {

namespace {

struct LineType {
  const char* name;
  const char* description;
  std::vector<double> elements;
};
const LineType kLineTypes[] = {
    {"CONTINUOUS", "Solid line", {}},
    {"DASHED", "Dashed __ __ __", {3.0, -1.5}},
    {"CENTER", "Center ____ _ ____", {12.0, -1.5, 1.0, -1.5}},
};

struct Layer {
  const char* style;
  const char* name;
  const char* line_type;
  int colour;
  double width;  // the style's line width, for marks too short to draw as lines
};
// The layer "CENTRE" carries the line type "CENTER": files in use rely on both names.
const Layer kLayers[] = {
    {"visible", "VISIBLE", "CONTINUOUS", 7, 0.5}, {"hidden", "HIDDEN", "DASHED", 8, 0.25},
    {"centre", "CENTRE", "CENTER", 1, 0.175},     {"thin", "THIN", "CONTINUOUS", 7, 0.25},
    {"hatch", "HATCH", "CONTINUOUS", 8, 0.175},   {"border", "BORDER", "CONTINUOUS", 7, 0.7},
    {"section", "SECTION", "CONTINUOUS", 7, 0.5},
};

// Polylines shorter than this (paper mm) are marks: written as a filled square.
constexpr double kMark = 0.01;

class Out {
 public:
  std::string text;
  void put(int code, std::string_view value) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, code);
    text.append(buf, r.ptr);
    text += '\n';
    text.append(value);
    text += '\n';
  }
  void put(int code, long long v) { put(code, std::to_string(v)); }
  void put_float(int code, double v) { put(code, parity::float_repr(v)); }
  void coord(int code, double v) { fixed(code, v, 4); }
  void fixed3(int code, double v) { fixed(code, v, 3); }
  void fixed(int code, double v, int decimals) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, code);
    text.append(buf, r.ptr);
    text += '\n';
    parity::append_fixed(text, v, decimals);
    text += '\n';
  }
  // Corner k of an entity: x, y and the z text "0.0".
  void point(int k, double x, double y) {
    coord(10 + k, x);
    coord(20 + k, y);
    put(30 + k, "0.0");
  }
};

std::string hex4(unsigned v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "\\U+";
  for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
  return s;
}

int align_code(std::string_view a) {
  if (a == "left") return 0;
  if (a == "right") return 2;
  return 1;
}

}  // namespace

std::optional<Arc> fit_arc(const double* P, size_t n) {
  if (n < 6) return std::nullopt;
  const bool closed = P[0] == P[2 * n - 2] && P[1] == P[2 * n - 1];
  const size_t m = closed ? n - 1 : n;
  const size_t i1 = closed ? m / 3 : (n - 1) / 2, i2 = closed ? 2 * m / 3 : n - 1;
  const auto through = circle_through(P, P + 2 * i1, P + 2 * i2);
  if (!through) return std::nullopt;
  Arc arc;
  arc.cx = (*through)[0];
  arc.cy = (*through)[1];
  arc.r = (*through)[2];
  if (!(arc.r > 0) || arc.r > 1e5) return std::nullopt;
  // The points on the circle; the middles of the sides within the sagitta of 5.6 degrees
  // (a 72-gon passes, a 36-gon does not).
  const double eps = 2e-4 * arc.r + 1e-4, sag = 1.2e-3 * arc.r + 1e-4;
  auto off = [&](double x, double y, double e) { return std::fabs(std::hypot(x - arc.cx, y - arc.cy) - arc.r) > e; };
  double turn = 0;
  for (size_t i = 0; i < n; ++i) {
    if (off(P[2 * i], P[2 * i + 1], eps)) return std::nullopt;
    if (i == 0) continue;
    if (off((P[2 * i] + P[2 * i - 2]) / 2, (P[2 * i + 1] + P[2 * i - 1]) / 2, sag)) return std::nullopt;
    const double t0 = std::atan2(P[2 * i - 1] - arc.cy, P[2 * i - 2] - arc.cx);
    double step = std::atan2(P[2 * i + 1] - arc.cy, P[2 * i] - arc.cx) - t0;
    if (step > M_PI) step -= 2 * M_PI;
    if (step < -M_PI) step += 2 * M_PI;
    if (step == 0 || (i > 1 && (step > 0) != (turn > 0))) return std::nullopt;
    turn += step;
  }
  if (std::fabs(turn) > 2 * M_PI + 1e-6) return std::nullopt;
  arc.closed = closed && std::fabs(std::fabs(turn) - 2 * M_PI) < 1e-6;
  const size_t from = turn > 0 ? 0 : n - 1;
  arc.start = std::atan2(P[2 * from + 1] - arc.cy, P[2 * from] - arc.cx) * 180 / M_PI;
  if (arc.start < 0) arc.start += 360;
  if (arc.start >= 360 - 1e-9) arc.start = 0;  // -0 degrees, written 0 and not 360
  arc.span = std::fabs(turn) * 180 / M_PI;
  return arc;
}

LayerInfo layer_of(std::string_view style) {
  for (const Layer& l : kLayers)
    if (style == l.style) return {l.name, l.width};
  return {"THIN", 0.25};
}

namespace {

// The byte of Windows code page 1252 (the file's code page, ANSI_1252) for a code point, or
// 0 where the page lacks it.
unsigned char ansi_1252(char32_t c) {
  if (c >= 0xA0 && c <= 0xFF) return static_cast<unsigned char>(c);
  static const char32_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                     0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  for (unsigned i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
  return 0;
}

}  // namespace

std::string text_value(const std::u32string& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c == U'\u2300') out += "%%c";
    else if (control_code(c)) out += ' ';
    else if (c < 128) out += static_cast<char>(c);
    else if (const unsigned char b = ansi_1252(c)) out += static_cast<char>(b);
    else if (c <= 0xFFFF) out += hex4(static_cast<unsigned>(c));
    else {
      const unsigned v = static_cast<unsigned>(c) - 0x10000;
      out += hex4(0xD800 + (v >> 10));
      out += hex4(0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

std::string write(double w, double h, const std::vector<Polyline>& lines, const std::vector<Triangle>& solids,
                  const std::vector<Text>& texts) {
  Out o;
  size_t segments = 0;
  for (const Polyline& p : lines) segments += p.n;
  o.text.reserve(4096 + segments * 110 + solids.size() * 180 + texts.size() * 150);

  o.put(0, "SECTION");
  o.put(2, "HEADER");
  o.put(9, "$ACADVER");
  o.put(1, "AC1009");
  o.put(9, "$DWGCODEPAGE");
  o.put(3, "ANSI_1252");
  o.put(9, "$INSBASE");
  o.put(10, "0.0");
  o.put(20, "0.0");
  o.put(30, "0.0");
  o.put(9, "$EXTMIN");
  o.put(10, "0.0");
  o.put(20, "0.0");
  o.put(9, "$EXTMAX");
  o.put_float(10, w);
  o.put_float(20, h);
  o.put(0, "ENDSEC");

  o.put(0, "SECTION");
  o.put(2, "TABLES");
  o.put(0, "TABLE");
  o.put(2, "LTYPE");
  o.put(70, static_cast<long long>(std::size(kLineTypes)));
  for (const LineType& t : kLineTypes) {
    o.put(0, "LTYPE");
    o.put(2, t.name);
    o.put(70, 0LL);
    o.put(3, t.description);
    o.put(72, 65LL);
    o.put(73, static_cast<long long>(t.elements.size()));
    double length = 0;
    for (double e : t.elements) length += std::fabs(e);
    // The sum over no elements is the whole number zero, written "0".
    if (t.elements.empty()) o.put(40, 0LL);
    else o.put_float(40, length);
    for (double e : t.elements) o.put_float(49, e);
  }
  o.put(0, "ENDTAB");
  o.put(0, "TABLE");
  o.put(2, "LAYER");
  o.put(70, static_cast<long long>(std::size(kLayers)));
  for (const Layer& l : kLayers) {
    o.put(0, "LAYER");
    o.put(2, l.name);
    o.put(70, 0LL);
    o.put(62, static_cast<long long>(l.colour));
    o.put(6, l.line_type);
  }
  o.put(0, "ENDTAB");
  o.put(0, "ENDSEC");

  o.put(0, "SECTION");
  o.put(2, "ENTITIES");
  struct Mark {
    double x0, y0, x1, y1;
    const char* layer;
  };
  std::vector<Mark> marks;
  for (const Polyline& p : lines) {
    const LayerInfo layer = layer_of(p.style);
    double length = 0;
    for (size_t i = 0; i + 1 < p.n; ++i)
      length += std::hypot(p.pts[2 * i + 2] - p.pts[2 * i], p.pts[2 * i + 3] - p.pts[2 * i + 1]);
    if (p.n >= 2 && length < kMark) {
      // A mark (the dot of a cutting line) shows as a square of the line's width, as a
      // round-capped line this short does on paper.
      double lo[2] = {p.pts[0], p.pts[1]}, hi[2] = {p.pts[0], p.pts[1]};
      for (size_t i = 1; i < p.n; ++i)
        for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p.pts[2 * i + k]), hi[k] = std::max(hi[k], p.pts[2 * i + k]);
      const double cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2, half = layer.width / 2;
      marks.push_back({cx - half, cy - half, cx + half, cy + half, layer.layer});
      continue;
    }
    if (auto arc = fit_arc(p.pts, p.n)) {
      // An arc of the part's own circles (a hole, a bore) is one entity, not its samples.
      o.put(0, arc->closed ? "CIRCLE" : "ARC");
      o.put(8, layer.layer);
      o.point(0, arc->cx, arc->cy);
      o.coord(40, arc->r);
      if (!arc->closed) {
        o.coord(50, arc->start);
        o.coord(51, std::fmod(arc->start + arc->span, 360.0));
      }
      continue;
    }
    for (size_t i = 0; i + 1 < p.n; ++i) {
      // A piece shorter than the file's last decimal would be a LINE without length.
      if (std::round(p.pts[2 * i] * 1e4) == std::round(p.pts[2 * i + 2] * 1e4) &&
          std::round(p.pts[2 * i + 1] * 1e4) == std::round(p.pts[2 * i + 3] * 1e4))
        continue;
      o.put(0, "LINE");
      o.put(8, layer.layer);
      o.point(0, p.pts[2 * i], p.pts[2 * i + 1]);
      o.point(1, p.pts[2 * i + 2], p.pts[2 * i + 3]);
    }
  }
  for (const Triangle& t : solids) {
    o.put(0, "SOLID");
    o.put(8, "THIN");
    for (int k = 0; k < 4; ++k) o.point(k, t.x[std::min(k, 2)], t.y[std::min(k, 2)]);
  }
  for (const Mark& m : marks) {
    o.put(0, "SOLID");
    o.put(8, m.layer);
    // A SOLID's third and fourth corners close the shape crosswise.
    o.point(0, m.x0, m.y0);
    o.point(1, m.x1, m.y0);
    o.point(2, m.x0, m.y1);
    o.point(3, m.x1, m.y1);
  }
  for (const Text& t : texts) {
    const int code = align_code(t.align);
    // The text stands on its baseline, half its height below the anchor across the text.
    const double a = t.angle * (M_PI / 180.0);
    const double bx = t.x + t.h / 2 * std::sin(a), by = t.y - t.h / 2 * std::cos(a);
    o.put(0, "TEXT");
    o.put(8, "THIN");
    o.point(0, bx, by);
    o.fixed3(40, t.h);
    o.put(1, text_value(t.s));
    o.fixed3(50, t.angle);
    if (code != 0) {
      o.put(72, static_cast<long long>(code));
      o.point(1, bx, by);
    }
  }
  o.put(0, "ENDSEC");
  o.put(0, "EOF");
  return std::move(o.text);
}

namespace {

bool dxf_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

std::string_view trimmed(std::string_view l) {
  size_t a = 0, b = l.size();
  while (a < b && dxf_space(l[a])) ++a;
  while (b > a && dxf_space(l[b - 1])) --b;
  return l.substr(a, b - a);
}

// A group code: an integer, as DXF writes them (blanks around already taken away).
bool group_code(std::string_view code) {
  size_t i = code.size() > 1 && code[0] == '-' ? 1 : 0;
  if (i == code.size() || code.size() - i > 4) return false;
  for (; i < code.size(); ++i)
    if (code[i] < '0' || code[i] > '9') return false;
  return true;
}

}  // namespace

bool begins_like_dxf(std::string_view piece) {
  // A group code line is a few characters long: a first line longer than this is none.
  constexpr size_t kLongest = 256;
  size_t end = piece.substr(0, kLongest).find_first_of("\r\n");
  if (end == std::string_view::npos) return piece.size() < kLongest && group_code(trimmed(piece));
  return group_code(trimmed(piece.substr(0, end)));
}

std::vector<std::pair<std::string, long long>> count_entities(std::string_view bytes) {
  std::vector<std::pair<std::string, long long>> counts;
  std::unordered_map<std::string, size_t> where;
  bool inside = false, ended = false;
  std::string code, value;  // the pair being read, as text (bytes above 127 as U+FFFD)
  long line = 0;
  size_t i = 0;
  // One line as a text-mode reader gives it: ends in LF, CR LF or CR.
  auto next_line = [&](std::string& out) {
    out.clear();
    if (i >= bytes.size()) return false;
    ++line;
    while (i < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i++]);
      if (c == '\n' || c == '\r') {
        if (c == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      if (c > 127) out += "\xEF\xBF\xBD";
      else out += static_cast<char>(c);
    }
    return true;
  };
  while (!ended && next_line(code)) {
    const long code_line = line;
    if (!next_line(value)) break;  // an unpaired last line
    const std::string_view c = trimmed(code), v = trimmed(value);
    if (!group_code(c))
      throw std::invalid_argument("line " + std::to_string(code_line) + ": '" + std::string(c.substr(0, 40)) +
                                  "' is no group code (not a DXF file)");
    if (c == "2" && v == "ENTITIES") inside = true;
    else if (c == "0" && v == "ENDSEC") inside = false;
    else if (c == "0" && v == "EOF") ended = true;
    else if (inside && c == "0") {
      auto [it, fresh] = where.emplace(std::string(v), counts.size());
      if (fresh) counts.push_back({std::string(v), 0});
      ++counts[it->second].second;
    }
  }
  // A file that stops before its end mark is cut short: its counts would be wrong.
  if (!ended) throw std::invalid_argument("the file ends before its 0/EOF end mark (cut short)");
  return counts;
}

}  // namespace kx::drawing::dxf
