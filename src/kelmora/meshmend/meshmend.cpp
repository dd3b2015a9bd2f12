// kelmora.meshmend: finds curved quadratic elements that Gmsh has folded and straightens
// them, in arrays and in MSH 2.2 mesh files.
#include "kx_py.hpp"
#include "meshmend.hpp"

using namespace kx::py;
namespace mm = kx::meshmend;

namespace {

// The row count follows from the length: 12 values with d = 2 become a 6 x 2 array. The values are
// copied, so the vector may be a temporary.
Obj matrix(const std::vector<double>& g, int d) {
  Array<double> a = new_array<double>({static_cast<Py_ssize_t>(g.size() / d), d});
  std::copy(g.begin(), g.end(), a.data);
  return a.obj;
}

// The element type of a `_TYPES` key; the dictionary's key error otherwise.
const mm::ElementType& type_of(const Args& a, const Obj& code) {
  // Membership is tested on the Python dictionary, so Python equality applies: 9.0 finds the key
  // 9, and int() then makes it the number for find_type. The test must come first, because the
  // pointer is dereferenced without a null check.
  if (!a.module().attr("_TYPES").contains(code)) throw KeyError(code);
  return *mm::find_type(builtin("int")(code).as<long long>());
}

// Python equality again: 3.0 counts as 3, and a value that does not equal 3 selects the 2D path
// without an error.
bool is_three(const Obj& dim) { return dim == integer(3); }

// int() and float() of the interpreter for the fields that the fast parsers refuse; its
// ValueError or OverflowError becomes the reader's std::invalid_argument.
struct PyNumbers : mm::NumberReader {
  // This calls into Python, so read_msh must run with the interpreter lock held when it is given
  // this reader.
  template <class F>
  static auto python(std::string_view f, F convert) {
    // Bytes that are not valid UTF-8 are replaced rather than raising a decoding error, so int()
    // or float() sees a string and words the refusal itself.
    Obj text = Obj::steal(PyUnicode_DecodeUTF8(f.data(), static_cast<Py_ssize_t>(f.size()), "replace"));
    Obj errors = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_OverflowError)});
    try {
      return convert(text);
    } catch (const error_already_set&) {
      Obj v = take_error_if(errors);
      // A null value means that the error was neither of the two types, so it goes on unchanged
      // instead of being reported as a bad number.
      if (v.is_null()) throw;
      std::string why = v.str();
      throw std::invalid_argument(why.empty() ? "the field " + text.repr() + " is not a number" : why);
    }
  }
  long long to_int(std::string_view f) override {
    // The parser is tried before the interpreter, because fields arrive here that the plain forms
    // exclude but parse_int may still read.
    if (auto v = kx::parity::parse_int(f)) return *v;
    return python(f, [](const Obj& t) { return builtin("int")(t).as<long long>(); });
  }
  double to_float(std::string_view f) override {
    if (auto v = kx::parity::parse_float(f)) return *v;
    return python(f, [](const Obj& t) { return builtin("float")(t).as<double>(); });
  }
};

}  // namespace

KX_MODULE(m) {
  // The dictionary is built from the same table that find_type serves, which is what lets type_of
  // trust a key found in it.
  Obj types = dict();
  for (const mm::ElementType& t : mm::element_types()) {
    Obj edges = list();
    for (auto [a, b] : t.edges) append(edges, tuple({integer(a), integer(b)}));
    types.set_item(integer(t.code), tuple({str(t.name), integer(t.nodes), integer(t.corners), edges,
                                           t.centre < 0 ? none() : integer(t.centre)}));
  }
  m.add("_TYPES", types);

  m.def("_tri6_grad", "xi, eta", [](Args& a) {
    return matrix(mm::tri6_grad(a["xi"].as<double>(), a["eta"].as<double>()), 2);
  }, "Shape-function derivatives of the six-node triangle at (xi, eta), shape (6, 2).");
  m.def("_tet10_grad", "xi, eta, zeta", [](Args& a) {
    return matrix(mm::tet10_grad(a["xi"].as<double>(), a["eta"].as<double>(), a["zeta"].as<double>()), 3);
  }, "Shape-function derivatives of the ten-node tetrahedron at (xi, eta, zeta), shape (10, 3).");
  m.def("_quad9_grad", "xi, eta", [](Args& a) {
    return matrix(mm::quad9_grad(a["xi"].as<double>(), a["eta"].as<double>()), 2);
  }, "Shape-function derivatives of the nine-node quadrilateral at (xi, eta), shape (9, 2).");

  m.def("_samples", "code", [](Args& a) {
    const Obj code = a["code"];
    // A code that is neither 11 nor 9 gets the quadrilateral lattice; no KeyError is raised here,
    // unlike in the functions that use type_of.
    const long long c = code == integer(11) ? 11 : code == integer(9) ? 9 : 10;
    const mm::Lattice lat = mm::samples(c);
    Obj out = list();
    // Number of doubles in one derivative matrix, for example 6 x 2 = 12 for tri6; each matrix is
    // copied out of the lattice's single block.
    const size_t size = static_cast<size_t>(lat.nodes * lat.d);
    for (size_t i = 0; i < lat.points.size(); ++i)
      append(out, matrix(std::vector<double>(lat.grad(i), lat.grad(i) + size), lat.d));
    return out;
  }, "Derivative matrices of the element type at each point of its sample lattice.");

  m.def("_straighten", "code, P", [](Args& a) -> Obj {
    const mm::ElementType& t = type_of(a, a["code"]);
    Obj P = a["P"];
    Array<double> arr = as_array<double>(P);
    // When as_array gives back P itself, the nodes are moved directly in its buffer. Otherwise arr
    // is a converted copy, and the result has to be written back into P afterwards.
    const bool same = arr.obj.is(P);
    if (same) arr = as_array<double>(P, true);
    if (arr.shape.size() != 3 || arr.shape[1] != t.nodes)
      throw ValueError(std::string("P must have the shape (elements, ") + std::to_string(t.nodes) + ", 3) of " +
                       t.name + " elements");
    mm::straighten(t, arr.data, static_cast<size_t>(arr.shape[0]), static_cast<size_t>(arr.shape[2]));
    // Assigning to P[...] fills the existing object, so the caller sees the moved nodes in the
    // array that was passed, even if it holds another number type.
    if (!same) P.set_item(Obj::borrow(Py_Ellipsis), arr.obj);
    return none();
  }, "Move the mid-side (and centre) nodes of the elements in P onto straight edges.");

  m.def("inverted", "code, P, dim", [](Args& a) -> Obj {
    Obj P = a["P"];
    // Empty input returns before the code and the shape are looked at, so a plain empty list works
    // and an unknown code raises nothing.
    if (P.len() == 0) return new_array<std::int64_t>({0}).obj;
    const mm::ElementType& t = type_of(a, a["code"]);
    const bool three = is_three(a["dim"]);
    Array<double> arr = as_array<double>(P);
    if (arr.shape.size() != 3 || arr.shape[1] != t.nodes || arr.shape[2] < (three ? 3 : 2))
      throw ValueError(std::string("P must have the shape (elements, ") + std::to_string(t.nodes) + ", 3) of " +
                       t.name + " elements");
    // A 3D test needs square 3 x 3 Jacobians. A tri6 with three coordinates would give 3 x 2, and
    // it gets the error that numpy raises for such a determinant.
    if (three && (t.d != 3 || arr.shape[2] != 3))
      throw Exception(import("numpy.linalg").attr("LinAlgError"), "Last 2 dimensions of the array must be square");
    std::vector<std::int64_t> bad;
    {
      // Only the array's buffer and C++ values are used while the lock is released; arr keeps the
      // buffer alive, and the result array is created after the lock is back.
      NoGil nogil;
      bad = mm::inverted(t, arr.data, static_cast<size_t>(arr.shape[0]), static_cast<size_t>(arr.shape[2]), three);
    }
    Array<std::int64_t> out = new_array<std::int64_t>({static_cast<Py_ssize_t>(bad.size())});
    std::copy(bad.begin(), bad.end(), out.data);
    return out.obj;
  }, "Indices of the elements whose Jacobian determinant is not positive somewhere, against the\n"
     "orientation of the same element with straight sides.");

  m.def("straighten_inverted", "path, dim, rounds=4", [](Args& a) -> Obj {
    const std::string path = fspath(a["path"]);
    const bool three = is_three(a["dim"]);
    const long long rounds = a["rounds"].as<long long>();
    PyNumbers numbers;
    // The mended file is written out with the rest of the file as it was, a second copy of
    // its bytes: running out of memory there names the file as reading it does.
    return reading(a["path"], [&] {
      mm::MshMesh mesh;
      std::string bytes = read_file(a["path"], kx::parity::ReadLimits{});
      try {
        // The bytes are moved into the mesh, which keeps them for render, so the file is held once
        // up to that point.
        mesh = mm::read_msh(std::move(bytes), three, numbers);
      } catch (const std::invalid_argument& e) {
        throw ValueError(path + ": " + e.what());
      }
      // No element was read in this case, so the result is 0 and nothing is written.
      if (!mesh.sections) return integer(0);
      size_t fixed;
      {
        // The mesh is local to this call, so no other thread can reach it while the lock is
        // released.
        NoGil nogil;
        fixed = mm::repair(mesh, rounds);
      }
      if (fixed == 0) return integer(0);
      // The whole new text is built before the file is touched, so a failure while building it
      // leaves the file as it was.
      const std::string text = mm::render(mesh);
      // A link is followed, as writing the file in place would.
      kx::parity::write_file_atomic(kx::parity::link_target(path), text);
      return integer(static_cast<long long>(fixed));
    });
  }, "straighten_inverted(path, dim, rounds=4) -> int\n"
     "\n"
     "Fix folded quadratic elements of a Gmsh MSH 2.2 ASCII file in place; return the number\n"
     "of elements that were straightened.\n"
     "\n"
     "path: str or path-like naming a regular file. dim: the mesh dimension, 3 (tet10\n"
     "elements tested) or 2 (tri6 and quad9). rounds: the most passes; an element that a\n"
     "pass straightens may fold a neighbour, which the next pass finds.\n"
     "\n"
     "A folded element has a Jacobian that is not positive somewhere against its straight-\n"
     "sided form: its mid-side (and centre) nodes are moved onto straight edges. Only node\n"
     "lines are rewritten, and the file is replaced only when something changed and the new\n"
     "one is complete; 0 means the file is untouched. A file without both a '$Nodes' and an\n"
     "'$Elements' line gives 0.\n"
     "\n"
     "Raises ValueError naming the file and the line: a count that is negative or beyond the\n"
     "lines present, a line with too few fields, a number that does not read, a coordinate\n"
     "that is not finite, an element type beyond 32 bits, an element naming a missing node\n"
     "or with the wrong number of nodes; also for a path holding a NUL byte or naming\n"
     "something other than a regular file. OSError when it cannot be read or written.");
}
