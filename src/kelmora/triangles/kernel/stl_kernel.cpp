#include "stl_kernel.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "kx_parity.hpp"
#include "meshkit.hpp"

namespace kx::triangles {

using meshkit::V3;

namespace {
[[noreturn]] void fail(int err, const std::string& path) {
  throw parity::FileError(err, std::strerror(err), path);
}

template <class T>
T from_le(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    auto* b = reinterpret_cast<unsigned char*>(&v);
    for (size_t i = 0; i < sizeof v / 2; ++i) std::swap(b[i], b[sizeof v - 1 - i]);
  }
  return v;
}
template <class T>
void to_le(char* p, T v) {
  if constexpr (std::endian::native == std::endian::big) {
    auto* b = reinterpret_cast<unsigned char*>(&v);
    for (size_t i = 0; i < sizeof v / 2; ++i) std::swap(b[i], b[sizeof v - 1 - i]);
  }
  std::memcpy(p, &v, sizeof v);
}
}  // namespace

std::string read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno, path);
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    size_t room = data.capacity() - data.size();
    if (room > sizeof buf) {
      // read straight into the string's spare room
      size_t old = data.size();
      data.resize(data.capacity());
      ssize_t got = ::read(fd, data.data() + old, room);
      if (got < 0) {
        int err = errno;
        if (err == EINTR) { data.resize(old); continue; }
        ::close(fd);
        fail(err, path);
      }
      data.resize(old + static_cast<size_t>(got));
      if (got == 0) break;
      continue;
    }
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      int err = errno;
      if (err == EINTR) continue;
      ::close(fd);
      fail(err, path);
    }
    if (got == 0) break;
    data.append(buf, static_cast<size_t>(got));
  }
  ::close(fd);
  return data;
}

void write_file(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(errno, path);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put < 0) {
      int err = errno;
      if (err == EINTR) continue;
      ::close(fd);
      fail(err, path);
    }
    done += static_cast<size_t>(put);
  }
  if (::close(fd) != 0) fail(errno, path);
}

bool is_binary(std::string_view bytes, uint64_t& n) {
  if (bytes.size() < 84) return false;
  n = from_le<uint32_t>(bytes.data() + 80);
  return 84 + 50 * n == static_cast<uint64_t>(bytes.size());
}

void binary_corners(std::string_view bytes, uint64_t n, double* out) {
  const char* rec = bytes.data() + 84;
  for (uint64_t i = 0; i < n; ++i, rec += 50)
    for (int k = 0; k < 9; ++k) out[i * 9 + static_cast<uint64_t>(k)] = from_le<float>(rec + 12 + 4 * k);
}

std::string binary_file(const double* tri, size_t n) {
  if (n > kMaxTriangles) throw std::length_error("a binary STL file holds at most 4294967295 triangles");
  std::string out(84 + 50 * n, '\0');
  static const char header[] = "Kelmora binary STL";
  std::memset(out.data(), ' ', 80);
  std::memcpy(out.data(), header, sizeof header - 1);
  to_le<uint32_t>(out.data() + 80, static_cast<uint32_t>(n));
  char* rec = out.data() + 84;
  for (size_t i = 0; i < n; ++i, rec += 50) {
    const double* t = tri + 9 * i;
    V3 a = meshkit::load(t), b = meshkit::load(t + 3), c = meshkit::load(t + 6);
    V3 cr = meshkit::cross(b - a, c - a);
    V3 nrm = cr / meshkit::nan_max(meshkit::norm(cr), meshkit::kTiny);
    to_le<float>(rec, static_cast<float>(nrm.x));
    to_le<float>(rec + 4, static_cast<float>(nrm.y));
    to_le<float>(rec + 8, static_cast<float>(nrm.z));
    for (int k = 0; k < 9; ++k) to_le<float>(rec + 12 + 4 * k, static_cast<float>(t[k]));
  }
  return out;
}

namespace {
// The line breaks of str.splitlines() that can occur in ASCII-decoded text.
bool line_break(unsigned char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1c && c <= 0x1e); }
// White space of str.split() within a line.
bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == 0x1f; }

bool is_vertex(std::string_view w) {
  static const char kw[] = "vertex";
  if (w.size() != 6) return false;
  for (size_t i = 0; i < 6; ++i) {
    unsigned char c = static_cast<unsigned char>(w[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(kw[i])) return false;
  }
  return true;
}

std::string as_text(std::string_view w) {
  std::string s;
  for (char ch : w) {
    if (static_cast<unsigned char>(ch) >= 0x80) s += "\xEF\xBF\xBD";
    else s += ch;
  }
  return s;
}
}  // namespace

AsciiResult parse_ascii(std::string_view bytes) {
  AsciiResult r;
  if (bytes.find("facet") == std::string_view::npos && bytes.find("vertex") == std::string_view::npos) {
    r.status = AsciiResult::not_stl;
    return r;
  }
  const size_t size = bytes.size();
  size_t pos = 0;
  std::string_view words[4];
  while (pos < size) {
    size_t end = pos;
    while (end < size && !line_break(static_cast<unsigned char>(bytes[end]))) ++end;
    // the first four words of the line
    int count = 0;
    size_t i = pos;
    while (count < 4) {
      while (i < end && blank(static_cast<unsigned char>(bytes[i]))) ++i;
      if (i >= end) break;
      size_t j = i;
      while (j < end && !blank(static_cast<unsigned char>(bytes[j]))) ++j;
      words[count++] = bytes.substr(i, j - i);
      i = j;
      if (count == 1 && !is_vertex(words[0])) break;
    }
    pos = end + 1;
    if (count == 0 || !is_vertex(words[0])) continue;
    if (count < 4) {
      r.status = AsciiResult::incomplete;
      return r;
    }
    for (int k = 1; k < 4; ++k) {
      auto v = parity::parse_float(words[k]);
      if (!v) {
        r.status = AsciiResult::bad_number;
        r.bad_word = as_text(words[k]);
        return r;
      }
      r.corners.push_back(*v);
    }
  }
  if (r.corners.empty() || (r.corners.size() / 3) % 3 != 0) r.status = AsciiResult::incomplete;
  return r;
}

namespace {
struct Key3 {
  int64_t a, b, c;
  bool operator==(const Key3&) const = default;
};

// Vertex numbers of grid keys, numbered in order of first appearance.
class VertexTable {
 public:
  explicit VertexTable(size_t expected) {
    size_t cap = 16;
    while (cap < expected * 2) cap <<= 1;
    keys_.resize(cap);
    ids_.assign(cap, -1);
    mask_ = cap - 1;
  }
  int64_t id(const Key3& k) {
    uint64_t h = meshkit::mix(static_cast<uint64_t>(k.a) * 0x9E3779B97F4A7C15ULL ^
                              meshkit::mix(static_cast<uint64_t>(k.b) + 0x632BE59BD9B4E019ULL) ^
                              (static_cast<uint64_t>(k.c) << 1));
    size_t i = h & mask_;
    while (ids_[i] >= 0) {
      if (keys_[i] == k) return ids_[i];
      i = (i + 1) & mask_;
    }
    keys_[i] = k;
    ids_[i] = next_;
    return next_++;
  }

 private:
  std::vector<Key3> keys_;
  std::vector<int64_t> ids_;
  size_t mask_;
  int64_t next_ = 0;
};

// NumPy's float to int64 cast on this machine: out of range and NaN give the minimum.
int64_t grid_key(double v) {
  double r = std::nearbyint(v);
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) return INT64_MIN;
  return static_cast<int64_t>(r);
}
}  // namespace

SurfaceCheck check_surface(const double* tri, size_t n) {
  SurfaceCheck r;
  const size_t corners = 3 * n;
  for (int d = 0; d < 3; ++d) r.lo[d] = r.hi[d] = tri[d];
  for (size_t p = 0; p < corners; ++p)
    for (int d = 0; d < 3; ++d) {
      r.lo[d] = meshkit::nan_min(r.lo[d], tri[3 * p + static_cast<size_t>(d)]);
      r.hi[d] = meshkit::nan_max(r.hi[d], tri[3 * p + static_cast<size_t>(d)]);
    }
  double size = meshkit::nan_max(meshkit::nan_max(r.hi[0] - r.lo[0], r.hi[1] - r.lo[1]), r.hi[2] - r.lo[2]);
  const double s = size == 0.0 ? 1.0 : size;
  const double spacing = 1e-9 * s;

  if (corners >= (1ULL << 32)) throw std::length_error("too many triangles to check");
  // vertices: corners on one grid point are one vertex
  std::vector<int64_t> vertex(corners);
  {
    VertexTable table(corners);
    for (size_t p = 0; p < corners; ++p) {
      const double* c = tri + 3 * p;
      vertex[p] = table.id({grid_key((c[0] - r.lo[0]) / spacing), grid_key((c[1] - r.lo[1]) / spacing),
                            grid_key((c[2] - r.lo[2]) / spacing)});
    }
  }

  // edges: unordered vertex pairs with their use counts
  meshkit::FlatMap uses(corners);
  bool inserted = false;
  for (size_t t = 0; t < n; ++t)
    for (int e = 0; e < 3; ++e) {
      uint64_t a = static_cast<uint64_t>(vertex[3 * t + static_cast<size_t>(e)]);
      uint64_t b = static_cast<uint64_t>(vertex[3 * t + static_cast<size_t>((e + 1) % 3)]);
      if (b < a) std::swap(a, b);
      ++uses.find_or_insert((a << 32) | b, 0, inserted);
    }
  uses.for_each([&](uint64_t, int64_t count) {
    if (count == 1) ++r.open_edges;
    else if (count >= 3) ++r.nonmanifold_edges;
  });

  std::vector<double> twice_area(n), triple(n);
  const double threshold = 1e-12 * s * s;
  for (size_t t = 0; t < n; ++t) {
    V3 a = meshkit::load(tri + 9 * t), b = meshkit::load(tri + 9 * t + 3), c = meshkit::load(tri + 9 * t + 6);
    twice_area[t] = meshkit::norm(meshkit::cross(b - a, c - a));
    triple[t] = meshkit::dot(a, meshkit::cross(b, c));
    if (twice_area[t] <= threshold) ++r.degenerate;
  }
  r.area = meshkit::sum_numpy(twice_area.data(), n) / 2.0;
  r.volume = meshkit::sum_numpy(triple.data(), n) / 6.0;
  return r;
}

}  // namespace kx::triangles
