// What a project file was when the window read or wrote it: its size, its modification time
// and a key of its content (the SHA-256 of its bytes). Saving compares the file on disk with
// the stamp kept, so that a file another window or program changed since is never replaced
// unasked. Nothing here keeps state between calls.
#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

Obj content_key(const Obj& data) { return import("hashlib").attr("sha256")(data).attr("hexdigest")(); }

Obj bytes_of(std::string_view text) {
  return Obj::steal(PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// The modification time of path in nanoseconds (through links), None when it cannot be had
// (a path that names no file the system can reach, a NUL byte in it among them).
Obj modified(const Obj& path) {
  try {
    return import("os").attr("stat")(path).attr("st_mtime_ns");
  } catch (const error_already_set&) {
    if (!clear_error_if({PyExc_OSError, PyExc_ValueError})) throw;
  }
  return none();
}

}  // namespace

Obj file_stamp(const Obj& path) {
  Obj time = modified(path);
  if (time.is_none()) return none();
  Obj data;
  try {
    data = read_file_bytes(path);
  } catch (const error_already_set&) {
    // Gone, unreadable, or no regular file: there is nothing to compare with.
    if (!clear_error_if({PyExc_OSError, PyExc_ValueError, PyExc_MemoryError})) throw;
    return none();
  } catch (const kx::py::MemoryError&) {
    // No room for its bytes beside the window: the reading that follows says so.
    return none();
  }
  return tuple({integer(data.len()), time, content_key(data)});
}

Obj write(const Obj& p, const Obj& path) {
  std::string text = json_dumps(p, 2, false);
  write_text_atomic(path, text);
  // The stamp is that of the bytes written, not of what the file holds a moment later: a
  // program that writes the file right after this one is seen as a change at the next save.
  return tuple({integer(static_cast<long long>(text.size())), modified(path), content_key(bytes_of(text))});
}

bool stamp_differs(const Obj& now, const Obj& then) {
  if (now.is_none() || then.is_none()) return false;
  // The size and the content decide: a file touched, or written again with the same bytes,
  // loses nothing when it is replaced.
  return !(now[0] == then[0]) || !(now[2] == then[2]);
}

}  // namespace kx::project
