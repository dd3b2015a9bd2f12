// Python-parity helpers in plain C++ (no interpreter needed): number texts, rounding,
// modulo, number parsing and atomic file replacement, each behaving exactly as the
// interpreter does. Kernels and bindings use these; nothing re-implements them.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "kx_messages.hpp"

namespace kx::parity {

// Raised where Python raises ZeroDivisionError (the binding layer maps it back).
struct ZeroDivisionError : std::domain_error {
  using std::domain_error::domain_error;
};

// Raised where there is not memory enough for a task, saying how much it needs (mapped to
// MemoryError; std::bad_alloc gives a MemoryError without a text).
struct MemoryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failed file operation: errno and the path involved (mapped to OSError).
struct FileError : std::system_error {
  std::string path;
  FileError(int err, std::string what, std::string path_)
      : std::system_error(err, std::generic_category(), what), path(std::move(path_)) {}
};

// repr(x) / str(x) of a float: "10.0", "1e-05", "1e+16", "-0.0", "inf", "nan".
std::string float_repr(double x);

// '%.{digits}g' % x (digits 0 counts as 1): "1.234e+04", "1234", "-0", "nan", "-inf".
std::string format_g(double x, int digits);

// format(x, format_spec) for a float with Python's format mini-language
// ([[fill]align][sign][z][#][0][width][,|_][.precision][type], types e E f F g G n %
// or none). Throws std::invalid_argument with Python's message for a bad format_spec.
std::string format_float(double x, std::string_view format_spec);

// format(n, format_spec) for an integer (types d n, none; fill, align, sign, width, grouping).
std::string format_int(long long n, std::string_view format_spec);

// '%.{decimals}f' % x appended to out without any other allocation: "12.5000", "-0.0000",
// "nan", "-inf" (decimals 0 to 40). For writers of large number tables.
void append_fixed(std::string& out, double x, int decimals);

// Python's % and // on floats (floor semantics); ZeroDivisionError when b is 0.
double floor_mod(double a, double b);
double floor_div(double a, double b);
long long floor_mod(long long a, long long b);
long long floor_div(long long a, long long b);

// round(x): half to even.  round(x, ndigits): correctly rounded on the stored double,
// exact ties to even, as Python does (also for negative ndigits).
double round_half_even(double x);
double round_digits(double x, int ndigits);
// int(round(x)) for x within the range of long long (pixel counts, division counts).
long long round_to_int(double x);

// np.sum of n contiguous doubles, in NumPy's order (pairwise within buffers of 8192),
// so that totals and means match NumPy to the last bit.
double numpy_sum(const double* a, size_t n);

// float(text) for ASCII text: blanks around, sign, underscores between digits, "inf",
// "infinity", "nan" in any case; overflow gives inf. nullopt where Python raises.
// Text with other non-ASCII characters than blanks gives nullopt: the binding layer
// hands such text to the interpreter itself.
std::optional<double> parse_float(std::string_view text);
// int(text) in base 10 (blanks, sign, underscores); nullopt where Python raises or
// the value does not fit 64 bits.
std::optional<long long> parse_int(std::string_view text);
// While it lives, the calling thread writes and reads numbers (snprintf, strtod) with the C
// locale's decimal point, whatever LC_NUMERIC the process runs under: a host program or a
// script may set the user's locale, whose decimal comma would write 1.5 as "1,5" into a file
// or a Gmsh script and cut "2.5" short at the point. Other threads keep their locale.
class CNumericScope {
 public:
  CNumericScope();
  ~CNumericScope();
  CNumericScope(const CNumericScope&) = delete;
  CNumericScope& operator=(const CNumericScope&) = delete;

 private:
  void* before_;
  int before_mode_ = 0;
};

// std::strtod with the C locale's decimal point (as under CNumericScope): files and the logs
// of other programs write numbers with a point.
double strtod_c(const char* text, char** end);

// repr() of a text (printable text and the usual escapes): 'abc', "it's".
std::string str_repr(std::string_view text);
// Python's message for a failed float() of text: "could not convert string to float: '...'".
std::string float_parse_error(std::string_view text);
// Python's message for a failed int() of text: "invalid literal for int() with base 10: '...'".
std::string int_parse_error(std::string_view text);

// A place in a text: line and column counted from 1, columns in characters.
struct TextPos {
  long line = 1, column = 1;
};
// Where JSON text (UTF-8) first opens an array or object more than max_depth levels deep,
// brackets inside strings not counted; nullopt when it never does. Reading such a text
// recursively would exhaust the stack, so readers refuse it before parsing.
std::optional<TextPos> json_too_deep(std::string_view text, int max_depth);
// The values JSON text (UTF-8) holds: every string (keys too), number, literal, array and
// object. The document it reads into takes memory by its values far more than by its
// bytes (an empty list is three bytes of text and some eighty of the document), so readers
// bound it before parsing.
size_t json_value_count(std::string_view text);

// Writes data to a temporary file beside path and renames it over path only when the
// whole content is on disk; on failure the old file is untouched and the temporary
// removed. The content is written into an unnamed file where the file system has them, so
// that a process killed while writing leaves nothing behind; the name it takes for the
// rename (".<name>.tmp-<pid>-<letters>") names the writing process, and every write
// removes such names of processes that ended (killed between naming and renaming). The new
// file keeps the old one's mode, readable and writable by its owner. A path that is a
// symbolic link keeps it: the file it points to is the one replaced (link_target). A path
// (or link target) that exists and is not a regular file (a device, FIFO or socket) is
// refused with std::invalid_argument ("<path> is not a regular file"): replacing /dev/zero
// is never what a save means. Throws FileError.
void write_file_atomic(const std::string& path, std::string_view data);

// Copies the regular file src to dest as write_file_atomic writes (complete or not at all,
// through an unnamed file). Only regular files are copied, and no more than the size src
// reports when opened: a device, FIFO or socket is refused before anything is written
// (std::invalid_argument "<src> is not a regular file"), as is a file that gives more than
// its size (one that grows, or a system file of size 0 that never ends). With replace
// false, dest must not exist: FileError(EEXIST) when it does (a kept copy never replaces
// another). The copy is read and written in pieces: memory stays small whatever the size.
// A dest that is a link is replaced through it (the file it points to), or with
// through_links false the link itself.
void copy_regular_file(const std::string& src, const std::string& dest, bool replace, bool through_links = true);

// Opens path for reading when it is a regular file, its size (as reported on opening) in
// size; the caller closes the descriptor. Refused as read_regular_file refuses.
int open_regular_file(const std::string& path, size_t& size);

// The whole content of a regular file. Only regular files are read: a device (/dev/zero),
// a FIFO or a socket could block the reader or never end, so they are refused with
// std::invalid_argument ("<path> is not a regular file") before any byte is read; a
// directory gives FileError(EISDIR), a path holding a NUL byte std::invalid_argument.
// Reading stops at the size the file reports when opened: a file that gives more (one that
// grows, or a system file such as /proc/self/pagemap that reports 0 and never ends) is
// refused with std::invalid_argument naming it. Other failures throw FileError.
std::string read_regular_file(const std::string& path);

// What a reader of one kind of file accepts before it parses: the largest size a real file
// of the kind can have (larger ones are refused before a byte is read, std::invalid_argument
// "<path>: <n> bytes, more than a <kind> can have (at most <max> bytes)"), and a check of
// each piece as it is read, in order (its bytes and their offset in the file), that throws
// at the first byte the format cannot hold (std::invalid_argument, given on as "<path>:
// <what>"), so that a wrong file is refused after its first piece instead of after all of it.
struct ReadLimits {
  const char* kind = msg::kAnyFile.text;  // one of the Word table's kinds of file
  size_t max_size = static_cast<size_t>(-1);
  void (*check)(std::string_view piece, size_t offset, void* state) = nullptr;
  void* state = nullptr;
};
std::string read_regular_file(const std::string& path, const ReadLimits& limits);

// The byte offset, line and column (from 1, columns in bytes) of the first byte of text that
// JSON text can never hold: a control character other than tab, line feed and carriage
// return (inside strings too), or a byte that is not part of well-formed UTF-8. Fed piece by
// piece (a sequence may be split between pieces); nullopt while all is well.
struct JsonBytes {
  size_t offset = 0;           // of the first bad byte (a sequence's first byte), once found
  size_t start = 0;            // of the sequence being read
  long line = 1, column = 1;
  int pending = 0;             // continuation bytes still expected
  unsigned char lo = 0x80, hi = 0xBF;  // range of the next continuation byte
  // Checks piece; returns a description ("a NUL byte", "not UTF-8") of the first bad byte,
  // whose place is then offset/line/column, or nullopt. finish() reports a cut sequence.
  std::optional<std::string> feed(std::string_view piece);
  std::optional<std::string> finish() const;
};

// The file that writing to path changes: symbolic links followed to their target (the path
// itself when it is no link; for a link to nothing yet, the name its last link gives, which
// writing makes; links in a loop are a FileError(ELOOP)). Replacing a file atomically
// through this keeps the link and replaces what it points to, as writing in place would.
std::string link_target(const std::string& path);

// bytes.decode("utf-8", "replace"): every maximal ill-formed subsequence becomes U+FFFD.
std::string utf8_replace(std::string_view bytes);

}  // namespace kx::parity
