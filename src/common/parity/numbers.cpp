// Number texts, rounding and modulo as the interpreter computes them.
#include "kx_parity.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

namespace kx::parity {
namespace {

// Decimal digits (no leading or trailing zeros, at least "0") and the position of the
// decimal point relative to them: x = 0.DIGITS × 10^decpt.
struct Decimal {
  bool negative = false;
  std::string digits;
  // For example 12.3 is digits "123" with decpt 2, and 0.00123 is "123" with decpt -2.
  int decpt = 0;
};

// The text must contain an 'e': strchr's result is used without a check, both as the end of the
// digits and as the start of the exponent.
Decimal from_scientific(const char* s, bool negative) {
  // s is "d.ddde±XX" or "de±XX" for |x|.
  Decimal d;
  d.negative = negative;
  const char* e = std::strchr(s, 'e');
  for (const char* p = s; p < e; ++p)
    if (*p != '.') d.digits.push_back(*p);
  // The exponent in the text counts from after the first digit, decpt from before it, hence the
  // one added: "1.23e+01" gives 2.
  d.decpt = std::atoi(e + 1) + 1;
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  // Zero is held as "0" with the point after it, so fixed_layout writes it as a whole number, "0"
  // or "0.0".
  if (d.digits == "0") d.decpt = 1;
  return d;
}

// Shortest digits that read back as x (what repr uses).
Decimal shortest(double x) {
  char buf[64];
  // One byte of buf is held back for the terminator that from_scientific needs. The sign is taken
  // from signbit rather than from the text, so -0.0 keeps it.
  auto r = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(x), std::chars_format::scientific);
  *r.ptr = '\0';
  return from_scientific(buf, std::signbit(x));
}

// x correctly rounded to `sig` significant digits (ties of the stored value to even).
Decimal significant(double x, int sig) {
  // A double's exact decimal expansion has at most 767 significant digits: further ones are
  // zeros, which the layouts drop or pad again. The buffer holds them all with the exponent
  // (cut short, the text would lose its exponent and be misread).
  constexpr int kExact = 800;
  char buf[kExact + 32];
  // from_scientific drops only '.', so the text has to be written with a point: a locale's comma
  // would end up among the digits.
  const CNumericScope point;
  // The precision of %e counts the digits after the first one, hence sig - 1: 1234.5 to 3 digits
  // is "1.23e+03", so digits "123" and decpt 4.
  std::snprintf(buf, sizeof buf, "%.*e", std::min(sig, kExact) - 1, std::fabs(x));
  return from_scientific(buf, std::signbit(x));
}

// Fixed-point text of the digits: "0.00123", "1230", "12.3".
std::string fixed_layout(const std::string& digits, int decpt, int min_frac, bool force_point) {
  std::string out;
  int n = static_cast<int>(digits.size());
  // The three cases with digits "123": decpt -2 gives "0." + "00" + "123", decpt 4 gives "1230",
  // decpt 2 gives "12.3".
  if (decpt <= 0) {
    out = "0.";
    out.append(static_cast<size_t>(-decpt), '0');
    out += digits;
  } else if (decpt >= n) {
    out = digits;
    out.append(static_cast<size_t>(decpt - n), '0');
    if (force_point || min_frac > 0) out += '.';
  } else {
    out = digits.substr(0, static_cast<size_t>(decpt)) + "." + digits.substr(static_cast<size_t>(decpt));
  }
  // Padding to min_frac decimals needs a point to count from; the whole-number case above has
  // added one whenever min_frac is above 0.
  size_t point = out.find('.');
  if (point != std::string::npos) {
    int frac = static_cast<int>(out.size() - point - 1);
    if (frac < min_frac) out.append(static_cast<size_t>(min_frac - frac), '0');
  }
  return out;
}

// Digits must not be empty, as the first one is always written. "123" with decpt 5 becomes
// "1.23e+04"; the exponent has at least two digits and takes a third when needed.
std::string exp_layout(const std::string& digits, int decpt, bool force_point, char e) {
  std::string out(1, digits[0]);
  if (digits.size() > 1 || force_point) out += '.';
  out += digits.substr(1);
  int exp = decpt - 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%c%02d", e, exp < 0 ? '-' : '+', std::abs(exp));
  return out + buf;
}

// repr-style or 'g'-style text of a finite |x| from its digits: exponent form when
// decpt <= -4 or decpt > cutoff. pad_digits > 0 keeps trailing zeros up to that many
// significant digits; force_point always shows the point (the '#' forms).
std::string general_layout(Decimal d, int cutoff, bool add_dot_0, int pad_digits, bool force_point, char e) {
  // decpt is one more than the scientific exponent: 0.0001 (decpt -3) stays fixed, 0.00001 (decpt
  // -4) takes an exponent. Zeros padded below go on the end of the digits and so leave decpt
  // valid.
  bool use_exp = d.decpt <= -4 || d.decpt > cutoff;
  if (pad_digits > 0 && static_cast<int>(d.digits.size()) < pad_digits)
    d.digits.append(static_cast<size_t>(pad_digits) - d.digits.size(), '0');
  if (use_exp) return exp_layout(d.digits, d.decpt, force_point, e);
  return fixed_layout(d.digits, d.decpt, add_dot_0 ? 1 : 0, force_point);
}

}  // namespace

std::string float_repr(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // With the cutoff of 16, 1e15 (decpt 16) is written out as "1000000000000000.0" and 1e16 (decpt
  // 17) as "1e+16".
  Decimal d = shortest(x);
  return (d.negative ? "-" : "") + general_layout(d, 16, true, 0, false, 'e');
}

std::string format_g(double x, int digits) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (digits <= 0) digits = 1;
  // Rounding comes before the choice of layout, so the choice sees the carried digit: 999999.7 to
  // 6 digits becomes "1" with decpt 7, past the cutoff, and gives "1e+06".
  Decimal d = significant(x, digits);
  return (d.negative ? "-" : "") + general_layout(d, digits, false, 0, false, 'e');
}

namespace {

// A parsed format specifier. A width or precision of -1, and a grouping, align or type of 0, mean
// that the text gave none; callers then apply their own defaults.
struct Spec {
  char fill = ' ';
  char align = 0;  // '<' '>' '^' '=' or 0
  char sign = '-';
  bool z = false;
  bool alt = false;
  int width = -1;
  char grouping = 0;
  int precision = -1;
  char type = 0;
};

[[noreturn]] void bad_spec(const std::string& msg) { throw std::invalid_argument(msg); }

// Reads the parts in one fixed order (fill and alignment, sign, z, #, 0, width, grouping,
// precision, type), each optional. A part out of order is taken as the type or left over, and
// leftover text throws.
Spec parse_spec(std::string_view s, bool is_float) {
  Spec sp;
  size_t i = 0;
  auto is_align = [](char c) { return c == '<' || c == '>' || c == '^' || c == '='; };
  // The second character is tested first, so that an alignment character can itself be the fill:
  // "=>8" fills with '=' and aligns right.
  if (s.size() >= 2 && is_align(s[1])) {
    sp.fill = s[0];
    sp.align = s[1];
    i = 2;
  } else if (!s.empty() && is_align(s[0])) {
    sp.align = s[0];
    i = 1;
  }
  if (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == ' ')) sp.sign = s[i++];
  if (i < s.size() && s[i] == 'z') {
    sp.z = true;
    ++i;
  }
  if (i < s.size() && s[i] == '#') {
    sp.alt = true;
    ++i;
  }
  if (i < s.size() && s[i] == '0') {
    if (!sp.align) {
      // Zeros go between sign and digits: -1.5 with "08" gives "-00001.5".
      sp.fill = '0';
      sp.align = '=';
    }
    ++i;
  }
  size_t start = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i > start) sp.width = std::stoi(std::string(s.substr(start, i - start)));
  if (i < s.size() && (s[i] == ',' || s[i] == '_')) sp.grouping = s[i++];
  if (i < s.size() && s[i] == '.') {
    ++i;
    start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start) bad_spec("Format specifier missing precision");
    sp.precision = std::stoi(std::string(s.substr(start, i - start)));
  }
  if (i < s.size()) sp.type = s[i++];
  if (i < s.size()) bad_spec("Invalid format specifier");
  if (sp.z && !is_float) bad_spec("Negative zero coercion (z) not allowed in integer format specifier");
  return sp;
}

std::string group_digits(const std::string& intpart, char sep) {
  std::string out;
  int n = static_cast<int>(intpart.size());
  for (int k = 0; k < n; ++k) {
    // A separator goes in where the digits still to come are a multiple of three: "1234567" gets
    // one before the 2 and one before the 5.
    if (k > 0 && (n - k) % 3 == 0) out += sep;
    out += intpart[static_cast<size_t>(k)];
  }
  return out;
}

// Sign, grouping and padding around the body text (digits with point/exponent).
std::string finish(bool negative, std::string body, const Spec& sp, char default_align) {
  std::string sign;
  if (negative) sign = "-";
  else if (sp.sign == '+') sign = "+";
  else if (sp.sign == ' ') sign = " ";
  if (sp.grouping) {
    // Only the leading digits are grouped; the point, decimals, exponent or percent sign after
    // them are kept as they are.
    size_t end = body.find_first_not_of("0123456789");
    if (end == std::string::npos) end = body.size();
    std::string intpart = body.substr(0, end);
    std::string rest = body.substr(end);
    if (sp.align == '=' && sp.fill == '0' && sp.width > 0) {
      // Zero padding is grouped as well.
      int target = sp.width - static_cast<int>(sign.size() + rest.size());
      // Zeros are added one at a time and the number regrouped, so the result never starts with a
      // separator but may be one wider than asked: 1234 with "08," goes through "01,234" and
      // "001,234" to "0,001,234", nine characters.
      std::string grouped = group_digits(intpart, sp.grouping);
      while (static_cast<int>(grouped.size()) < target) {
        intpart.insert(intpart.begin(), '0');
        grouped = group_digits(intpart, sp.grouping);
      }
      return sign + grouped + rest;
    }
    body = group_digits(intpart, sp.grouping) + rest;
  }
  int len = static_cast<int>(sign.size() + body.size());
  // An absent width (-1) also ends here, as it is below any length.
  if (sp.width <= len) return sign + body;
  size_t pad = static_cast<size_t>(sp.width - len);
  char align = sp.align ? sp.align : default_align;
  switch (align) {
    case '<': return sign + body + std::string(pad, sp.fill);
    // An odd pad puts the extra fill character on the right.
    case '^': return std::string(pad / 2, sp.fill) + sign + body + std::string(pad - pad / 2, sp.fill);
    case '=': return sign + std::string(pad, sp.fill) + body;
    default: return std::string(pad, sp.fill) + sign + body;
  }
}

}  // namespace

// All digits are made from the absolute value; the sign travels separately in `negative` to
// finish, which puts it before or after the padding as the alignment asks.
std::string format_float(double x, std::string_view spec_text) {
  Spec sp = parse_spec(spec_text, true);
  char type = sp.type;
  if (type && std::string_view("eEfFgGn%").find(type) == std::string_view::npos)
    bad_spec(std::string("Unknown format code '") + type + "' for object of type 'float'");
  if (sp.grouping && type == 'n') bad_spec("Cannot specify ',' with 'n'.");
  bool upper = type == 'E' || type == 'F' || type == 'G';
  bool negative = std::signbit(x);
  double ax = std::fabs(x);
  std::string body;
  if (std::isnan(x) || std::isinf(x)) {
    body = std::isnan(x) ? "nan" : "inf";
    if (upper) body = std::isnan(x) ? "NAN" : "INF";
    if (type == '%') body += '%';
    if (std::isnan(x)) negative = false;  // nan is never signed
    Spec plain = sp;
    plain.grouping = 0;  // padding zeros of inf and nan are not grouped
    return finish(negative, body, plain, '>');
  }
  int prec = sp.precision;
  char t = type == 'n' ? 'g' : type;
  // With neither type nor precision the digits are the shortest that read back, as in float_repr.
  if (t == 0 && prec < 0) {
    Decimal d = shortest(ax);
    body = general_layout(d, 16, true, 0, sp.alt, 'e');
  } else if (t == 0 || t == 'g' || t == 'G') {
    if (prec < 0) prec = 6;
    if (prec == 0) prec = 1;
    Decimal d = significant(ax, prec);
    bool add_dot_0 = t == 0;
    // Without a type the exponent form starts one digit earlier than with 'g': 123.0 gives
    // "1.23e+02" with ".3" but "123" with ".3g". With ".4" it gives "123.0", through add_dot_0.
    int cutoff = t == 0 ? prec - 1 : prec;
    body = general_layout(d, cutoff, add_dot_0, sp.alt ? prec : 0, sp.alt, upper ? 'E' : 'e');
  } else {
    if (prec < 0) prec = 6;
    std::string fmt = std::string("%") + (sp.alt ? "#" : "") + ".*";
    // room for the largest double's 309 integer digits and the decimals asked for
    std::vector<char> big(static_cast<size_t>(prec) + 400);
    const CNumericScope point;
    if (t == '%') {
      std::snprintf(big.data(), big.size(), (fmt + "f").c_str(), prec, ax * 100.0);
      body = std::string(big.data()) + "%";
    } else {
      // 'F' differs from 'f' only for inf and nan, which have returned above; 'E' is passed on for
      // its capital exponent letter.
      char c = (t == 'F') ? 'f' : t;
      std::snprintf(big.data(), big.size(), (fmt + c).c_str(), prec, ax);
      body = big.data();
    }
  }
  // The test is on the rounded text, not on x: -0.001 with "z.2f" has become "0.00" and loses its
  // sign, while -0.01 keeps it.
  if (sp.z && negative) {
    bool all_zero = body.find_first_of("123456789") == std::string::npos;
    if (all_zero) negative = false;
  }
  return finish(negative, body, sp, '>');
}

void append_fixed(std::string& out, double x, int decimals) {
  if (std::isnan(x)) {
    out += "nan";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  // The largest double has 309 digits before the point.
  char buf[400];
  // At most 40 decimals, with 309 integer digits, a sign and the point, fit in buf, so the result
  // of to_chars needs no error check.
  const int prec = decimals < 0 ? 0 : decimals > 40 ? 40 : decimals;
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, prec);
  out.append(buf, r.ptr);
}

std::string format_int(long long n, std::string_view spec_text) {
  Spec sp = parse_spec(spec_text, false);
  if (sp.type && sp.type != 'd' && sp.type != 'n')
    bad_spec(std::string("Unknown format code '") + sp.type + "' for object of type 'int'");
  if (sp.precision >= 0) bad_spec("Precision not allowed in integer format specifier");
  bool negative = n < 0;
  // Negating in unsigned arithmetic also holds for the lowest long long, whose magnitude does not
  // fit in a long long.
  unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  return finish(negative, std::to_string(mag), sp, '>');
}

// The result takes the sign of b, where fmod takes that of a: for -7 and 3 fmod gives -1, and
// adding 3 gives 2. A zero result takes b's sign too.
double floor_mod(double a, double b) {
  if (b == 0.0) throw ZeroDivisionError("float modulo");
  double mod = std::fmod(a, b);
  if (mod != 0.0) {
    if ((b < 0) != (mod < 0)) mod += b;
  } else {
    mod = std::copysign(0.0, b);
  }
  return mod;
}

double floor_div(double a, double b) {
  if (b == 0.0) throw ZeroDivisionError("float floor division by zero");
  double mod = std::fmod(a, b);
  // Taking the remainder off first makes the quotient a whole number but for rounding: -7 and 3
  // give (-7 + 1) / 3 = -2, which the step below lowers to -3.
  double div = (a - mod) / b;
  if (mod != 0.0) {
    if ((b < 0) != (mod < 0)) div -= 1.0;
  }
  double floordiv;
  if (div != 0.0) {
    floordiv = std::floor(div);
    // Rounding may leave div just under the whole number it stands for; floor then lands one too
    // low, and this puts it back.
    if (div - floordiv > 0.5) floordiv += 1.0;
  } else {
    floordiv = std::copysign(0.0, a / b);
  }
  return floordiv;
}

long long floor_mod(long long a, long long b) {
  if (b == 0) throw ZeroDivisionError("integer modulo by zero");
  long long m = a % b;
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  return m;
}

long long floor_div(long long a, long long b) {
  if (b == 0) throw ZeroDivisionError("integer division or modulo by zero");
  long long q = a / b;
  // Integer division cuts toward zero, so an inexact quotient of operands with unlike signs is one
  // too high: -7 / 3 is -2, and the floor is -3.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

double round_half_even(double x) { return std::nearbyint(x); }

// The rounded value must fit in a long long: the cast is undefined for anything else, nan and
// infinities included.
long long round_to_int(double x) { return static_cast<long long>(std::nearbyint(x)); }

double round_digits(double x, int ndigits) {
  // These come to 323 and -308. With more decimals than that x is returned unchanged; below -308
  // even the largest double is under half a unit, so the result is a zero with x's sign.
  constexpr int NDIGITS_MAX = static_cast<int>((53 - (-1021)) * 0.30103);
  constexpr int NDIGITS_MIN = -static_cast<int>((1024 + 1) * 0.30103);
  if (!std::isfinite(x)) return x;
  if (ndigits > NDIGITS_MAX) return x;
  if (ndigits < NDIGITS_MIN) return 0.0 * x;
  if (x == 0.0) return x;
  const CNumericScope point;
  std::string text;
  if (ndigits >= 0) {
    std::vector<char> buf(static_cast<size_t>(ndigits) + 400);
    std::snprintf(buf.data(), buf.size(), "%.*f", ndigits, x);
    text = buf.data();
  } else {
    // Exact decimal expansion, then round the integer digits at 10^k, ties to even.
    std::vector<char> buf(1500);
    // No double has more than 1074 decimals, so 1100 show the value exactly and ties below are
    // true ties. With 309 integer digits the text still fits in buf.
    std::snprintf(buf.data(), buf.size(), "%.1100f", std::fabs(x));
    std::string s = buf.data();
    size_t point = s.find('.');
    std::string ip = s.substr(0, point);
    std::string fp = s.substr(point + 1);
    size_t k = static_cast<size_t>(-ndigits);
    if (ip == "0") ip.clear();
    std::string kept, dropped;
    if (ip.size() > k) {
      kept = ip.substr(0, ip.size() - k);
      dropped = ip.substr(ip.size() - k);
    } else {
      // Padded to exactly k digits, so that its first digit can be compared with 5: 7 rounded to
      // hundreds drops "07", which is below half.
      dropped = std::string(k - ip.size(), '0') + ip;
    }
    bool rest_nonzero = fp.find_first_not_of('0') != std::string::npos;
    int cmp;  // dropped part against one half of 10^k
    if (dropped[0] > '5') cmp = 1;
    else if (dropped[0] < '5') cmp = -1;
    else cmp = (dropped.find_first_not_of('0', 1) != std::string::npos || rest_nonzero) ? 1 : 0;
    int last = kept.empty() ? 0 : kept.back() - '0';
    // On an exact tie the last kept digit decides: 1250 to hundreds keeps "12" and stays 1200,
    // 1350 keeps "13" and becomes 1400.
    bool up = cmp > 0 || (cmp == 0 && last % 2 == 1);
    if (kept.empty()) kept = "0";
    if (up) {
      int i = static_cast<int>(kept.size()) - 1;
      while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
      // Every kept digit was a 9 and is now 0, so the number grows by a digit: 996 to tens keeps
      // "99", which becomes "100" and gives 1000.
      if (i < 0) kept.insert(kept.begin(), '1');
      else ++kept[static_cast<size_t>(i)];
    }
    text = (x < 0 ? "-" : "") + kept + std::string(k, '0');
  }
  double r = std::strtod(text.c_str(), nullptr);
  // A value rounded away to zero keeps its sign: -0.4 to 0 digits is -0.0.
  if (r == 0.0) r = std::copysign(0.0, x);
  return r;
}

}  // namespace kx::parity
