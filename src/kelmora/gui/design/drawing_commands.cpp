// The drawing command set: while the drawing sheet is shown the toolbar row offers Update
// sheet, Section view, the Detail view tools, Dimension and the exports. Each command acts
// on the sheet open when it is pressed, and does nothing while none is.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

struct DrawingCommand {
  const char* name;
  const char* label;  // the format labels are not translated
  bool translate;
  const char* icon;
  const char* tip;
  const char* method;  // of the sheet
  const char* arg;     // its argument, or null
};

const DrawingCommand kDrawing[] = {
    {"update", N_("Update sheet"), true, "rebuild", N_("Lay the views out again from the part as it is now"),
     "update_sheet", nullptr},
    {"section", N_("Section view"), true, "section",
     N_("Click a view where it should be cut (Shift for a horizontal cut)"), "start_section", nullptr},
    {"dimension", nullptr, true, "dimension",
     N_("Click two points (or a circle) of a view, then where the dimension goes"), "start_dimension", nullptr},
    {"detail_circle", N_("Circle"), true, "detail", N_("Drag out a circle round part of a view: it is drawn again, larger"),
     "start_detail", "circle"},
    {"detail_rect", N_("Square or rectangle"), true, "detail_rect",
     N_("Drag a rectangle round part of a view (Shift for a square)"), "start_detail", "rect"},
    {"detail_free", N_("Freehand"), true, "detail_free", N_("Draw round part of a view with the mouse"), "start_detail",
     "free"},
    {"pdf", "PDF", false, "export", N_("Save the sheet as PDF"), "export", ".pdf"},
    {"dxf", "DXF", false, "export", N_("Save the sheet as DXF (AutoCAD R12, millimetres)"), "export", ".dxf"},
    {"svg", "SVG", false, "export", N_("Save the sheet as SVG"), "export", ".svg"},
    {"png", "PNG", false, "image", N_("Save the sheet as a picture"), "export", ".png"},
};

}  // namespace

void add_drawing_commands(Class& c) {
  c.def(
      "_drawing_commands", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), specs = dict();
        for (const DrawingCommand& d : kDrawing) {
          Obj label = !d.label ? gui::tr("cad", str("Dimension")) : d.translate ? str(gui::tr(d.label)) : str(d.label);
          std::string method = d.method;
          Obj arg = d.arg ? str(d.arg) : Obj();
          Obj run = action(
              [self, method, arg]() -> Obj {
                Obj sheet = self.attr("sheet");
                if (sheet.is_none()) return none();
                return arg.is_null() ? sheet.attr(method)() : sheet.attr(method)(arg);
              },
              d.name);
          specs.set_item(d.name, tuple({label, str(d.icon), run, str(gui::tr(d.tip))}));
        }
        self.attr("bar").attr("set_commands")(this_mod().attr("DRAWING_LAYOUT"), specs);
        return none();
      },
      "Fills the command bar with the drawing sheet's commands.");
}

}  // namespace kx::design
