// Pixel scaling: sizes are written as pixels at 96 dpi and 100 % interface size and
// scaled with px() by the one pixel factor PX["f"] (screen factor times interface scale).
#include <cmath>

#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {

void add_scaling(Module& m) {
  Obj px = dict();
  // Until set_pixel_scale runs, px works with this factor and only rounds its argument.
  px.set_item("f", 1.0);
  m.add("PX", px);

  m.def(
      "dpi_factor", "root",
      [](Args& a) -> Obj {
        std::string os = platform();
        if (os == "darwin") return floating(1.0);
        Obj root = a["root"];
        // Fetched ahead of the try block because the handler needs it to tell a Tcl failure from
        // other errors.
        Obj tcl_error = import("tkinter").attr("TclError");
        double raw = 1.0;
        try {
          // Tk's scaling is in pixels per point, a point being 1/72 inch, so 96 dpi is 1.3333; a
          // reading of 2.0 gives raw = 1.5.
          if (os == "win32")
            raw = to_float(gui::tcl(root, "tk", "scaling")) / 1.3333333333333333;
          else
            raw = to_float(root.attr("winfo_fpixels")("1i")) / 96.0;
        } catch (const error_already_set&) {
          // A screen that can't be measured counts as 96 dpi; any other Python error goes on to
          // the caller.
          if (clear_error_if(tcl_error) || clear_error_if(PyExc_ValueError)) return floating(1.0);
          throw;
        }
        return floating(look::screen_factor(raw));
      },
      "How much larger than at 96 dpi this screen makes things: 1.0, or at least 1.05 with\n"
      "two decimals (1.0 on macOS, which scales by itself).");

  m.def(
      "set_pixel_scale", "root, ui_scale=1.0",
      [](Args& a) -> Obj {
        double scale = to_float(a["ui_scale"]);
        double screen = to_float(a.module().attr("dpi_factor")(a["root"]));
        Obj record = a.module().attr("PX");
        // The dictionary is changed in place, so code already holding PX sees the new factor.
        record.set_item("f", look::pixel_factor(screen, scale));
        return record["f"];
      },
      "Stores the pixel factor (screen factor times interface scale, at least 0.5) in PX and\n"
      "returns it.");

  m.def(
      "px", "n",
      [](Args& a) -> Obj {
        // The factor is read on each call, so sizes computed earlier don't follow a later change.
        // With 1.5, n = 3 gives 4.5 and rounds to 4, while n = 5 gives 7.5 and rounds to 8.
        Obj product = mul(a["n"], a.module().attr("PX")["f"]);
        return builtin("round")(product);
      },
      "n pixels at 96 dpi and 100 % interface size on this screen (an integer, halves to even).");
}

}  // namespace kx::widgets
