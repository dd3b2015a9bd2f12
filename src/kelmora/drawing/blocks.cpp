// Ruled tables, the title block with its projection symbol, the drawing's own tables and
// general notes, drawing scales as ISO writes them and the names of view entries.
#include "drawing.hpp"

namespace kx::drawing::bind {

namespace S = kx::drawing::sheet;

namespace {

// A str passes through as it is and everything else goes through Python's str(), so None would be
// lettered as the word None. Callers that want a blank instead test for it first, as cell_value
// does.
Obj text_form(const Obj& x) { return PyUnicode_Check(x.get()) ? x : Obj::steal(PyObject_Str(x.get())); }

// Outer size of a drawn table in sheet millimetres. The stacking in tables_and_notes_fn adds H to
// find where the next table goes.
struct TableResult {
  double W, H;
};

TableResult table(const Obj& sheet, double x, double y_top, const Obj& title, const Obj& columns, const Obj& rows,
                  bool align_right) {
  std::vector<Obj> heads = to_vector(columns);
  std::vector<std::vector<Obj>> cells = {{}};
  for (const Obj& h : heads) cells[0].push_back(text_form(h));
  for (const Obj& row : to_vector(rows)) {
    std::vector<Obj> r = to_vector(row), shown;
    // Every row is brought to the number of headings: with three columns, a row of one value gains
    // two blanks and a row of five loses its last two. The width loop and the index arithmetic in
    // the callback depend on this equal length.
    for (size_t k = 0; k < heads.size(); ++k) shown.push_back(k < r.size() ? text_form(r[k]) : str(""));
    cells.push_back(std::move(shown));
  }
  std::vector<double> widest(heads.size(), 0.0);
  for (size_t k = 0; k < heads.size(); ++k)
    for (size_t i = 0; i < cells.size(); ++i) {
      const double w = text_width(cells[i][k], 2.5);
      widest[k] = i == 0 ? w : std::max(widest[k], w);
    }
  // Left unset when the title is empty, which tells the layout that there is no title row, as
  // distinct from a title of zero width.
  std::optional<double> title_w;
  if (title.truthy()) title_w = text_width(title, 2.5);
  S::Table t = S::table(x, y_top, title_w, widest, cells.size() - 1, align_right);
  const size_t nc = heads.size();
  // A negative place number is the title; the others count the cells row by row, headings first.
  // With three columns, place 7 is cells[2][1], the second column of the second data row.
  add_items(sheet, t.items, [&](int i) { return i < 0 ? title : cells[static_cast<size_t>(i) / nc][static_cast<size_t>(i) % nc]; });
  return {t.W, t.H};
}

Obj table_fn(Args& a) {
  TableResult r = table(a["sheet"], to_float(a["x"]), to_float(a["y_top"]), a["title"], a["columns"], a["rows"],
                        a["align_right"].truthy());
  return tuple({floating(r.W), floating(r.H)});
}

// Works from counts alone, without drawing or measuring text, so the space can be known before the
// table exists. Rows that are absent or None count as zero.
double table_height(const Obj& t) {
  Obj rows = get(t, "rows");
  const bool title = get(t, "title").truthy();
  // A title over columns given as none is the title row alone; without "columns" the entry
  // is counted by its rows.
  size_t nc = 1;
  // An entry holding only rows keeps nc at 1, while one with columns set to None gets 0; the two
  // must stay distinct.
  if (t.contains(str("columns"))) {
    Obj cols = t["columns"];
    nc = cols.is_none() ? 0 : static_cast<size_t>(cols.len());
  }
  return S::table_height(title, nc, rows.is_null() || rows.is_none() ? 0 : static_cast<size_t>(rows.len()));
}

Obj table_height_fn(Args& a) { return floating(table_height(a["t"])); }

Obj projection_symbol_fn(Args& a) {
  const bool first = equals(a["projection"], "first");
  add_items(a["sheet"], S::projection_symbol(to_float(a["cx"]), to_float(a["cy"]), first, to_float(a["h"])),
            [](int) { return none(); });
  return none();
}

// Blanks out None and the empty string but keeps other false values, so a 0 is still lettered as
// 0.
Obj cell_value(const Obj& v) {
  if (v.is_none() || equals(v, "")) return str("");
  return text_form(v);
}

// Draws the cell rules first, then pairs texts with the kernel's places purely by order, and adds
// the projection symbol last.
Obj title_block_fn(Args& a) {
  Obj sheet = a["sheet"], t = a["t"], scale = a["scale"], projection = a["projection"];
  Obj border = a.module().attr("BORDER");
  // The margins are left, right, top and bottom, in the order of the module's BORDER.
  double b[4];
  for (int i = 0; i < 4; ++i) b[i] = to_float(border[i]);
  S::Items items = S::title_block_rules(to_float(sheet.attr("w")), b);
  for (const S::Line& l : items.lines) add_line(sheet, l.pts, str(l.style));
  // Labels and values in the order of the cells; the block adds them as it goes, so a
  // record that fails leaves what was drawn before it.
  static const char* const labels[] = {"Title",    "Drawing number", "Material", "Units",
                                       "Sheet",    "Drawn by",       "Date",     "Revision",
                                       "General tolerances", "Projection"};
  // The null keys belong to cells 4 and 9, sheet size and projection, which value() answers before
  // it reaches the lookup. A new cell without a key needs its own case there as well.
  static const char* const keys[] = {"title", "number", "material", "units", nullptr, "drawn", "date", "revision",
                                     "tolerance", nullptr};
  auto value = [&](int cell) -> Obj {
    if (cell == 4) return cell_value(sheet.attr("size"));
    if (cell == 9) return str(equals(projection, "first") ? "First angle" : "Third angle");
    // The mm default applies when the units key is missing; a units entry stored as None comes out
    // blank.
    return cell_value(t.attr("get")(keys[cell], cell == 3 ? "mm" : ""));
  };
  // Each put() takes the next place, so the calls below must follow the order of items.texts
  // exactly. One call added, dropped or moved shifts every later text into the wrong cell.
  size_t next = 0;
  // Every text fits its cell: lettered smaller down to 1.8 mm, then cut with an ellipsis.
  auto put = [&](const Obj& s) {
    S::Place p = items.texts[next++];
    // The smaller of the two heights is the floor, so lettering already below 1.8 mm is not
    // enlarged. fit_text writes the fitted height into the local copy p, which add_text then uses.
    Obj shown = fit_text(s, &p.h, std::min(p.h, 1.8), S::title_block_room(p.which));
    add_text(sheet, shown, p);
  };
  put(str(labels[0]));
  put(value(0));
  // The scale has no entry in labels or keys, and its value goes in before its label, the reverse
  // of the other cells.
  put(str(text_form(scale[0]).as<std::string>() + ":" + text_form(scale[1]).as<std::string>()));
  put(str("Scale"));
  for (int cell = 1; cell < 10; ++cell) {
    put(str(labels[cell]));
    put(value(cell));
  }
  // Left edge of the 180 mm block. On A3 with the standard margins that is 420 - 10 - 180 = 230,
  // which puts the symbol at x 392.5 and y 22.
  const double x0 = to_float(sheet.attr("w")) - b[1] - 180.0;
  add_items(sheet, S::projection_symbol(x0 + 162.5, b[3] + 12, equals(projection, "first")),
            [](int) { return none(); });
  return none();
}

// The kernel compares plain numbers and gives back an index, so the caller receives the very entry
// of SCALES, integers included. The list is read at each call, so a changed SCALES takes effect.
Obj choose_scale_fn(Args& a) {
  Obj extent = a["extent_mm"], room = a["room"];
  const double ex = extent[0].as<double>(), ey = extent[1].as<double>();
  const double rx = room[0].as<double>(), ry = room[1].as<double>();
  std::vector<Obj> scales = to_vector(a.module().attr("SCALES"));
  std::vector<std::array<double, 2>> ratios;
  for (const Obj& s : scales) ratios.push_back({to_float(s[0]), to_float(s[1])});
  return scales[S::choose_scale(ratios, ex, ey, rx, ry)];
}

// Exact fractions reduce the result to lowest terms: scale 1:2 with an enlargement of 2.5 is 1/2
// times 5/2, written 5:4.
Obj scale_text_fn(Args& a) {
  Obj Fraction = import("fractions").attr("Fraction");
  Obj scale = a["scale"];
  Obj r = Fraction(builtin("int")(scale[0]), builtin("int")(scale[1]));
  // A float such as 1.1 is not exactly 11/10 in binary; limiting the denominator to 100 recovers
  // the intended ratio before multiplying.
  Obj m = Fraction(a["mag"]).attr("limit_denominator")(100);
  Obj p = mul(r, m).attr("limit_denominator")(1000);
  return str(p.attr("numerator").str() + ":" + p.attr("denominator").str());
}

Obj view_name_fn(Args& a) {
  Obj v = a["v"];
  if (PyUnicode_Check(v.get())) return v;
  return v.attr("get")("type", "front");
}

// Keeps three stacks of tables: one hanging from the top left, one from the top right, and one
// growing upwards above the title block for any other corner. The notes follow under the left
// stack, so the tables must be drawn first. The bottom stack is not part of the returned height.
Obj tables_and_notes_fn(Args& a) {
  Obj sheet = a["sheet"], spec = a["spec"];
  Obj border = a.module().attr("BORDER");
  const double x_left = to_float(border[0]), x_right = to_float(sheet.attr("w")) - to_float(border[1]);
  const double y_top = to_float(sheet.attr("h")) - to_float(border[2]);
  // The bottom stack starts 32 mm above the lower margin, at y 42 with the standard 10 mm.
  double used_left = 0.0, used_right = 0.0, bottom = to_float(border[3]) + 32;
  Obj tables = get(spec, "tables");
  if (!tables.is_null() && !tables.is_none()) {
    for (const Obj& t : to_vector(tables)) {
      Obj corner = get(t, "corner", str("top left"));
      Obj title = get(t, "title", str("")), cols = get(t, "columns", list()), rows = get(t, "rows", list());
      if (equals(corner, "top left")) {
        used_left += table(sheet, x_left, y_top - used_left, title, cols, rows, false).H;
      } else if (equals(corner, "top right")) {
        used_right += table(sheet, x_right, y_top - used_right, title, cols, rows, true).H;
      } else {
        // Its height as drawn, so that the stack stands on the block whatever the entry holds.
        const double h = S::table_height(title.truthy(), static_cast<size_t>(cols.len()), static_cast<size_t>(rows.len()));
        // table() hangs from its top edge, so a table standing on bottom is drawn from bottom + h
        // and then raises bottom by its own height for the next one.
        bottom += table(sheet, x_right, bottom + h, title, cols, rows, true).H;
      }
    }
  }
  Obj notes = get(spec, "notes");
  double notes_w = 0.0;
  bool any = false;
  if (!notes.is_null() && !notes.is_none() && notes.truthy()) {
    double y = y_top - used_left - 5;
    // A note wider than a third of the frame is broken into lines that are not: written whole,
    // a sentence of 300 letters took 530 mm, more than the sheet, and the views were drawn
    // at 1:1000 beside it, off the paper.
    const double column = (x_right - x_left) / 3;
    for (const Obj& note : to_vector(notes)) {
      for (const Obj& s : wrap_lines(text_form(note), 2.5, column)) {
        add_text(sheet, s, {0, {x_left + 2, y}, 2.5, 0.0, S::Align::Left});
        // Every broken line takes the same 4.5 mm step, whether it continues a note or begins the
        // next.
        y -= 4.5;
        const double w = text_width(s, 2.5);
        notes_w = any ? std::max(notes_w, w) : w;
        any = true;
      }
    }
  }
  // The deeper of the two top stacks counts. The 4 mm cover the 2 mm inset of the notes and 2 mm
  // beyond their widest line; without notes the width is 0.
  return tuple({floating(std::max(used_left, used_right)), floating(any ? notes_w + 4 : 0.0)});
}

}  // namespace

void def_blocks(Module& m) {
  m.def("table", "sheet, x, y_top, title, columns, rows, align_right=False", table_fn,
        "A ruled table hung from y_top with its left edge (or right edge, align_right) at x: an\n"
        "optional title row, the column headings and the rows, 2.5 mm lettering. Returns (W, H).");
  m.def("_table_height", "t", table_height_fn, "The height table() will take for a table entry, in mm.");
  m.def("title_block", "sheet, t, scale, projection", title_block_fn,
        "An ISO 7200-style title block, 180 mm wide, in the lower right corner.");
  m.def("projection_symbol", "sheet, cx, cy, projection, h=7.0", projection_symbol_fn,
        "The ISO 5456-2 symbol: a truncated cone shown in front view and side view.");
  m.def("choose_scale", "extent_mm, room", choose_scale_fn,
        "The largest ISO 5455 scale that fits the views (model mm) into the room (paper mm).");
  m.def("scale_text", "scale, mag=1.0", scale_text_fn,
        "A scale as ISO writes it ('2:1', '5:2'), for the sheet scale times an enlargement.");
  m.def("_view_name", "v", view_name_fn, "The name of a view entry: the text itself, or its 'type' ('front').");
  m.def("_tables_and_notes", "sheet, spec", tables_and_notes_fn,
        "Draws the description's tables and general notes; returns (height taken at the top,\n"
        "width taken at the left) in mm.");
}

}  // namespace kx::drawing::bind
