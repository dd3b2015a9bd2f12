// A drawing sheet as a plain DXF R12 text in paper millimetres (LINE, ARC, CIRCLE, SOLID and
// TEXT entities on one layer per line style, no handles, no blocks), and the count of the
// entities of a DXF text by type. The sheet's items come in as plain numbers and code points.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx::drawing::dxf {

struct Polyline {
  const double* pts = nullptr;  // n points, x and y each
  size_t n = 0;
  std::string style;            // a line style of the sheet
};
struct Triangle {
  double x[3], y[3];
};
struct Text {
  std::u32string s;
  double x = 0, y = 0, h = 0, angle = 0;
  std::string align;  // "left", "center" or "right"; anything else counts as "center"
};

// The circle a polyline runs along, when it is one: at least six points going round one way,
// every point within 2e-4 of the radius (+ 0.1 um) of the circle and every segment's middle
// within 1.2e-3 of it, so that a coarse polygon (its sides' middles fall inside) is never
// taken for one. Angles in
// degrees, counter-clockwise from start over span; closed: the whole circle.
struct Arc {
  double cx = 0, cy = 0, r = 0;
  double start = 0, span = 0;
  bool closed = false;
};
std::optional<Arc> fit_arc(const double* pts, size_t n);

// The whole file text, lines ended by "\n".
std::string write(double w, double h, const std::vector<Polyline>& lines, const std::vector<Triangle>& solids,
                  const std::vector<Text>& texts);

// The characters no text of a sheet shows, written as blanks on every output: the C0 controls
// (line breaks, tabs, NUL, ESC), DEL and the C1 controls. An SVG file holding one is no XML.
inline bool control_code(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A text's value as the file holds it: "⌀" as "%%c", control codes as blanks, every other
// character without an ASCII code as "\U+" and four upper-case hex digits (UTF-16 units).
std::string text_value(const std::u32string& s);

// Line width (mm) and layer of a line style; unknown styles are "thin".
struct LayerInfo {
  const char* layer;
  double width;
};
LayerInfo layer_of(std::string_view style);

// Entities of the ENTITIES section by type, in order of first occurrence. The bytes are
// read as ASCII (others count as U+FFFD, given back in UTF-8), lines end in LF, CR LF or CR.
// A code line that is no integer (not a DXF file) and a file without its 0/EOF end mark
// (cut short) are refused: std::invalid_argument ("line N: ..." where a line is at fault).
std::vector<std::pair<std::string, long long>> count_entities(std::string_view bytes);
// Whether the first line of a file (its first piece) can begin a DXF file: a group code.
bool begins_like_dxf(std::string_view piece);

}  // namespace kx::drawing::dxf
