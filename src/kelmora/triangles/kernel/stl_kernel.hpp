// STL surface files (binary and ASCII) and the closure check of triangulated surfaces.
// A triangle array is n x 3 x 3 doubles: triangle, corner, coordinate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::triangles {

// The whole content of a file, mapped into memory (read into it where the file cannot be
// mapped). Throws kx::parity::FileError with the system's error number.
class FileContent {
 public:
  explicit FileContent(const std::string& path);
  ~FileContent();
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;
  std::string_view bytes() const { return map_ ? std::string_view(static_cast<const char*>(map_), size_) : read_; }

 private:
  void* map_ = nullptr;
  size_t size_ = 0;
  std::string read_;
};

// Writes data over a file (created or truncated). Throws kx::parity::FileError.
void write_file(const std::string& path, std::string_view data);

// Binary STL: 80-byte header, little-endian uint32 count n, n records of 50 bytes.
// True when the length is exactly 84 + 50 n, with n set.
bool is_binary(std::string_view bytes, uint64_t& n);
// The corners of the n records as doubles (n * 9 values into out).
void binary_corners(std::string_view bytes, uint64_t n, double* out);
// A complete binary STL file of n triangles (normals from the corner order).
std::string binary_file(const double* tri, size_t n);
inline constexpr uint64_t kMaxTriangles = 0xFFFFFFFFULL;

// ASCII STL: the numbers of every "vertex" line, in file order.
struct AsciiResult {
  enum Status { ok, not_stl, incomplete, bad_number } status = ok;
  std::vector<double> corners;  // 3 per vertex line
  std::string bad_word;         // the word that is not a number (text, U+FFFD for bytes >= 0x80)
};
AsciiResult parse_ascii(std::string_view bytes);

// The closure check of a surface.
struct SurfaceCheck {
  double lo[3], hi[3];
  double area = 0, volume = 0;
  int64_t open_edges = 0, nonmanifold_edges = 0, degenerate = 0;
};
SurfaceCheck check_surface(const double* tri, size_t n);  // n >= 1

}  // namespace kx::triangles
