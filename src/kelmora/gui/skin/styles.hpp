// The themed style installer's shared pieces: the set-up values of one installation
// (`Look`), the recipes that draw element pictures on it, and the element/style tables
// that the installer walks.
//
// Nothing here outlives one call of `_install`: a Look holds references to the builder,
// the palette and the ttk style for the length of the installation only, and reads the
// palette and the pixel factor when the installation starts, never before.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "artwork.hpp"
#include "skin.hpp"

namespace kx::skin {

using kx::py::Obj;

// Glass strengths handed to draw_glass by name; those left unset keep its defaults.
struct Light {
  std::optional<double> shadow, lift, rim, sheen, spread;
  bool glow_accent = false;  // a glow in the accent colour
};

// A picture with its colours and sizes settled, ready to draw on any thread.
using Job = std::function<Image()>;

// The set-up values of one installation, read once from the palette.
struct Look {
  Obj mod, b, root, style, P, images, family, size;
  long long gen = 0;
  double f = 1.0;
  bool contrast = false, dark = false;
  std::string panel, nav, chrome, bg, fill, fill_hi, line, acc, soft, edge, hair;
  Light lit;
  int gb = 0, brd = 0;
  // Made by earlier sections and read by later ones.
  std::string plat, plat_line;
  // The pass being made: its name prefix ("", "Bg.", "Nav.") and its surface colour.
  std::string pre, s;
  // Element names of this installation: the name in the table -> its full name.
  std::map<std::string, std::string> names;
  // Pictures of the table drawn ahead, in the order the table asks for them.
  std::vector<std::optional<Image>> ready;
  size_t next = 0;

  Look(Obj mod, Obj b, Obj root, Obj style, Obj family, Obj size);

  int px(double n) const;
  std::string role(const char* r) const;  // P[r]; a missing role raises KeyError
  std::string sel() const;                // "sel", or the pale accent when missing
  std::string mix(const std::string& a, const std::string& b, double t) const;
  Obj pad(std::initializer_list<double> logical) const;  // a tuple of px() values
  Obj font(int smaller, const char* weight) const;       // (family, max(size - smaller, 7)[, weight])

  // The recipes: sizes in logical pixels, a picture drawn on `surface`; "" is no colour.
  PanelStyle panel_style(const std::string& outline, double width, double shadow, double inset) const;
  Job rr(double w, double h, double r, const std::string& colour, const std::string& surface,
         const std::string& outline = "", double width = 1.0, double shadow = 0.0, double inset = 0.0) const;
  Job tile(const std::string& colour, const std::string& surface, const std::string& outline = "",
           double width = 1.0, double r = 8.0, double n = 24.0) const;
  Job glass(const std::string& colour, const std::string& surface, const std::string& outline = "",
            double width = 1.0, double r = 8.0, double n = 24.0, double inset = 1.5,
            const Light& light = {}) const;
};

using Col = std::string (*)(const Look&);
using Value = Obj (*)(const Look&);

enum class Draw { Rr, Tile, Glass, Switch, Radio, Chevron };

// One state picture of an element. Sizes are logical pixels. For a switch `colour` is the
// track, `knob` the knob and `outline` the ring; for a radio mark `colour` is the accent,
// `outline` the ring and `knob` the fill; for a chevron `colour` is the stroke.
struct Pic {
  const char* state;
  Draw kind;
  Col colour;
  Col surface;
  Col outline = nullptr;
  double width = 1.0;
  double r = 8.0;
  double w = 24.0;
  double h = 0.0;  // 0: as wide as high (w)
  std::optional<double> inset;
  Light (*light)(const Look&) = nullptr;
  bool on = false;
  Col knob = nullptr;
  double gap = 0.0;
};

// The fewest columns and rows a stretched middle is given: 32 each way, and more for the
// elements that fill large areas again and again (the fields and cards of every panel).
struct Middle {
  int wide = 32, tall = 32;
};

struct Element {
  const char* name;  // "{p}" stands for the pass prefix
  std::vector<Pic> pics;
  Value border;
  Value padding = nullptr;  // none: 0
  const char* sticky = "nsew";
  // Pictures shaded from top to bottom: Tk repeats the middle slice of a picture in a taller
  // widget, so the top and bottom borders take all but one middle row, which repeats as a
  // flat band of one colour.
  bool smooth = false;
  // The middle's least columns and rows in its Tk images (see picture_element).
  Middle middle = {};
};

struct Option {
  const char* name;
  Value value;
};

struct Style {
  const char* name;              // "{p}" stands for the pass prefix
  const char* layout = nullptr;  // Tcl layout text; "@name" names an element of the table
  std::vector<Option> configure;
  std::vector<Option> map;
};

struct Pass {
  const char* pre;
  Col surface;
};

// One stretch of the table: its elements and styles made once for each pass, in order.
struct Section {
  std::vector<Pass> passes;
  std::vector<Element> elements;
  std::vector<Style> styles;
  void (*prepare)(Look&) = nullptr;  // set-up values the section makes, before its elements
  bool tk_errors_dropped = false;    // a Tk error ends the section, not the installation
};

// Settles a picture's colours and sizes (reading the palette).
Job resolve(Look& L, const Pic& p);
// The picture: drawn ahead, or drawn now.
Image draw_pic(Look& L, const Pic& p);
// A colour text as channels (ValueError when unreadable); "" is no colour.
Rgb channels(const std::string& colour);
std::optional<Rgb> channels_or_none(const std::string& colour);
// Registers an element through the builder and remembers its full name.
void make_element(Look& L, const Element& e);
// Sets a style's layout, options and maps.
void make_style(Look& L, const Style& s);
// The hover button families (borderless buttons that show a tile under the pointer).
void hover_buttons(Look& L, const std::string& name, const std::string& surface,
                   const std::vector<const char*>& kinds, double r, const std::string& pressed_fill);

// The builder's operations, shared by its Python methods and the table.
int builder_px(double n, double f);
Obj builder_img(const Obj& root, const Obj& images, const Obj& pil);
// Creates the image element `full` on `style` from (state, Tk image) pairs: the pair with
// the empty state gives the plain image, the others are the state images in their order.
// `size`, when given, is the element's size (-width, -height) in place of its plain image's.
std::string image_element(const Obj& style, const std::string& full,
                          const std::vector<std::pair<Obj, Obj>>& states, const Obj& border, const Obj& padding,
                          const Obj& sticky, std::optional<std::pair<int, int>> size = std::nullopt);
// The same from (state, picture) pairs, each made a Tk image of root kept in images. Where the
// element stretches both ways along an axis (sticky) its pictures' middles are widened
// (widen_middle): Tk repeats an element's middle piece by piece, one drawing request a piece,
// and middles of a few pixels took some 37,000 requests at a step change of the main window.
// The element keeps the size of its plain picture and draws the same pixels; each Tk image
// says the size of the picture it was made of in `element_size`.
std::string picture_element(const Obj& style, const std::string& full,
                            const std::vector<std::pair<const char*, Image>>& pics, const Obj& border,
                            const Obj& padding, const Obj& sticky, const Obj& root, const Obj& images,
                            Middle middle = {});
inline std::string element_name(long long gen, const std::string& name) {
  return "kel" + std::to_string(gen) + "." + name;
}

// The whole table, in its order.
const std::vector<Section>& style_table();
void run_table(Look& L);


void add_floating(kx::py::Module& m);

}  // namespace kx::skin
