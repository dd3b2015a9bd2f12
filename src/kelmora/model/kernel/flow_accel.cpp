#include "flow_accel.hpp"

#include "flow_linear.hpp"
#include "flow_solver.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kx::flow {

namespace {

// Past iterates the steady acceleration keeps, and the memory they may take at most, counted
// at 16 bytes an entry (the room of a pair of differences in double precision; they now take
// half of it). Large meshes keep fewer: the 48^3 lid cube (110,592 hexahedra) keeps 5 and
// takes 61 iterations to 1e-5 where 10 took 62, with 62 MB less at its peak; the 256 x 256
// cavity still keeps 10 (with 7 it took 455 iterations to 1e-7 in place of 422).
constexpr int kAccelMemory = 10;
constexpr double kAccelBytes = 64.0 * 1024 * 1024;
// Plain iterations first: the first ones change the flow too much to be combined.
constexpr int kAccelWarmup = 10;
// A residual this many times the least one since the mixing started restarts it (the
// channel of flat tetrahedra in the tests: 360 iterations at 1.5, 630 at 3, 670 never).
constexpr double kAccelRestart = 1.5;
// Mixed iterations without a new least residual after which plain ones take over (as many
// after the first such stall, twice as many after each further one).
constexpr int kAccelPatience = 30;

}  // namespace

void AndersonMixer::reset() {
  df_.clear();
  dg_.clear();
  gram_.clear();
  f_last_.clear();
  g_last_.clear();
}

void AndersonMixer::drop_oldest() {
  df_.pop_front();
  dg_.pop_front();
  gram_.pop_front();
  for (auto& row : gram_) row.erase(row.begin());
}

std::vector<double> AndersonMixer::room(size_t n) {
  if (memory_ > 0 && depth() == memory_ && f_last_.size() == n) drop_oldest();
  return std::vector<double>(n);
}

namespace {

// row[j] = sum_i a[j][i] d[i] (with d) and fdot[j] = sum_i a[j][i] f[i], every j in one pass
// over the rows (each a[j] read once for both); the sums of the chunks are added in chunk
// order, so the result does not depend on the thread count. Within a chunk each sum runs in
// kLanes interleaved parts: one running sum waited on its last addition at every entry, which
// took longer than reading the entries.
constexpr int kLanes = 4;
void multi_dot(ThreadPool* pool, long n, const std::vector<const float*>& a, const float* d, const double* f,
               std::vector<double>* row, std::vector<double>& fdot) {
  const size_t k = a.size();
  const long chunks = std::max(1L, (n + kChunk - 1) / kChunk);
  std::vector<double> part(chunks * k * 2, 0.0);
  auto sums = [&]<bool kWithD>(long lo, long hi, double* p) {
    for (size_t j = 0; j < k; ++j) {
      const float* aj = a[j];
      double sd[kLanes] = {}, sf[kLanes] = {};
      long i = lo;
      for (; i + kLanes <= hi; i += kLanes)
#pragma GCC unroll 4
        for (int l = 0; l < kLanes; ++l) {
          const double v = aj[i + l];
          if constexpr (kWithD) sd[l] += v * d[i + l];
          sf[l] += v * f[i + l];
        }
      for (; i < hi; ++i) {
        const double v = aj[i];
        if constexpr (kWithD) sd[0] += v * d[i];
        sf[0] += v * f[i];
      }
      p[2 * j] = (sd[0] + sd[1]) + (sd[2] + sd[3]);
      p[2 * j + 1] = (sf[0] + sf[1]) + (sf[2] + sf[3]);
    }
  };
  for_rows(pool, n, [&](long lo, long hi) {
    double* p = part.data() + (lo / kChunk) * k * 2;
    if (d) sums.template operator()<true>(lo, hi, p);
    else sums.template operator()<false>(lo, hi, p);
  });
  if (row) row->assign(k, 0.0);
  fdot.assign(k, 0.0);
  for (long c = 0; c < chunks; ++c)
    for (size_t j = 0; j < k; ++j) {
      if (row) (*row)[j] += part[(c * k + j) * 2];
      fdot[j] += part[(c * k + j) * 2 + 1];
    }
}

}  // namespace

void AndersonMixer::mix(std::vector<double>& x, std::vector<double>& gx, const WeightRuns& weight, ThreadPool* pool,
                        const std::vector<StatePart>& out, size_t positive_from) {
  // Residuals are kept scaled by the square root of the weights, so that plain inner
  // products measure them; the residual takes the room of x.
  const long n = static_cast<long>(x.size());
  std::vector<double>& f = x;
  size_t begin = 0;
  for (const auto& [end, w] : weight) {
    const double sw = std::sqrt(w);
    for_rows(pool, static_cast<long>(end - begin), [&](long lo, long hi) {
      for (long i = static_cast<long>(begin) + lo; i < static_cast<long>(begin) + hi; ++i) f[i] = sw * (gx[i] - x[i]);
    });
    begin = end;
  }
  std::vector<double> fdot;
  if (static_cast<long>(f_last_.size()) == n && memory_ > 0) {
    if (depth() == memory_) drop_oldest();
    std::vector<float> df(n), dg(n);
    for_rows(pool, n, [&](long lo, long hi) {
      for (long i = lo; i < hi; ++i) {
        df[i] = static_cast<float>(f[i] - f_last_[i]);
        dg[i] = static_cast<float>(gx[i] - g_last_[i]);
      }
    });
    // The new row of inner products, and the residual's with every difference, in one pass.
    std::vector<const float*> with;
    for (const auto& v : df_) with.push_back(v.data());
    with.push_back(df.data());
    std::vector<double> row;
    multi_dot(pool, n, with, df.data(), f.data(), &row, fdot);
    for (size_t j = 0; j < df_.size(); ++j) gram_[j].push_back(row[j]);
    df_.push_back(std::move(df));
    dg_.push_back(std::move(dg));
    gram_.push_back(std::move(row));
  }
  const int m = depth();
  if (m > 0 && static_cast<int>(fdot.size()) != m) {
    std::vector<const float*> with;
    for (const auto& v : df_) with.push_back(v.data());
    multi_dot(pool, n, with, nullptr, f.data(), nullptr, fdot);
  }
  f_last_ = std::move(f);
  g_last_ = std::move(gx);
  x.clear();
  gx.clear();
  // The combination gamma that minimises |f - sum gamma_j df_j| from the normal equations,
  // leaving out the directions the differences hardly span (nearly parallel iterates); none
  // when there is nothing to combine.
  Eigen::VectorXd gamma;
  if (m > 0) {
    Eigen::MatrixXd h(m, m);
    Eigen::VectorXd c(m);
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < m; ++j) h(i, j) = gram_[i][j];
      c[i] = fdot[i];
    }
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(h);
    const Eigen::VectorXd& lam = eig.eigenvalues();
    const double top = lam[m - 1];
    if (top > 0.0) {
      gamma = Eigen::VectorXd::Zero(m);
      for (int k = 0; k < m; ++k)
        if (lam[k] > 1e-14 * top) {
          const Eigen::VectorXd v = eig.eigenvectors().col(k);
          gamma += (v.dot(c) / lam[k]) * v;
        }
    }
  }
  // The next state, part by part: the image less the combination of the image differences,
  // a difference at a time over each chunk (the chunk stays in cache while they pass).
  const double* g = g_last_.data();
  std::vector<const float*> dg;
  for (const auto& d : dg_) dg.push_back(d.data());
  size_t at = 0;
  for (const StatePart& part : out) {
    const double* gp = g + at;
    const size_t base = at;
    // The part's first entry that must stay positive (its size: none).
    const long first = static_cast<long>(positive_from <= base ? 0 : std::min(positive_from - base, part.size));
    for_rows(pool, static_cast<long>(part.size), [&](long lo, long hi) {
      double* v = part.data;
      for (long q = lo; q < hi; ++q) v[q] = gp[q];
      // Two differences a pass over the chunk (the same sums in the same order).
      long j = 0;
      for (; j + 1 < gamma.size(); j += 2) {
        const double c0 = gamma[j], c1 = gamma[j + 1];
        const float *d0 = dg[j] + base, *d1 = dg[j + 1] + base;
        for (long q = lo; q < hi; ++q) v[q] = (v[q] - c0 * d0[q]) - c1 * d1[q];
      }
      if (j < gamma.size()) {
        const double c = gamma[j];
        const float* d = dg[j] + base;
        for (long q = lo; q < hi; ++q) v[q] -= c * d[q];
      }
      for (long q = std::max(lo, first); q < hi; ++q)
        v[q] = std::max(v[q], 0.5 * gp[q]);
    });
    at += part.size;
  }
}

void FlowSolver::reset_accel() {
  accel_.reset();
  accel_steps_ = accel_since_ = accel_plain_ = accel_stalls_ = 0;
  accel_mixing_ = false;
}

void FlowSolver::accel_state(std::vector<double>& x) {
  const std::vector<StatePart> parts = accel_parts();
  size_t n = 0;
  for (const StatePart& p : parts) n += p.size;
  x.resize(n);
  size_t at = 0;
  for (const StatePart& p : parts) {
    double* to = x.data() + at;
    for_rows(pool(), static_cast<long>(p.size), [&](long lo, long hi) { std::copy(p.data + lo, p.data + hi, to + lo); });
    at += p.size;
  }
}

std::vector<StatePart> FlowSolver::accel_parts() {
  const size_t nc = static_cast<size_t>(m_.n_cells), nf = static_cast<size_t>(m_.n_faces);
  std::vector<StatePart> parts = {{u_.data(), 3 * nc}, {p_.data(), nc}, {flux_.data(), nf}};
  if (set_.energy) parts.push_back({t_.data(), nc});
  if (turb_) {
    parts.push_back({k_.data(), nc});
    parts.push_back({w_.data(), nc});
    parts.push_back({mut_.data(), nc});
  }
  return parts;
}

Residuals FlowSolver::accelerated_iterate() {
  const Index nc = m_.n_cells, nf = m_.n_faces;
  const double n = 4.0 * nc + nf + (set_.energy ? nc : 0) + (turb_ ? 3.0 * nc : 0);
  const int memory = std::min(kAccelMemory, static_cast<int>(kAccelBytes / (16.0 * n)));
  if (transient_ || memory < 2) {
    reset_accel();
    return iterate();
  }
  // This iteration's image is mixed after the first plain iterations, outside plain spells.
  accel_mixing_ = accel_steps_ >= kAccelWarmup && accel_plain_ == 0;
  // The state before the iteration and its image take the room of the oldest differences
  // when the mixer's memory is full.
  const size_t size = static_cast<size_t>(n);
  std::vector<double> x, gx;
  if (accel_mixing_) {
    if (accel_) x = accel_->room(size);
    accel_state(x);
  }
  const Residuals r = iterate();
  ++accel_steps_;
  const double rn = std::max({r.continuity, r.momentum, set_.energy ? r.energy : 0.0});
  if (!accel_mixing_ || !std::isfinite(rn)) {
    if (accel_plain_ > 0) --accel_plain_;
    return r;
  }
  if (accel_) {
    // Stalled (no new least residual for a while, as in a cavity at Re 1000): plain
    // iterations, twice as many after each stall, then the mixing starts afresh.
    if (rn < accel_best_) {
      accel_since_ = 0;
    } else if (++accel_since_ > kAccelPatience) {
      accel_.reset();
      accel_since_ = 0;
      accel_plain_ = kAccelPatience << std::min(accel_stalls_++, 5);
      return r;
    }
  }
  // The gradients' room kept for the next iteration goes while the mixer takes its own.
  std::vector<std::vector<double>>().swap(spare_);
  if (accel_) gx = accel_->room(size);
  accel_state(gx);
  if (!accel_ || rn > kAccelRestart * accel_best_) {
    // (Re)start from this iterate, measuring each part of the state against its own size.
    accel_ = std::make_unique<AndersonMixer>(memory);
    accel_best_ = rn;
    accel_since_ = 0;
    accel_w_.clear();
    auto block = [&](size_t begin, size_t end) {
      double mean = 0.0, sq = 0.0;
      for (size_t i = begin; i < end; ++i) mean += gx[i];
      mean /= static_cast<double>(end - begin);
      for (size_t i = begin; i < end; ++i) sq += (gx[i] - mean) * (gx[i] - mean);
      accel_w_.emplace_back(end, sq > 0.0 ? 1.0 / sq : 0.0);
    };
    block(0, 3 * nc);
    block(3 * nc, 4 * nc);
    block(4 * nc, 4 * nc + nf);
    const size_t t0 = 4 * nc + nf + (set_.energy ? nc : 0);
    if (set_.energy) block(4 * nc + nf, t0);
    if (turb_)
      for (int q = 0; q < 3; ++q) block(t0 + q * nc, t0 + (q + 1) * nc);
  }
  accel_best_ = std::min(accel_best_, rn);
  // k, omega and the eddy viscosity must stay positive, which a combination of iterates need
  // not keep: none falls below half its plain iterate (nothing changes at the fixed point,
  // where the two agree).
  const size_t positive = turb_ ? 4 * nc + nf + (set_.energy ? nc : 0) : std::numeric_limits<size_t>::max();
  accel_->mix(x, gx, accel_w_, pool(), accel_parts(), positive);
  return r;
}

}  // namespace kx::flow
