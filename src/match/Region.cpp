// SPDX-License-Identifier: GPL-3.0-or-later
// Matching over a region of the anode families. Each tube's family is read on one grid of
// grid voltages and anode voltages: along a curve the anode current is interpolated linearly
// in the anode voltage, across the curves by a cubic through the neighbouring curves, whose
// slope is gm. A box is compared at every grid point both families cover; a load line at the
// point of each grid voltage where the two tubes' mean current meets the line.
#include "match/Match.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace match {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Grid points of a box: 11 x 11. A load line: 21 grid voltages over the swing, the crossing
// found on 161 anode voltages from 0 V to B+ (within 2 V at 320 V), linearly between them.
constexpr int kBoxSteps = 10, kLineGridSteps = 20, kLineAnodeSteps = 160;
// Where both tubes are nearly cut off a relative difference says nothing: points under this
// fraction of the largest current (or gm) the pair reaches in the region are not compared.
constexpr double kFloor = 0.05;

double Relative(double a, double b) { return std::abs(a - b) / ((a + b) / 2.0); }

struct Curve {
  double vg = 0;
  std::vector<FamilyPoint> points; // va ascending
  bool covers(double va) const {
    return !points.empty() && va >= points.front().va - 1e-9 && va <= points.back().va + 1e-9;
  }
  // Anode and screen current at va, linearly between the neighbouring points.
  std::pair<double, double> at(double va) const {
    auto hi = std::lower_bound(points.begin(), points.end(), va, [](const FamilyPoint &p, double v) { return p.va < v; });
    if (hi == points.begin()) return {hi->ia, hi->is};
    if (hi == points.end()) return {points.back().ia, points.back().is};
    auto lo = hi - 1;
    if (hi->va == lo->va) return {hi->ia, hi->is};
    const double f = (va - lo->va) / (hi->va - lo->va);
    return {lo->ia + f * (hi->ia - lo->ia), lo->is + f * (hi->is - lo->is)};
  }
};

std::vector<Curve> CurvesOf(const Family &f) {
  // A curve is one stepping value: its points share a grid voltage (never measured, always
  // the set-point).
  std::map<double, std::vector<FamilyPoint>> byVg;
  for (const FamilyPoint &p : f)
    if (std::isfinite(p.va) && std::isfinite(p.vg) && std::isfinite(p.ia)) {
      FamilyPoint q = p;
      if (!std::isfinite(q.is)) q.is = 0.0;
      byVg[p.vg].push_back(q);
    }
  std::vector<Curve> out;
  for (auto &[vg, pts] : byVg) {
    std::sort(pts.begin(), pts.end(), [](const FamilyPoint &a, const FamilyPoint &b) { return a.va < b.va; });
    if (pts.size() >= 2) out.push_back({vg, std::move(pts)});
  }
  return out;
}

using Value = RegionTable::Value;
constexpr Value kNowhere{kNaN, kNaN, kNaN};

// Every curve read at one anode voltage: its anode and screen current, and whether it
// reaches that far.
struct Across {
  std::vector<double> vg, ia, is;
  std::vector<char> covers;
};
Across ReadAcross(const std::vector<Curve> &curves, double va) {
  Across a;
  for (const Curve &c : curves) {
    const bool in = c.covers(va);
    const auto [ia, is] = in ? c.at(va) : std::pair<double, double>{0.0, 0.0};
    a.vg.push_back(c.vg), a.ia.push_back(ia), a.is.push_back(is), a.covers.push_back(in);
  }
  return a;
}

// Ia, gm = dIa/dVg and Is at one grid voltage of an anode voltage read across the curves;
// NaN where the family does not reach.
Value Evaluate(const Across &c, double vg) {
  const size_t n = c.vg.size();
  if (n < 2 || vg < c.vg.front() - 1e-9 || vg > c.vg.back() + 1e-9) return kNowhere;
  size_t k = 0; // curves k and k + 1 bracket vg
  while (k + 2 < n && c.vg[k + 1] < vg) ++k;
  if (!c.covers[k] || !c.covers[k + 1]) return kNowhere;
  const double x0 = c.vg[k], x1 = c.vg[k + 1], h = x1 - x0;
  // Slopes at the two curves from their neighbours where these reach this anode voltage.
  auto slope = [&](size_t j, const std::vector<double> &y) {
    const bool left = j > 0 && c.covers[j - 1], right = j + 1 < n && c.covers[j + 1];
    if (left && right) return (y[j + 1] - y[j - 1]) / (c.vg[j + 1] - c.vg[j - 1]);
    if (right) return (y[j + 1] - y[j]) / (c.vg[j + 1] - c.vg[j]);
    if (left) return (y[j] - y[j - 1]) / (c.vg[j] - c.vg[j - 1]);
    return 0.0;
  };
  const double t = std::clamp((vg - x0) / h, 0.0, 1.0);
  const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t, h01 = -2 * t * t * t + 3 * t * t,
               h11 = t * t * t - t * t;
  const double d00 = 6 * t * t - 6 * t, d10 = 3 * t * t - 4 * t + 1, d01 = -6 * t * t + 6 * t, d11 = 3 * t * t - 2 * t;
  const double m0 = slope(k, c.ia), m1 = slope(k + 1, c.ia), n0 = slope(k, c.is), n1 = slope(k + 1, c.is);
  Value v;
  v.ia = h00 * c.ia[k] + h10 * h * m0 + h01 * c.ia[k + 1] + h11 * h * m1;
  v.gm = (d00 * c.ia[k] + d10 * h * m0 + d01 * c.ia[k + 1] + d11 * h * m1) / h;
  v.is = h00 * c.is[k] + h10 * h * n0 + h01 * c.is[k + 1] + h11 * h * n1;
  return v;
}

std::vector<double> Steps(double from, double to, int steps) {
  std::vector<double> v;
  for (int i = 0; i <= steps; ++i) v.push_back(from + (to - from) * i / steps);
  return v;
}

bool ReadRange(const QString &text, double *lo, double *hi) {
  const QStringList parts = text.split(QStringLiteral(".."));
  if (parts.size() != 2) return false;
  bool a = false, b = false;
  *lo = parts[0].trimmed().toDouble(&a);
  *hi = parts[1].trimmed().toDouble(&b);
  if (!a || !b || !std::isfinite(*lo) || !std::isfinite(*hi)) return false;
  if (*lo > *hi) std::swap(*lo, *hi);
  return true;
}

} // namespace

std::optional<Region> ParseRegion(Region::Kind kind, const QString &text, QString *error) {
  auto fail = [&](const QString &why) -> std::optional<Region> {
    if (error) *error = why;
    return std::nullopt;
  };
  Region r;
  r.kind = kind;
  std::map<QString, QString> fields;
  for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    if (eq <= 0) return fail(QStringLiteral("\"%1\" is not name=value").arg(part));
    const QString key = part.left(eq).trimmed().toLower();
    if (fields.count(key)) return fail(QStringLiteral("%1 is given twice").arg(key));
    fields[key] = part.mid(eq + 1).trimmed();
  }
  const QStringList wanted = kind == Region::Kind::Box ? QStringList{QStringLiteral("va"), QStringLiteral("vg")}
                                                       : QStringList{QStringLiteral("bplus"), QStringLiteral("rl"), QStringLiteral("bias")};
  for (const auto &[key, value] : fields)
    if (!wanted.contains(key)) return fail(QStringLiteral("%1 is none of %2").arg(key, wanted.join(QStringLiteral(", "))));
  for (const QString &key : wanted)
    if (!fields.count(key)) return fail(QStringLiteral("%1 is missing").arg(key));
  if (kind == Region::Kind::Box) {
    if (!ReadRange(fields[QStringLiteral("va")], &r.vaFrom, &r.vaTo))
      return fail(QStringLiteral("va takes a range of anode voltages, A..B"));
    if (!ReadRange(fields[QStringLiteral("vg")], &r.vgFrom, &r.vgTo))
      return fail(QStringLiteral("vg takes a range of grid voltages, C..D"));
    if (r.vaFrom <= 0) return fail(QStringLiteral("the anode voltages must lie above 0 V"));
    return r;
  }
  bool a = false, b = false, c = false;
  r.bplus = fields[QStringLiteral("bplus")].toDouble(&a);
  r.rlKohm = fields[QStringLiteral("rl")].toDouble(&b);
  r.bias = fields[QStringLiteral("bias")].toDouble(&c);
  if (!a || !std::isfinite(r.bplus) || r.bplus <= 0) return fail(QStringLiteral("bplus takes a supply voltage above 0 V"));
  if (!b || !std::isfinite(r.rlKohm) || r.rlKohm <= 0) return fail(QStringLiteral("rl takes a load above 0 kohm"));
  if (!c || !std::isfinite(r.bias) || r.bias >= 0) return fail(QStringLiteral("bias takes a grid voltage below 0 V"));
  return r;
}

RegionTable::RegionTable(const std::vector<Tube> &lot, const Region &region) : region_(region) {
  if (region.kind == Region::Kind::Box) {
    vg_ = Steps(region.vgFrom, region.vgTo, kBoxSteps);
    va_ = Steps(region.vaFrom, region.vaTo, kBoxSteps);
  } else {
    vg_ = Steps(2 * region.bias, 0.0, kLineGridSteps);
    va_ = Steps(0.0, region.bplus, kLineAnodeSteps);
  }
  tubes_.resize(lot.size());
  covers_.assign(lot.size(), 0);
  for (const Tube &t : lot) pentodes_.push_back(t.pentode);
  for (size_t t = 0; t < lot.size(); ++t) {
    if (!lot[t].family) continue;
    const std::vector<Curve> curves = CurvesOf(*lot[t].family);
    if (curves.size() < 2) continue;
    std::vector<Column> &cols = tubes_[t];
    cols.assign(vg_.size(), Column(va_.size(), kNowhere));
    for (size_t j = 0; j < va_.size(); ++j) {
      const Across across = ReadAcross(curves, va_[j]);
      for (size_t g = 0; g < vg_.size(); ++g) cols[g][j] = Evaluate(across, vg_[g]);
    }
    bool any = false;
    for (size_t g = 0; g < vg_.size(); ++g) {
      const std::vector<Value> &v = cols[g];
      if (region.kind == Region::Kind::Box) {
        any = any || std::any_of(v.begin(), v.end(), [](const Value &x) { return std::isfinite(x.ia); });
      } else {
        // Its own current crosses the load line somewhere along this grid voltage.
        for (size_t j = 0; j + 1 < v.size() && !any; ++j)
          if (std::isfinite(v[j].ia) && std::isfinite(v[j + 1].ia))
            any = v[j].ia - (region.bplus - va_[j]) / region.rlKohm <= 0 &&
                  v[j + 1].ia - (region.bplus - va_[j + 1]) / region.rlKohm > 0;
      }
    }
    covers_[t] = any;
  }
}

bool RegionTable::covers(int tube) const { return tube >= 0 && size_t(tube) < covers_.size() && covers_[size_t(tube)]; }

std::optional<RegionDifference> RegionTable::difference(int a, int b) const {
  if (!covers(a) || !covers(b)) return std::nullopt;
  const std::vector<Column> &ca = tubes_[size_t(a)], &cb = tubes_[size_t(b)];
  std::vector<std::pair<Value, Value>> points;
  points.reserve(region_.kind == Region::Kind::Box ? vg_.size() * va_.size() : vg_.size());
  for (size_t g = 0; g < vg_.size(); ++g) {
    const std::vector<Value> &va = ca[g], &vb = cb[g];
    if (region_.kind == Region::Kind::Box) {
      for (size_t j = 0; j < va_.size(); ++j)
        if (std::isfinite(va[j].ia) && std::isfinite(vb[j].ia)) points.push_back({va[j], vb[j]});
      continue;
    }
    // The anode voltage where the mean current of the two meets the load line: their mean
    // rises with the anode voltage, the line falls. Both families reach one stretch of anode
    // voltages at a grid voltage; the crossing is sought there by halving.
    auto both = [&](size_t j) { return std::isfinite(va[j].ia) && std::isfinite(vb[j].ia); };
    size_t lo = 0, hi = va_.size() - 1;
    while (lo < hi && !both(lo)) ++lo;
    while (hi > lo && !both(hi)) --hi;
    if (lo >= hi) continue;
    auto excess = [&](size_t j) { return (va[j].ia + vb[j].ia) / 2 - (region_.bplus - va_[j]) / region_.rlKohm; };
    if (!(excess(lo) <= 0 && excess(hi) > 0)) continue;
    bool gap = false;
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      if (!both(mid)) {
        gap = true;
        break;
      }
      (excess(mid) <= 0 ? lo : hi) = mid;
    }
    if (gap) continue;
    const double e0 = excess(lo), e1 = excess(hi);
    const double f = e0 / (e0 - e1);
    auto mix = [&](const Value &x, const Value &y) {
      return Value{x.ia + f * (y.ia - x.ia), x.gm + f * (y.gm - x.gm), x.is + f * (y.is - x.is)};
    };
    points.push_back({mix(va[lo], va[hi]), mix(vb[lo], vb[hi])});
  }
  if (points.empty()) return std::nullopt;
  double topIa = 0, topGm = 0, topIs = 0;
  for (const auto &[x, y] : points) {
    topIa = std::max(topIa, (x.ia + y.ia) / 2);
    topGm = std::max(topGm, (x.gm + y.gm) / 2);
    topIs = std::max(topIs, (x.is + y.is) / 2);
  }
  RegionDifference d;
  for (const auto &[x, y] : points) {
    bool compared = false;
    if ((x.ia + y.ia) / 2 > kFloor * topIa && x.ia > 0 && y.ia > 0) {
      d.ia = std::max(d.ia, Relative(x.ia, y.ia));
      compared = true;
    }
    if ((x.gm + y.gm) / 2 > kFloor * topGm && x.gm > 0 && y.gm > 0) d.gm = std::max(d.gm, Relative(x.gm, y.gm));
    if (pentodes_[size_t(a)] && pentodes_[size_t(b)] && (x.is + y.is) / 2 > kFloor * topIs && x.is > 0 && y.is > 0)
      d.is = std::max(d.is, Relative(x.is, y.is));
    d.points += compared;
  }
  if (d.points == 0) return std::nullopt;
  return d;
}

} // namespace match
