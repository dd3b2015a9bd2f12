// The modeller's exact measures of a part's solids, printed by the meshing run, read back
// and combined into the part's mass properties. A surface mesh measures a round part short
// by the chords of its curved faces; these are exact whatever the mesh size.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "drawing_kernel.hpp"
#include "kx_parity.hpp"

namespace kx::drawing {
namespace {

// The numbers after the tag on a line, when there are exactly count of them.
std::optional<std::vector<double>> numbers_after(std::string_view line, std::string_view tag, size_t count) {
  if (line.substr(0, tag.size()) != tag) return std::nullopt;
  std::string rest(line.substr(tag.size()));
  std::vector<double> out;
  const char* p = rest.c_str();
  while (true) {
    char* end = nullptr;
    const double x = kx::parity::strtod_c(p, &end);
    if (end == p) break;
    out.push_back(x);
    p = end;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  if (*p != '\0' || out.size() != count) return std::nullopt;
  return out;
}

}  // namespace

Measures read_measures(std::string_view log) {
  Measures m;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    if (end == std::string_view::npos) end = log.size();
    const std::string_view line = log.substr(pos, end - pos);
    if (auto v = numbers_after(line, "KEL solid ", 13)) {
      SolidMeasure s;
      s.volume = (*v)[0];
      for (int i = 0; i < 3; ++i) s.centre[i] = (*v)[1 + i];
      for (int i = 0; i < 9; ++i) s.inertia[i] = (*v)[4 + i];
      m.solids.push_back(s);
    } else if (auto a = numbers_after(line, "KEL area ", 1)) {
      m.area = (*a)[0];
    } else if (auto f = numbers_after(line, "KEL feature ", 6)) {
      FeatureMeasure fm;
      fm.feature = static_cast<long long>((*f)[0]);
      fm.copy = static_cast<long long>((*f)[1]);
      fm.tool = (*f)[2];
      fm.before = (*f)[3];
      fm.after = (*f)[4];
      fm.margin = (*f)[5];
      m.features.push_back(fm);
    }
    pos = end + 1;
  }
  return m;
}

bool idle(const FeatureMeasure& f) {
  return std::fabs(f.after - f.before) <= f.tool * std::max(1e-6, 5 * f.margin);
}

std::optional<MassProps> combined_mass(const Measures& measures, double density) {
  double V = 0;
  Eigen::Vector3d G = Eigen::Vector3d::Zero();
  for (const SolidMeasure& s : measures.solids) {
    V += s.volume;
    G += s.volume * Eigen::Vector3d(s.centre[0], s.centre[1], s.centre[2]);
  }
  if (!(V > 0)) return std::nullopt;
  G /= V;
  Eigen::Matrix3d I = Eigen::Matrix3d::Zero();
  for (const SolidMeasure& s : measures.solids) {
    const Eigen::Vector3d d = Eigen::Vector3d(s.centre[0], s.centre[1], s.centre[2]) - G;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) I(i, j) += s.inertia[3 * i + j];
    I += s.volume * (d.squaredNorm() * Eigen::Matrix3d::Identity() - d * d.transpose());
  }
  I *= density;
  double centre[3], inertia[9];
  for (int i = 0; i < 3; ++i) {
    centre[i] = G[i];
    for (int j = 0; j < 3; ++j) inertia[3 * i + j] = I(i, j);
  }
  return mass_props(V, measures.area.value_or(0.0), centre, inertia);
}

}  // namespace kx::drawing
