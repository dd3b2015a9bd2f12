// Window arithmetic of the main window, in screen pixels and without Tk: where the window
// goes when it opens, and where a sliding side panel's sash stands in each frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx::app {

// A stored geometry text "WxH" or "WxH+X+Y" (each offset "+n", "-n", "+-n" or "--n").
struct StoredGeometry {
  long long w = 0, h = 0;
  bool placed = false;          // the text has a position
  char sx = '+', sy = '+';      // '+': from the left/top edge; '-': from the right/bottom edge
  long long x = 0, y = 0;       // the offsets as written (may be negative)
};
// nullopt when the text does not have that form.
std::optional<StoredGeometry> parse_geometry(std::string_view text);

struct Placement {
  std::string geometry;         // the text to hand to wm geometry
  long long min_w, min_h;       // the window's minimum size
};

// Where the window opens on a screen of sw x sh: the stored text when its size fits
// (900 <= w <= sw + 50, 600 <= h <= sh + 50), else a size from the screen, centred across
// and a third of the free height down. A stored position that leaves too little of the
// window on this screen to reach it (a monitor that is gone) is moved onto the screen.
Placement place_window(std::string_view stored, long long sw, long long sh);

// The panel width of frame k (1..steps) of a slide from start to end, eased 1 - (1 - t)^3.
double slide_width(double start, double end, int k, int steps);

// Widths of the two side panels (0 for one that is not shown).
struct PanelWidths {
  long long side = 0, inspector = 0;
};
// The panel widths in a window `room` pixels wide (what the panels and the view share, the
// sashes already taken off) when the panels want `want` and the view between them needs
// `view_min`: each panel takes what it wants while the view keeps its minimum; where it
// would not, both give way in proportion to what they have above their own `least`, never
// below it (the view then gets less).
PanelWidths give_way(long long room, PanelWidths want, PanelWidths least, long long view_min);

}  // namespace kx::app
