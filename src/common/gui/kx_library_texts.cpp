// The messages of the library that the window knows how to say in the interface language.
// The library (solvers, model, meshing) raises them in English for scripts; the window finds
// them in what it is about to show and puts each in the interface language. A text is the
// library's own words, which are also the catalogue key; "{name}" in it stands for the
// part that varies (a face, a signal, a count), matched within one line and carried over.
// A few texts are explained instead: the window's words replace the whole message, which
// follows in brackets for its details.
#include <optional>
#include <string_view>

#include "kx_gui.hpp"

namespace kx::gui {

using namespace kx::py;

namespace {

struct LibraryText {
  const char* library;    // the library's text, with {placeholders}
  const char* explained;  // the window's words for the whole message, or nullptr
};

// Matched in this order, each once; a text that holds another comes first.
const LibraryText kLibraryTexts[] = {
    // Solvers: the model as a whole.
    {N_("the stiffness matrix is singular: the model is not held against rigid-body motion (add supports)"), nullptr},
    {N_("the stiffness matrix has a zero diagonal entry: an unknown is not connected to any cell"), nullptr},
    {N_("the system matrix is zero or not finite to working precision: check the material values and the "
        "thickness"),
     nullptr},
    {N_("the structure is not held: add supports (its stiffness matrix is singular)"), nullptr},
    {N_("the temperature level is undefined: add a fixed temperature or a convection boundary"), nullptr},
    {N_("every displacement is fixed: there are no modes"), nullptr},
    {N_("the model is too large for the sparse matrix's 32-bit indices"), nullptr},
    {"non-positive Jacobian",
     N_("A cell of the mesh is folded (inverted) where the solver integrates over it. Mesh again with quadratic "
        "tetrahedra (tet10) or a smaller element size.")},
    // Solvers: material and analysis values.
    {N_("a modal analysis needs the density of the material"), nullptr},
    {N_("a transient analysis needs a density greater than zero"), nullptr},
    {N_("Young's modulus must be greater than zero"), nullptr},
    {N_("Poisson's ratio must lie between -1 and 0.5"), nullptr},
    {N_("the thickness must be greater than zero"), nullptr},
    {N_("the density must be greater than zero"), nullptr},
    {N_("the conductivity must be greater than zero"), nullptr},
    {N_("the film coefficient must be greater than zero"), nullptr},
    {N_("the yield stress must be greater than zero"), nullptr},
    {N_("the hardening modulus must be zero or more"), nullptr},
    {N_("plasticity needs a 3D model or plane strain"), nullptr},
    {N_("the load history gave a value that is not finite"), nullptr},
    // Contact.
    {N_("the friction coefficient must be zero or more"), nullptr},
    {N_("the two contact faces must be different"), nullptr},
    {N_("a contact face has no facets"), nullptr},
    {N_("contact face '{name}' is not a boundary (facet set) of the mesh"), nullptr},
    {N_("the target face '{name}' has no extent"), nullptr},
    // Flow.
    // The flow model's advice names its script settings: said in the Solve step's words,
    // whichever equation it showed in.
    {"lower alpha_u, use the upwind scheme or refine the mesh",
     N_("The flow solution diverged. Lower the velocity relaxation or choose the upwind scheme in the Solve step, "
        "or make the mesh finer.")},
    {N_("the flow solution diverged (momentum)"), nullptr},
    {N_("the flow solution diverged (pressure)"), nullptr},
    {N_("the flow solution diverged (transport equation)"), nullptr},
    {N_("the pressure matrix is singular"), nullptr},
    {N_("the pressure matrix is not positive definite"), nullptr},
    // Meshing with Gmsh.
    {N_("the gmsh program was not found: install Gmsh with the system's package manager (on Debian and Ubuntu: "
        "apt install gmsh) or set KELMORA_GMSH to the path of the gmsh program"),
     nullptr},
    {N_("mapped meshing needs the gmsh Python package: install it with the system's package manager (on Debian "
        "and Ubuntu: apt install python3-gmsh)"),
     nullptr},
    {N_("gmsh did not finish within the time limit of {limit} s and was stopped (geometry.GMSH_TIMEOUT sets the "
        "limit)"),
     nullptr},
    {N_("gmsh did not finish reading it within the time limit of {limit} s and was stopped "
        "(geometry.CAD_INFO_TIMEOUT sets the limit)"),
     nullptr},
    {N_("gmsh was ended by signal {signal}"), nullptr},
    {N_("gmsh ended with exit status {status} and printed nothing"), nullptr},
    {N_("Gmsh failed:"), nullptr},
    {N_("the geometry has no regions"), nullptr},
    {N_("boundary '{name}' selects nothing"), nullptr},
    {N_("'domain' is the name of a set that meshing makes itself (all regions); choose another boundary name"),
     nullptr},
    {N_("'boundary' is the name of a set that meshing makes itself (the boundary that no name takes); choose "
        "another boundary name"),
     nullptr},
    {N_("'{name}' is the name of a set that meshing makes itself (Gmsh's face number {n}); choose another "
        "boundary name"),
     nullptr},
    {N_("'{name}' is the name of a set that meshing makes itself (Gmsh's edge number {n}); choose another "
        "boundary name"),
     nullptr},
    {N_("'{name}' is the name of a set that meshing makes itself (Gmsh's point number {n}); choose another "
        "boundary name"),
     nullptr},
    {N_("the geometry is empty: add a shape or import a file"), nullptr},
    {N_("add at least one shape with the operation 'add'"), nullptr},
    // Sketches: dimensions and the editing commands.
    {N_("a dimension must be greater than zero"), nullptr},
    {N_("a dimension must be a finite number"), nullptr},
    {N_("an angle needs two lines"), nullptr},
    {N_("a horizontal or vertical distance needs two points or a line"), nullptr},
    {N_("a radius needs an arc or a circle"), nullptr},
    {N_("a diameter needs an arc or a circle"), nullptr},
    {N_("the sketch holds a value that is not a finite number"), nullptr},
    {N_("pick a corner where exactly two lines meet"), nullptr},
    {N_("the corner radius is too large for the sides it joins"), nullptr},
    {N_("the radius is too large for the lines it joins"), nullptr},
    {N_("the chamfer is too large for the lines it joins"), nullptr},
    {N_("only lines, arcs and circles can be trimmed"), nullptr},
    {N_("pick one connected chain of lines and arcs to offset"), nullptr},
    {N_("a pattern needs at least 2 instances"), nullptr},
    {N_("a pattern makes at most 1000 instances"), nullptr},
    {N_("pattern '{name}': at most 1000 instances"), nullptr},
    {N_("regular polygon: at most {n} sides"), nullptr},
    {N_("pattern '{name}': at least 2 instances and a spacing other than 0"), nullptr},
    {N_("pattern '{name}': at least 2 instances and a total angle up to 360 degrees"), nullptr},
    {N_("'{name}' repeats '{source}', which is not an earlier feature"), nullptr},
    {N_("the counterbore must be wider than the hole"), nullptr},
    {N_("the countersink must be wider than the hole"), nullptr},
    {N_("the pattern needs a spacing"), nullptr},
    {N_("the angle must be more than 0 and at most 360 degrees"), nullptr},
    {N_("the mirror line has no length"), nullptr},
    {N_("mirror about a line"), nullptr},
    {N_("line '{name}' has zero length"), nullptr},
    {N_("circle '{name}': the radius must be greater than zero"), nullptr},
    {N_("spline '{name}': a closed spline needs at least three points"), nullptr},
    {N_("spline '{name}' needs at least two points"), nullptr},
    {N_("polygon point '{name}' needs two numbers: x y"), nullptr},
    {N_("a polygon needs at least three points"), nullptr},
    // Sketches: why one cannot be used for a feature.
    {N_("the sketch is empty: draw at least one closed shape"), nullptr},
    {N_("the sketch has an open contour: close it, or make it construction geometry"), nullptr},
    {N_("unknown sketch plane '{name}'"), nullptr},
    {N_("entity {n}:"), nullptr},
    {N_("'{name}' and '{other}' cross: a profile must not cross itself; change the sizes so that they do not"), nullptr},
    {N_("'{name}' crosses itself: a profile must not cross itself"), nullptr},
    // The user's own materials.
    {N_("a custom material needs a name"), nullptr},
    {N_("'{name}' is a library material; choose another name"), nullptr},
    // Recording a geometry.
    {N_("the geometry's coordinates, sizes and angles must be finite numbers, not {value}"), nullptr},
    // Reading CAD and STL files.
    {N_("could not read {name}:"), nullptr},
    {N_("{name} contains no solids or faces"), nullptr},
    {N_("{name} contains no volumes"), nullptr},
    {N_("{name} contains no surfaces"), nullptr},
    {N_("{name} contains no triangles"), nullptr},
    {N_("{name} is not a closed surface ({open} open edges, {nonmanifold} non-manifold edges); repair it in a CAD "
        "or mesh tool first"),
     nullptr},
    {N_("{n} quadratic elements were folded by curving them onto tight curves (fillets, small holes); their edges "
        "were made straight so they stay valid. A finer mesh there keeps more of the curvature."),
     nullptr},
    // Files: the system's reasons (after "[Errno n]"), and the readers of JSON text.
    {N_("No such file or directory"), nullptr},
    {N_("Permission denied"), nullptr},
    {N_("Operation not permitted"), nullptr},
    {N_("Is a directory"), nullptr},
    {N_("Not a directory"), nullptr},
    {N_("No space left on device"), nullptr},
    {N_("Disk quota exceeded"), nullptr},
    {N_("Read-only file system"), nullptr},
    {N_("File name too long"), nullptr},
    {N_("Too many levels of symbolic links"), nullptr},
    {N_("Input/output error"), nullptr},
    {N_("byte {n}: not UTF-8 text"), nullptr},
    {N_("line {line} column {column}:"), nullptr},
    {N_("Expecting value"), nullptr},
    {N_("Expecting property name enclosed in double quotes"), nullptr},
    {N_("Expecting ',' delimiter"), nullptr},
    {N_("Expecting ':' delimiter"), nullptr},
    {N_("Unterminated string starting at"), nullptr},
    {N_("Invalid control character at"), nullptr},
    {N_("Extra data"), nullptr},
};

// A text split at its placeholders: literal pieces, with the placeholder names between.
struct Pattern {
  std::vector<std::string> pieces;  // pieces.size() == names.size() + 1
  std::vector<std::string> names;   // each with its braces
};

Pattern split(std::string_view text) {
  Pattern p;
  p.pieces.emplace_back();
  for (size_t i = 0; i < text.size(); ++i) {
    size_t close = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
    if (close == std::string_view::npos) {
      p.pieces.back() += text[i];
      continue;
    }
    p.names.emplace_back(text.substr(i, close - i + 1));
    p.pieces.emplace_back();
    i = close;
  }
  return p;
}

struct Found {
  size_t begin = 0, end = 0;
  std::vector<std::string> values;
};

// The first place where the pattern stands in message, each placeholder taking text of one
// line: a leading one back to the line's start (or to a ": " before it, after a heading such
// as Gmsh's "Error   : "), a trailing one the rest of its line.
std::optional<Found> find(const std::string& message, const Pattern& p) {
  const std::string& first = p.pieces.front();
  for (size_t at = message.find(first); at != std::string::npos; at = message.find(first, at + 1)) {
    Found f;
    f.begin = at;
    if (first.empty()) {  // a leading placeholder: back to its line's start or a ": " before it
      at = message.find(p.pieces[1], at);
      if (at == std::string::npos) return std::nullopt;
      size_t line = message.rfind('\n', at == 0 ? 0 : at - 1);
      size_t start = (line == std::string::npos || at == 0) ? 0 : line + 1;
      size_t colon = at < 2 ? std::string::npos : message.rfind(": ", at - 2);
      if (colon != std::string::npos && colon + 2 > start) start = colon + 2;
      while (start < at && message[start] == ' ') ++start;
      if (start >= at) continue;
      f.begin = start;
      f.values.push_back(message.substr(start, at - start));
    }
    size_t pos = at + p.pieces[f.values.size()].size();
    bool whole = true;
    for (size_t k = f.values.size(); k < p.names.size(); ++k) {
      const std::string& next = p.pieces[k + 1];
      size_t line_end = message.find('\n', pos);
      if (line_end == std::string::npos) line_end = message.size();
      size_t stop = next.empty() ? line_end : message.find(next, pos);
      if (stop == std::string::npos || stop > line_end || stop == pos) {
        whole = false;
        break;
      }
      f.values.push_back(message.substr(pos, stop - pos));
      pos = stop + next.size();
    }
    if (!whole) continue;
    f.end = pos;
    return f;
  }
  return std::nullopt;
}

std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

std::string library_text(const std::string& message) {
  std::string out = message;
  for (const LibraryText& t : kLibraryTexts) {
    const Pattern p = split(t.library);
    std::optional<Found> f = find(out, p);
    if (!f) continue;
    if (t.explained) {
      // The details of the message stay after the explanation, on one line.
      std::string said = str(" ").attr("join")(str(message).attr("split")()).as<std::string>();
      return tr(t.explained) + "\n(" + said + ")";
    }
    std::string shown = tr(t.library);
    for (size_t k = 0; k < p.names.size(); ++k) shown = replace_all(shown, p.names[k], f->values[k]);
    out.replace(f->begin, f->end - f->begin, shown);
  }
  return out;
}

Obj library_text(const Obj& message) {
  // A file name of undecodable bytes holds lone surrogates: they pass through as they are.
  Obj raw = builtin("str")(message).attr("encode")("utf-8", "surrogatepass");
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(raw.get(), &data, &n) == 0);
  std::string said = library_text(std::string(data, static_cast<size_t>(n)));
  Obj out = Obj::steal(PyBytes_FromStringAndSize(said.data(), static_cast<Py_ssize_t>(said.size())));
  return out.attr("decode")("utf-8", "surrogatepass");
}

}  // namespace kx::gui
