// Python-parity helpers in plain C++ (no interpreter needed): number texts, rounding,
// modulo, number parsing and atomic file replacement, each behaving exactly as the
// interpreter does. Kernels and bindings use these; nothing re-implements them.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kx::parity {

// Raised where Python raises ZeroDivisionError (the binding layer maps it back).
struct ZeroDivisionError : std::domain_error {
  using std::domain_error::domain_error;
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

// Writes data to a temporary file beside path and renames it over path only when the
// whole content is on disk; on failure the old file is untouched and the temporary
// removed (a process killed while writing leaves none behind either, where the file
// system has unnamed files). The new file keeps the old one's mode, readable and
// writable by its owner. A path that is a symbolic link keeps it: the file it points to is
// the one replaced (link_target). Throws FileError.
void write_file_atomic(const std::string& path, std::string_view data);

// The whole content of a regular file. Only regular files are read: a device (/dev/zero),
// a FIFO or a socket could block the reader or never end, so they are refused with
// std::invalid_argument ("<path> is not a regular file") before any byte is read; a
// directory gives FileError(EISDIR), a path holding a NUL byte std::invalid_argument.
// Reading stops at the size the file reports when opened: a file that gives more (one that
// grows, or a system file such as /proc/self/pagemap that reports 0 and never ends) is
// refused with std::invalid_argument naming it. Other failures throw FileError.
std::string read_regular_file(const std::string& path);

// The file that writing to path changes: symbolic links followed to their target (the path
// itself when it is no link, or a link to nothing yet). Replacing a file atomically through
// this keeps the link and replaces what it points to, as writing in place would.
std::string link_target(const std::string& path);

// bytes.decode("utf-8", "replace"): every maximal ill-formed subsequence becomes U+FFFD.
std::string utf8_replace(std::string_view bytes);

}  // namespace kx::parity
