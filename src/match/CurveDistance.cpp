// SPDX-License-Identifier: GPL-3.0-or-later
// The curve distance of two anode families. At an anode voltage each family gives the anode
// current of each of its curves; between two neighbouring curves the grid voltage that gives
// a current is interpolated linearly. Both families are read that way on a grid of anode
// voltages and currents over the region both cover, and the grid voltages compared.
#include "match/Match.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace match {
namespace {

constexpr int kSteps = 40; // 41 x 41 samples of the shared region

struct Curve {
  double vg;
  std::vector<std::pair<double, double>> points; // (va, ia), va ascending
  double ia(double va) const {
    auto hi = std::lower_bound(points.begin(), points.end(), std::make_pair(va, -1e300));
    if (hi == points.begin()) return hi->second;
    if (hi == points.end()) return points.back().second;
    auto lo = hi - 1;
    if (hi->first == lo->first) return hi->second;
    const double f = (va - lo->first) / (hi->first - lo->first);
    return lo->second + f * (hi->second - lo->second);
  }
};

class Reader {
public:
  explicit Reader(const Family &f) {
    std::map<double, std::vector<std::pair<double, double>>> byVg;
    for (const FamilyPoint &p : f)
      if (std::isfinite(p.va) && std::isfinite(p.vg) && std::isfinite(p.ia)) byVg[p.vg].push_back({p.va, p.ia});
    for (auto &[vg, pts] : byVg) {
      std::sort(pts.begin(), pts.end());
      if (pts.size() >= 2) curves_.push_back({vg, std::move(pts)}); // ascending vg
    }
  }
  // (ia, vg) at this anode voltage, ia strictly rising with vg. Where several curves are cut
  // off at the same current, the one nearest conduction stays.
  std::vector<std::pair<double, double>> column(double va) const {
    std::vector<std::pair<double, double>> col;
    for (const Curve &c : curves_) {
      if (va < c.points.front().first || va > c.points.back().first) continue;
      const double ia = c.ia(va);
      if (!col.empty() && ia <= col.back().first) {
        if (ia == col.back().first) col.back().second = c.vg;
        continue;
      }
      col.push_back({ia, c.vg});
    }
    return col;
  }
  double vaMin() const {
    double v = 1e300;
    for (const Curve &c : curves_) v = std::min(v, c.points.front().first);
    return v;
  }
  double vaMax() const {
    double v = -1e300;
    for (const Curve &c : curves_) v = std::max(v, c.points.back().first);
    return v;
  }

private:
  std::vector<Curve> curves_;
};

double GridAt(const std::vector<std::pair<double, double>> &col, double ia) {
  auto hi = std::lower_bound(col.begin(), col.end(), std::make_pair(ia, -1e300));
  if (hi == col.begin()) return hi->second;
  if (hi == col.end()) return col.back().second;
  auto lo = hi - 1;
  const double f = (ia - lo->first) / (hi->first - lo->first);
  return lo->second + f * (hi->second - lo->second);
}

} // namespace

std::optional<double> CurveDistance(const Family &a, const Family &b) {
  const Reader ra(a), rb(b);
  const double vaLo = std::max(ra.vaMin(), rb.vaMin()), vaHi = std::min(ra.vaMax(), rb.vaMax());
  if (!(vaLo <= vaHi)) return std::nullopt;
  double sum = 0.0;
  long samples = 0;
  for (int i = 0; i <= kSteps; ++i) {
    const double va = vaLo + (vaHi - vaLo) * i / kSteps;
    const auto ca = ra.column(va), cb = rb.column(va);
    if (ca.size() < 2 || cb.size() < 2) continue;
    const double lo = std::max(ca.front().first, cb.front().first), hi = std::min(ca.back().first, cb.back().first);
    if (!(lo < hi)) continue;
    for (int j = 0; j <= kSteps; ++j) {
      const double ia = lo + (hi - lo) * j / kSteps;
      const double d = GridAt(ca, ia) - GridAt(cb, ia);
      sum += d * d;
      ++samples;
    }
  }
  if (samples == 0) return std::nullopt;
  return std::sqrt(sum / double(samples));
}

} // namespace match
