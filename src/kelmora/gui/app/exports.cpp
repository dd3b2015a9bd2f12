// What the user sees or computed, written to a file: the view as a picture, the result with
// its mesh as legacy VTK (values in SI), and the result as a CSV table in display units.
#include "app.hpp"
#include "kernel/csv_table.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

// Runs the three export commands on one pattern: ask for a path, return without a word if none was
// chosen, gather the data, write it, then log the success or show the error. The VTK and CSV
// commands first ask `_need_result`, so no file dialog opens when that check fails. Both read the
// result through `opt`, which gives None for a missing key and for something that is not a dict,
// so optional parts such as modes or velocity are simply passed over. VTK passes values on as
// stored, while CSV converts them and builds its whole text before touching the file.
Obj opt(const Obj& d, const char* key) { return PyDict_Check(d.get()) ? d.attr("get")(key) : none(); }

// Returns what the dialog gives; callers take an empty value as cancelled. The image export starts
// in the last folder, if one is remembered; the other two leave the starting folder to the dialog.
Obj ask_save(const Obj& self, const Obj& title, const char* ext, const Obj& types, bool start_in_last_dir) {
  Obj dialog = mod().attr("filedialog").attr("asksaveasfilename");
  if (start_in_last_dir) {
    Obj d = self.attr("settings").attr("get")("last_dir", "");
    if (d.truthy())
      return dialog("parent"_a = self.attr("root"), "title"_a = title, "defaultextension"_a = ext, "filetypes"_a = types,
                    "initialdir"_a = d);
  }
  return dialog("parent"_a = self.attr("root"), "title"_a = title, "defaultextension"_a = ext, "filetypes"_a = types);
}

// One value column of the CSV table. `view` stays empty until the column is chosen for the table;
// it must then outlive the text building, which reads its data through a raw pointer.
struct Column {
  std::string header;
  Obj values;  // 1-D float64
  Array<double> view;
};

}  // namespace

void add_exports(Class& c) {
  c.def(
      "save_image", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj types = list({tuple({str(gui::tr("PNG image")), str("*.png")}), tuple({str("PDF"), str("*.pdf")}), tuple({str("SVG"), str("*.svg")})});
        Obj path = ask_save(self, str(gui::tr("Save image")), ".png", types, true);
        if (!path.truthy()) return none();
        Obj caught = tuple({builtin("OSError"), builtin("ValueError")});
        try {
          gui::AppRef(self).viewer().save(path);
        } catch (const error_already_set&) {
          // Only the error types in `caught` become a message; for others this gives null and the
          // exception goes on unchanged.
          Obj e = take_error_if(caught);
          if (e.is_null()) throw;
          message_box(self, "showerror", str(gui::tr("Save image")), gui::tr("Could not export:\n{e}", "e"_a = file_error_text(e, true)));
          return none();
        }
        self.attr("log")(gui::tr("Saved image {path}.", "path"_a = path), "ok");
        return none();
      },
      "Saves the picture the view shows as PNG, PDF or SVG.");

  c.def(
      "export_vtk", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!self.attr("_need_result")().truthy()) return none();
        Obj path = ask_save(self, str(gui::tr("Export to VTK")), ".vtk", list({tuple({str(gui::tr("VTK legacy")), str("*.vtk")})}), false);
        if (!path.truthy()) return none();
        Obj r = self.attr("result"), point = dict(), cell = dict();
        // Fields go to the points only when loc is "node"; another loc, or none, sends them to the
        // cells.
        for (auto& [k, f] : items(r["fields"])) (equals(opt(f, "loc"), "node") ? point : cell).set_item(k, f["values"]);
        // Set after the fields, so it replaces a node field with the key "displacement".
        if (!opt(r, "displacement").is_none()) point.set_item("displacement", r["displacement"]);
        Obj modes = opt(r, "modes");
        if (modes.truthy()) {
          long long i = 1;
          // Numbered from 1 in list order: two modes give mode_1 and mode_2.
          for (const Obj& m : to_vector(modes)) point.set_item("mode_" + std::to_string(i++), m["shape"]);
        }
        if (!opt(r, "velocity").is_none()) cell.set_item("velocity", r["velocity"]);
        Obj caught = tuple({builtin("OSError"), builtin("ValueError")});
        try {
          self.attr("result_mesh").attr("write_vtk")(path, point.truthy() ? point : none(), cell.truthy() ? cell : none());
        } catch (const error_already_set&) {
          Obj e = take_error_if(caught);
          if (e.is_null()) throw;
          message_box(self, "showerror", str(gui::tr("Export")), gui::tr("Could not export:\n{e}", "e"_a = file_error_text(e, true)));
          return none();
        }
        self.attr("log")(gui::tr("Exported {path} (open it in ParaView; values in SI units).", "path"_a = path), "ok");
        return none();
      },
      "Writes the result with its mesh as a legacy VTK file, values in SI units.");

  c.def(
      "export_csv", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!self.attr("_need_result")().truthy()) return none();
        Obj path = ask_save(self, str(gui::tr("Export to CSV")), ".csv", list({tuple({str("CSV"), str("*.csv")})}), false);
        if (!path.truthy()) return none();
        Obj r = self.attr("result"), mesh = self.attr("result_mesh"), u = mod().attr("units")();
        Obj np = mod().attr("np");
        std::vector<Column> node, cell;
        for (auto& [k, f] : items(r["fields"])) {
          Obj v = np.attr("asarray")(f["values"], "dtype"_a = "float64");
          Obj kind = opt(f, "kind");
          // A field without a kind has no unit to convert to and keeps its stored values.
          if (kind.truthy()) v = np.attr("asarray")(u.attr("from_si")(v, kind), "dtype"_a = "float64");
          // Flattening lets the later length check catch a field with several values per point: 10
          // points with 3 values each give 30, not 10.
          Column col{self.attr("field_label")(k).str(), v.attr("reshape")(-1), {}};
          (equals(opt(f, "loc"), "node") ? node : cell).push_back(col);
        }
        Obj modes = opt(r, "modes");
        if (modes.truthy()) {
          long long dim = mesh.attr("dim").as<long long>(), i = 1;
          for (const Obj& m : to_vector(modes)) {
            Obj shape = np.attr("asarray")(m["shape"], "dtype"_a = "float64");
            // One column per direction, taken as shape[:, k]: in 2D the first mode gives ux and
            // uy. The letter lookup needs dim to be at most 3.
            for (long long k = 0; k < dim; ++k) {
              std::string letter(1, "xyz"[k]);
              Obj label = gui::tr("mode {i} u{c}", "i"_a = integer(i), "c"_a = letter);
              node.push_back({label.str(), shape.attr("__getitem__")(tuple({builtin("slice")(none(), none()), integer(k)})), {}});
            }
            ++i;
          }
        }
        // A row stands for one point, so node and cell values cannot share the table. Node columns
        // win if there are any, and the points below must come from the same choice.
        std::vector<Column>& cols = node.empty() ? cell : node;
        Obj pts;
        // Cells are placed by the result's own centres when it has them, else by those the mesh
        // works out.
        if (!node.empty()) pts = mesh.attr("nodes");
        else pts = !opt(r, "centres").is_none() ? r["centres"] : mesh.attr("cell_centres")();
        pts = np.attr("asarray")(u.attr("from_si")(np.attr("asarray")(pts, "dtype"_a = "float64"), "length"), "dtype"_a = "float64");
        Array<double> pv = as_array<double>(pts);
        // A one-dimensional point array counts as one coordinate per point, as it has no second
        // axis to read.
        size_t rows = static_cast<size_t>(pv.rows()), dims = pv.shape.size() < 2 ? 1 : static_cast<size_t>(pv.cols());
        std::string unit = builtin("str")(u.attr("unit")("length")).str();
        std::vector<std::string> headers = {"x (" + unit + ")", "y (" + unit + ")", "z (" + unit + ")"};
        std::vector<std::string> value_headers;
        std::vector<CsvColumn> columns;
        for (Column& col : cols) {
          // Kept in the column itself, because `columns` stores only the data pointer; a local
          // array here would leave that pointer dangling.
          col.view = as_array<double>(col.values);
          // Checked before the text is built, since `csv_table` is given the row count from the
          // points and just a pointer for each column. The error is raised before a file is
          // written.
          if (static_cast<size_t>(col.view.size()) != rows)
            throw ValueError(format(gui::tr("the column '{name}' does not hold one value per point"), "name"_a = col.header));
          value_headers.push_back(col.header);
          columns.push_back({col.view.data, 1});
        }
        for (const std::string& h : distinct_headers(value_headers)) headers.push_back(h);
        std::string text;
        {
          // Other Python threads can run while the text is built, so this block must use only C++
          // strings and raw pointers. The arrays behind them stay alive in `pv` and `cols`; the
          // lock is held again once the block ends.
          NoGil unlocked;
          text = csv_table(headers, pv.data, rows, dims, columns);
        }
        try {
          // Replaced only once whole: a full disk leaves no cut table behind, an older one as it was.
          try {
            write_text_atomic(path, text);
          } catch (const kx::parity::FileError&) {
            translate_current_exception();  // the OSError a script would meet
            // Leaves the inner try as a Python error, so the handler below deals with a failed
            // write and with errors Python raised itself in one place.
            throw error_already_set();
          }
        } catch (const error_already_set&) {
          Obj e = take_error_if(PyExc_OSError);
          if (e.is_null()) throw;
          message_box(self, "showerror", str(gui::tr("Export")), gui::tr("Could not export:\n{e}", "e"_a = file_error_text(e, true)));
          return none();
        }
        self.attr("log")(gui::tr("Exported {path}.", "path"_a = path), "ok");
        // Only a mixed result leaves something out: with cell fields alone, they are the table.
        if (!node.empty() && !cell.empty()) {
          std::string names;
          for (const Column& col : cell) names += (names.empty() ? "" : ", ") + col.header;
          self.attr("log")(gui::tr("Left out of the CSV file (it holds node values): the cell fields {names}.",
                               "names"_a = names));
        }
        return none();
      },
      "Writes the result as a CSV table of points and values in display units.");
}

}  // namespace kx::app
