/*
 * Averages cell values at mesh nodes and reduces flat rows of six stresses to scalars or principal
 * values. Averaging has two passes: threads sum cell contributions into buffers of their own, then
 * a serial loop merges the buffers and divides by the number of contributions. The stress
 * functions keep no state and take each row by itself, so a six-component nodal average can be
 * passed straight to them.
 */
#include "fe_post.hpp"

#include <cmath>
#include <string>

namespace kx::fe {

std::vector<double> average_to_nodes(const Mesh& m, const std::vector<CellRef>& cells, int ncomp,
                                     const std::function<void(const CellRef&, RowMat&)>& cell) {
    // Each node's row has one slot more than its components, for the count: with ncomp = 6, w is 7
    // and slot 6 counts cells.
    const std::size_t n = m.n_nodes(), w = std::size_t(ncomp) + 1;
    std::vector<std::vector<double>> acc(static_cast<std::size_t>(threads()));
    parallel_for(cells.size(), 256, [&](std::size_t b, std::size_t e, int t) {
        auto& a = acc[std::size_t(t)];
        a.assign(n * w, 0.0);
        RowMat values;
        for (std::size_t c = b; c < e; ++c) {
            stop_point();
            cell(cells[c], values);
            for (int k = 0; k < cells[c].type->n_nodes; ++k) {
                double* row = a.data() + std::size_t(cells[c].ids[k]) * w;
                for (int j = 0; j < ncomp; ++j) row[j] += values(k, j);
                row[ncomp] += 1;
            }
        }
    });
    std::vector<double> out(n * std::size_t(ncomp), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        stop_point();
        double count = 0;
        // A buffer stays empty if its thread index was never used, so it must be skipped before
        // indexing.
        for (const auto& a : acc)
            if (!a.empty()) count += a[i * w + std::size_t(ncomp)];
        // Avoids 0/0; the node keeps its initial zeros.
        if (count == 0) continue;
        for (int j = 0; j < ncomp; ++j) {
            double s = 0;
            for (const auto& a : acc)
                if (!a.empty()) s += a[i * w + std::size_t(j)];
            out[i * std::size_t(ncomp) + std::size_t(j)] = s / count;
        }
    }
    return out;
}

std::vector<double> von_mises(const std::vector<double>& s) {
    std::vector<double> out(s.size() / 6);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double* r = s.data() + 6 * i;
        const double a = r[0] - r[1], b = r[1] - r[2], c = r[2] - r[0];
        // Uniaxial (100, 0, 0, 0, 0, 0) gives a = 100, b = 0, c = -100, so sqrt(0.5 * 20000) =
        // 100.
        out[i] = std::sqrt(0.5 * (a * a + b * b + c * c) + 3 * (r[3] * r[3] + r[4] * r[4] + r[5] * r[5]));
    }
    return out;
}

std::vector<double> stress_component(const std::vector<double>& s, std::string_view c) {
    static const char* names[6] = {"xx", "yy", "zz", "yz", "xz", "xy"};
    int k = -1;
    // The position in names is also the offset in a row: "xz" gives 4.
    for (int i = 0; i < 6; ++i)
        if (c == names[i]) k = i;
    if (k < 0)
        throw InputError("unknown stress component '" + std::string(c) +
                         "' (use xx, yy, zz, yz, xz or xy)");
    std::vector<double> out(s.size() / 6);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = s[6 * i + std::size_t(k)];
    return out;
}

std::vector<double> principal_stresses(const std::vector<double>& s) {
    const std::size_t n = s.size() / 6;
    std::vector<double> out(3 * n);
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es;
    for (std::size_t i = 0; i < n; ++i) {
        const double* r = s.data() + 6 * i;
        Eigen::Matrix3d S;
        S << r[0], r[5], r[4], r[5], r[1], r[3], r[4], r[3], r[2];
        // Closed-form 3x3 solution, faster than the iterative compute() but less accurate in some
        // cases.
        es.computeDirect(S, Eigen::EigenvaluesOnly);
        const Eigen::Vector3d ev = es.eigenvalues();  // ascending
        out[3 * i] = ev[2], out[3 * i + 1] = ev[1], out[3 * i + 2] = ev[0];
    }
    return out;
}

}  // namespace kx::fe
