// Vortex shedding from the sampled lift and drag histories of a transient run.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kx_parity.hpp"
#include "tunnel_kernel.hpp"

namespace kx::tunnel {

namespace {
// Largest minus smallest value; not-a-number when any value is (as NumPy's max and min).
double max_minus_min(const std::vector<double>& v) {
  // Checked first because comparisons with NaN are false, which would leave the search below with
  // an arbitrary result.
  for (double x : v)
    if (std::isnan(x)) return x;
  // Needs at least one value; the callers here pass two or more.
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return *hi - *lo;
}
}  // namespace


std::optional<Shedding> shedding(const std::vector<double>& t_all, const std::vector<double>& cd_all,
                                 const std::vector<double>& cl_all, double U, double L, double settle) {
  const std::size_t n_all = t_all.size();
  if (cd_all.size() != n_all || cl_all.size() != n_all)
    throw std::invalid_argument("the times, drag and lift histories must have the same length");
  if (n_all < 8) return std::nullopt;

  // The run after the flow has settled.
  const double start = t_all[0] + settle * (t_all[n_all - 1] - t_all[0]);
  std::vector<double> t, cd, cl;
  // Selects by time, not by sample count, so uneven steps do not matter: a run from 0 to 8 with
  // settle 0.25 keeps the samples from 2 on.
  for (std::size_t i = 0; i < n_all; ++i)
    if (t_all[i] >= start) {
      t.push_back(t_all[i]);
      cd.push_back(cd_all[i]);
      cl.push_back(cl_all[i]);
    }
  const std::size_t n = t.size();
  if (n < 2) return std::nullopt;

  // Upward crossings of the mean lift, timed by linear interpolation.
  const double mean = kx::parity::numpy_sum(cl.data(), n) / static_cast<double>(n);
  std::vector<double> c(n);
  for (std::size_t i = 0; i < n; ++i) c[i] = cl[i] - mean;
  // Strictly below, then at or above: a sample exactly on the mean counts once, and the divisor
  // stays positive. From -1 at t = 1 to 3 at t = 2, the crossing is at 1.25.
  std::vector<double> tc;
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (c[i] < 0.0 && c[i + 1] >= 0.0) tc.push_back(t[i] - c[i] * (t[i + 1] - t[i]) / (c[i + 1] - c[i]));
  // Three crossings bound two periods, the fewest whose lengths can be compared.
  if (tc.size() < 3) return std::nullopt;
  std::vector<double> gaps(tc.size() - 1);
  for (std::size_t k = 0; k + 1 < tc.size(); ++k) gaps[k] = tc[k + 1] - tc[k];
  const double period = kx::parity::numpy_sum(gaps.data(), gaps.size()) / static_cast<double>(gaps.size());

  // The whole periods, weighted by each sample's share of time (central differences).
  std::vector<double> tw, cdw, clw;
  for (std::size_t i = 0; i < n; ++i)
    if (t[i] >= tc.front() && t[i] <= tc.back()) {
      tw.push_back(t[i]);
      cdw.push_back(cd[i]);
      clw.push_back(cl[i]);
    }
  const std::size_t m = tw.size();
  if (m < 2) throw std::invalid_argument("too few samples over the whole shedding periods");
  std::vector<double> w(m), cw(m);
  // The end samples have one neighbour, so they take that whole gap: times 0, 1, 3 get weights 1,
  // 1.5, 2.
  w[0] = tw[1] - tw[0];
  w[m - 1] = tw[m - 1] - tw[m - 2];
  for (std::size_t j = 1; j + 1 < m; ++j) w[j] = (tw[j + 1] - tw[j - 1]) / 2.0;
  for (std::size_t j = 0; j < m; ++j) cw[j] = cdw[j] * w[j];

  Shedding s;
  s.period = period;
  s.strouhal = L / (U * period);
  // Dividing by the summed weights keeps densely sampled stretches from dominating the mean.
  s.cd_mean = kx::parity::numpy_sum(cw.data(), m) / kx::parity::numpy_sum(w.data(), m);
  s.cl_amplitude = max_minus_min(clw) / 2.0;
  s.cd_amplitude = max_minus_min(cdw) / 2.0;
  s.periods = static_cast<long long>(tc.size()) - 1;
  s.period_spread = (*std::max_element(gaps.begin(), gaps.end()) - *std::min_element(gaps.begin(), gaps.end())) / period;
  auto swing = [&](double from, double to) {
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i)
      if (t[i] >= from && t[i] <= to) v.push_back(cl[i]);
    // Too few samples count as no swing.
    return v.size() < 2 ? 0.0 : max_minus_min(v) / 2.0;
  };
  const double first = swing(tc[0], tc[1]), last = swing(tc[tc.size() - 2], tc.back());
  // Without a positive last swing the change is reported as 1, so a lift that has died out does
  // not pass for steady. Swings of 0.8 and then 1.0 give 0.2.
  s.amplitude_change = last > 0.0 ? std::abs(last - first) / last : 1.0;
  return s;
}

}  // namespace kx::tunnel
