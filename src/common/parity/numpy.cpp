// Reductions in NumPy's own order of operations.
#include "kx_parity.hpp"

namespace kx::parity {
namespace {

// NumPy's pairwise summation of one buffer: plain below 8 items, eight interleaved
// partial sums up to 128, halves (rounded down to a multiple of 8) above.
double pairwise(const double* a, size_t n) {
  if (n < 8) {
    double r = 0.0;
    for (size_t i = 0; i < n; ++i) r += a[i];
    return r;
  }
  if (n <= 128) {
    double r[8];
    for (int j = 0; j < 8; ++j) r[j] = a[j];
    size_t i = 8;
    for (; i < n - (n % 8); i += 8)
      for (int j = 0; j < 8; ++j) r[j] += a[i + j];
    double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += a[i];
    return res;
  }
  size_t n2 = n / 2;
  n2 -= n2 % 8;
  return pairwise(a, n2) + pairwise(a + n2, n - n2);
}

}  // namespace

double numpy_sum(const double* a, size_t n) {
  constexpr size_t kBuffer = 8192;  // NumPy reduces long arrays in buffers of this size
  double res = 0.0;
  for (size_t i = 0; i < n; i += kBuffer) res += pairwise(a + i, n - i < kBuffer ? n - i : kBuffer);
  return res;
}

}  // namespace kx::parity
