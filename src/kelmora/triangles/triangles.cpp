// kelmora.triangles: STL surface files (ASCII and binary read, binary written) and the
// closure check of a triangulated surface.
#include "kx_py.hpp"
#include "stl_kernel.hpp"

using namespace kx::py;
namespace tri = kx::triangles;

namespace {

// Three Python functions wrap the STL kernel, and they share no state, so they can be called in
// any order. The reader loads the whole file, tries the binary form, falls back to the ASCII
// parser and turns the kernel's status into an error that names the file. The writer reshapes its
// input to n x 3 x 3 and has the kernel build the complete file in memory before it goes to disk.
// The check passes an array to the kernel and copies the resulting struct into a dict. Reading,
// parsing results and array creation happen on the Python side, while the kernel loops run without
// the GIL.
const char* kModuleDoc =
    "STL surface files and the check of triangulated surfaces.\n"
    "\n"
    "A triangle array is n x 3 x 3 floats: triangle, corner, coordinate; corners counter-\n"
    "clockwise seen from outside give an outward normal. STL numbers carry no unit: this\n"
    "module never scales, its callers multiply the array by their own factor.\n"
    "\n"
    "read_stl(path)              triangles of an ASCII or binary STL file\n"
    "write_stl(path, triangles)  a binary STL file\n"
    "check(triangles)            bounds, area, volume, open and non-manifold edges,\n"
    "                            degenerate triangles and whether the surface is watertight\n";

// Copies the three values into a new array of its own, so the result does not depend on the C++
// struct the pointer leads into, which ends with the call.
Obj vector3(const double* v) {
  Array<double> out = new_array<double>({3});
  for (int i = 0; i < 3; ++i) out[static_cast<size_t>(i)] = v[i];
  return out.obj;
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", kModuleDoc);

  m.def("read_stl", "path", [](Args& a) -> Obj {
    std::string file = fspath(a["path"]);
    // Filled by is_binary, and meaningful only once that has returned true.
    uint64_t n = 0;
    // Too little memory for the file or its triangles says which file it was.
    return reading(a["path"], [&]() -> Obj {
      // Must outlive every use of the view taken from it below, since both parsers read straight
      // from this buffer.
      const std::string content = read_file(a["path"], kx::parity::ReadLimits{});
      const std::string& name = file;  // as the system reads it; a message decodes it with replacement
      std::string_view bytes = content;
      // The length alone decides the form, not the first word, because a binary header is free
      // text and may itself begin with "solid". A file of 184 bytes whose count reads 2 is binary,
      // as 84 + 50 * 2 = 184; with one byte more it goes to the ASCII parser.
      if (tri::is_binary(bytes, n)) {
        // Allocated while the GIL is still held, as creating a Python object requires. The length
        // test has already tied n to the real file size, so a corrupt count cannot ask for a huge
        // array.
        Array<double> out = new_array<double>({static_cast<Py_ssize_t>(n), 3, 3});
        int64_t bad;
        {
          // The inner block ends the release before the error or the array is handed back to
          // Python.
          NoGil nogil;
          bad = tri::binary_corners(bytes, n, out.data);
        }
        // The index counts from 0, so -1 can mean that no record is bad. Triangle 2 is reported at
        // byte 84 + 50 * 2 = 184, the start of its record.
        if (bad >= 0)
          throw ValueError(name + ": triangle " + std::to_string(bad) + " (record at byte " + std::to_string(84 + 50 * bad) +
                           ") has a coordinate that is not a finite number");
        return out.obj;
      }
      // Declared outside the block so that the result survives the release of the GIL and can be
      // turned into Python errors below.
      tri::AsciiResult r;
      {
        NoGil nogil;
        r = tri::parse_ascii(bytes);
      }
      const std::string at = r.line ? ": line " + std::to_string(r.line) : std::string();
      switch (r.status) {
        case tri::AsciiResult::not_stl:
          throw ValueError(name + " is neither a binary nor an ASCII STL file");
        case tri::AsciiResult::incomplete:
          // Builds its own line prefix instead of using the one above, because here the line
          // number goes inside the parentheses, before the detail.
          throw ValueError(name + ": the ASCII STL file is incomplete (" + (r.line ? "line " + std::to_string(r.line) + ": " : "") +
                           r.detail + ")");
        case tri::AsciiResult::bad_number:
          throw ValueError(name + at + ": " + kx::parity::float_parse_error(r.bad_word));
        case tri::AsciiResult::not_finite:
          throw ValueError(name + at + ": the coordinate " + kx::parity::str_repr(r.bad_word) + " is not a finite number");
        case tri::AsciiResult::extra_word:
          throw ValueError(name + at + ": a vertex line holds three coordinates, not more (found " +
                           kx::parity::str_repr(r.bad_word) + " after them)");
        // The only status that leaves the switch; the named others throw, so the corners below
        // come from a complete file.
        case tri::AsciiResult::ok:
          break;
      }
      // the array takes the parsed corners as they are, without a copy
      const auto n_tri = static_cast<Py_ssize_t>(r.corners.size() / 9);
      // Moving the vector to the heap hands over its buffer without copying and gives it an owner
      // that can outlast this call.
      auto corners = std::make_unique<std::vector<double>>(std::move(r.corners));
      // Taken before the call below, since the order in which arguments are evaluated is not fixed
      // and the pointer may already have been moved from by then.
      double* data = corners->data();
      return array_over(data, {n_tri, 3, 3}, owning_capsule(std::move(corners)));
    });
  }, "read_stl(path) -> ndarray\n"
     "\n"
     "The triangles of an STL surface file, binary or ASCII, as a new n x 3 x 3 array of\n"
     "floats (triangle, corner, x y z), in the file's own length unit; n may be 0.\n"
     "\n"
     "path: str or path-like naming a regular file. A file whose length is exactly\n"
     "84 + 50 n bytes (n read at byte 80) is binary; any other is read as ASCII text: every\n"
     "'vertex x y z' line gives a corner, three make a triangle, facet normals are ignored.\n"
     "\n"
     "Raises ValueError (naming the file, and the line or record at fault) for a file that is\n"
     "neither form, an ASCII file that is incomplete (no vertex lines, a loop without three\n"
     "vertices, or no 'endsolid' line at its end, as in a file cut short), a word that is not\n"
     "a number, a coordinate that is not finite (nan, inf, 1e999), a path holding a NUL\n"
     "byte, or something other than a regular file (a device or a FIFO); OSError when the\n"
     "file cannot be opened or read.");

  m.def("write_stl", "path, triangles", [](Args& a) -> Obj {
    // The -1 lets NumPy work out the triangle count: 27 flat values become 3 triangles, while 28
    // make reshape raise ValueError because they do not divide by 9.
    Obj flat = import("numpy").attr("asarray")(a["triangles"], "dtype"_a = "float64").attr("reshape")(-1, 3, 3);
    Array<double> t = as_array<double>(flat);
    size_t n = static_cast<size_t>(t.shape[0]);
    // The format stores the count in 32 bits, so a larger one would not fit the field.
    if (n > tri::kMaxTriangles) throw ValueError("a binary STL file holds at most 4294967295 triangles");
    std::string file = fspath(a["path"]);
    NoGil nogil;
    // The full content exists before the target is touched, so a coordinate the kernel refuses
    // throws here and leaves an existing file as it was.
    const std::string data = tri::binary_file(t.data, n);
    kx::parity::write_file_atomic(kx::parity::link_target(file), data);
    return none();
  }, "write_stl(path, triangles) -> None\n"
     "\n"
     "Writes triangles as a binary STL file: the header 'Kelmora binary STL', the count, and\n"
     "per triangle its unit normal (from the corner order) and corners as 32-bit floats.\n"
     "\n"
     "path: str or path-like; the file is created, or replaced only once the new one is\n"
     "complete on disk (an existing file survives a full disk or any other failure).\n"
     "triangles: anything that converts to floats in whole corners of three coordinates\n"
     "(n x 3 x 3, n x 9, 3n x 3 or flat), in any length unit; STL stores no unit.\n"
     "\n"
     "Raises ValueError, before any file is touched, when the values do not form whole\n"
     "triangles, a coordinate is not finite or does not fit a 32-bit float (beyond about\n"
     "3.4e+38: it would be stored as inf), there are more than 4294967295 triangles, or the\n"
     "path holds a NUL byte; OSError when the file cannot be written.");

  m.def("check", "triangles", [](Args& a) -> Obj {
    Array<double> t = as_array<double>(a["triangles"]);
    // The number of dimensions is tested first, so the next two lookups cannot run past the end of
    // the shape. Unlike the writer, nothing is reshaped here.
    if (t.shape.size() != 3 || t.shape[1] != 3 || t.shape[2] != 3)
      throw ValueError("triangles must be an n x 3 x 3 array of corners");
    // The kernel requires at least one triangle. An empty STL file reads as a 0 x 3 x 3 array,
    // which passes the shape test and stops here.
    if (t.shape[0] == 0) throw ValueError("the surface has no triangles to check");
    tri::SurfaceCheck c;
    {
      NoGil nogil;
      c = tri::check_surface(t.data, static_cast<size_t>(t.shape[0]));
    }
    Obj d = dict();
    d.set_item("triangles", integer(t.shape[0]));
    d.set_item("bounds", tuple({vector3(c.lo), vector3(c.hi)}));
    d.set_item("area", floating(c.area));
    d.set_item("volume", floating(c.volume));
    d.set_item("open_edges", integer(c.open_edges));
    d.set_item("nonmanifold_edges", integer(c.nonmanifold_edges));
    d.set_item("degenerate", integer(c.degenerate));
    // Derived from the two edge counts alone: degenerate triangles are reported but not tested
    // here, nor is the sign of the volume. A single triangle has three open edges, so it gives
    // False.
    d.set_item("watertight", boolean(c.open_edges == 0 && c.nonmanifold_edges == 0));
    return d;
  }, "check(triangles) -> dict\n"
     "\n"
     "Size and closure of a triangulated surface.\n"
     "\n"
     "triangles: an n x 3 x 3 array of floats (triangle, corner, x y z), n >= 1, in any\n"
     "length unit L. Corners closer than 1e-9 of the surface's largest extent are one vertex.\n"
     "\n"
     "Returns a dict: 'triangles' (n), 'bounds' (lowest and highest corner, two arrays of 3,\n"
     "in L), 'area' (L^2), 'volume' (signed, L^3: positive when the corners turn counter-\n"
     "clockwise seen from outside), 'open_edges' (edges of one triangle only),\n"
     "'nonmanifold_edges' (edges of three or more), 'degenerate' (triangles of no area) and\n"
     "'watertight' (no open and no non-manifold edges). NaN coordinates are kept in the\n"
     "bounds as NumPy keeps them.\n"
     "\n"
     "Raises ValueError for an array of another shape or of no triangles.");
}
