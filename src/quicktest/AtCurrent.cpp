// SPDX-License-Identifier: GPL-3.0-or-later
#include "quicktest/AtCurrent.h"

#include <algorithm>
#include <cmath>

namespace quicktest {

namespace {

// Ia^(2/3): a three-halves law becomes a straight line in the grid voltage, so a secant
// through two points lands close to the target even far from them.
double Y(double ia) { return ia > 0 ? std::cbrt(ia * ia) : 0; }

struct Bracket {
  const GridPoint *below = nullptr, *above = nullptr;
};
Bracket BracketOf(const std::vector<GridPoint> &all, double target) {
  Bracket b;
  for (const GridPoint &p : all) {
    if (p.ia < target && (!b.below || p.vg > b.below->vg)) b.below = &p;
    if (p.ia > target && (!b.above || p.vg < b.above->vg)) b.above = &p;
  }
  return b;
}

double Interpolate(const GridPoint &p, const GridPoint &q, double target) {
  const double dy = Y(q.ia) - Y(p.ia);
  if (dy == 0 || q.vg == p.vg) return (p.vg + q.vg) / 2;
  return p.vg + (Y(target) - Y(p.ia)) * (q.vg - p.vg) / dy;
}

// The next set-point: inside a bracket by interpolation; from one side by a secant through
// the two points nearest the target, its reach held to four times their spacing so that a
// noisy slope cannot throw the grid far towards a large current.
double NextGrid(const std::vector<GridPoint> &all, double target, ColumnLimits bounds) {
  const Bracket b = BracketOf(all, target);
  double next;
  if (b.below && b.above) {
    next = Interpolate(*b.below, *b.above, target);
    // Strictly inside: an interpolation on noisy points must not leave its bracket.
    const double lo = std::min(b.below->vg, b.above->vg), hi = std::max(b.below->vg, b.above->vg);
    next = std::clamp(next, lo + (hi - lo) * 0.02, hi - (hi - lo) * 0.02);
  } else {
    std::vector<GridPoint> near = all;
    std::sort(near.begin(), near.end(), [target](const GridPoint &p, const GridPoint &q) {
      return std::abs(p.ia - target) < std::abs(q.ia - target);
    });
    const GridPoint *base = &near.front();
    // Cut off everywhere so far: on from the least negative of them.
    if (base->ia <= 0)
      for (const GridPoint &x : near)
        if (x.vg > base->vg) base = &x;
    const GridPoint &p = *base;
    const bool up = p.ia < target; // more current lies towards a less negative grid
    const double slip = std::max(1.0, std::abs(p.vg) / 2); // a first step without a slope
    const GridPoint *q = nullptr;
    for (size_t i = 1; i < near.size() && !q; ++i)
      if (std::abs(near[i].vg - p.vg) > 1e-6) q = &near[i];
    double slope = 0;
    if (q) slope = (Y(q->ia) - Y(p.ia)) / (q->vg - p.vg);
    if (!q && p.ia > 0) slope = Y(p.ia) / std::max(1.0, std::abs(p.vg)); // cut-off guessed at twice the bias
    if (slope > 0 && p.ia > 0) {
      next = p.vg + (Y(target) - Y(p.ia)) / slope;
      const double reach = q ? std::max(4 * std::abs(q->vg - p.vg), 0.5) : slip;
      next = std::clamp(next, p.vg - reach, p.vg + reach);
    } else {
      next = p.vg + (up ? slip : -slip); // cut off, or a slope that noise turned around
    }
  }
  return std::clamp(next, bounds.lo, bounds.hi);
}

} // namespace

GridSearch FindGridForCurrent(double targetMa, double vgStart, ColumnLimits bounds,
                              const std::function<double(double)> &applied,
                              const std::function<std::optional<GridPoint>(double)> &measure,
                              const std::vector<GridPoint> &known, int maxPoints, double tolerance) {
  GridSearch out;
  std::vector<GridPoint> all = known;
  auto within = [&](double ia) { return std::abs(ia - targetMa) <= tolerance * targetMa; };
  auto closest = [&] {
    const GridPoint *best = nullptr;
    for (const GridPoint &p : all)
      if (!best || std::abs(p.ia - targetMa) < std::abs(best->ia - targetMa)) best = &p;
    return best;
  };
  if (const GridPoint *p = closest(); p && within(p->ia)) {
    out.state = GridSearchState::Found;
    out.vg = p->vg;
    out.ia = p->ia;
    return out;
  }
  const double top = applied(bounds.hi), bottom = applied(bounds.lo);
  double next = all.empty() ? std::clamp(vgStart, bounds.lo, bounds.hi) : NextGrid(all, targetMa, bounds);
  for (int n = 0; n < maxPoints; ++n) {
    // A step that lands on a grid voltage already measured: the converter's step is reached.
    for (int tries = 0; tries < 32; ++tries) {
      const double a = applied(next);
      const auto same = std::find_if(all.begin(), all.end(), [a](const GridPoint &p) { return std::abs(p.vg - a) < 1e-9; });
      if (same == all.end()) break;
      const Bracket b = BracketOf(all, targetMa);
      if (b.below && b.above) {
        out.state = GridSearchState::Found;
        out.vg = Interpolate(*b.below, *b.above, targetMa);
        out.ia = targetMa;
        return out;
      }
      const bool up = same->ia < targetMa;
      out.vg = a;
      out.ia = same->ia;
      if (up && std::abs(a - top) < 1e-9) return out.state = GridSearchState::TooWeak, out;
      if (!up && std::abs(a - bottom) < 1e-9) return out.state = GridSearchState::TooStrong, out;
      // One converter step further, towards the target.
      double d = 0.001;
      while (d < 2 && std::abs(applied(std::clamp(next + (up ? d : -d), bounds.lo, bounds.hi)) - a) < 1e-9) d *= 2;
      next = std::clamp(next + (up ? d : -d), bounds.lo, bounds.hi);
    }
    const std::optional<GridPoint> m = measure(next);
    if (!m) {
      out.state = GridSearchState::Stopped;
      return out;
    }
    out.points.push_back(*m);
    all.push_back(*m);
    out.vg = m->vg;
    out.ia = m->ia;
    if (within(m->ia)) return out.state = GridSearchState::Found, out;
    if (m->ia < targetMa && std::abs(m->vg - top) < 1e-9) return out.state = GridSearchState::TooWeak, out;
    if (m->ia > targetMa && std::abs(m->vg - bottom) < 1e-9) return out.state = GridSearchState::TooStrong, out;
    next = NextGrid(all, targetMa, bounds);
  }
  // The last point may have closed the bracket to adjacent converter steps.
  const Bracket b = BracketOf(all, targetMa);
  const double a = applied(next);
  if (b.below && b.above && (std::abs(a - b.below->vg) < 1e-9 || std::abs(a - b.above->vg) < 1e-9)) {
    out.state = GridSearchState::Found;
    out.vg = Interpolate(*b.below, *b.above, targetMa);
    out.ia = targetMa;
    return out;
  }
  out.state = GridSearchState::NotFound;
  out.vg = closest()->vg;
  out.ia = closest()->ia;
  return out;
}

QString GridSearchMessage(const GridSearch &s, double targetMa, ColumnLimits bounds, const QString &what) {
  auto mA = [](double v) { return QString::number(v, 'g', 4); };
  auto V = [](double v) { return QString::number(v, 'g', 3); };
  switch (s.state) {
  case GridSearchState::Found:
  case GridSearchState::Stopped: return {};
  case GridSearchState::TooWeak:
    return QStringLiteral("The tube cannot reach %1 %2 mA: %3 mA at the highest grid voltage, %4 V; no test was made")
        .arg(what, mA(targetMa), mA(s.ia), V(bounds.hi));
  case GridSearchState::TooStrong:
    return QStringLiteral("The tube draws more than %1 %2 mA even at the lowest grid voltage, %3 V (%4 mA); no test was made")
        .arg(what, mA(targetMa), V(bounds.lo), mA(s.ia));
  case GridSearchState::NotFound:
    return QStringLiteral("No grid voltage for %1 %2 mA found in %3 points; no test was made")
        .arg(what, mA(targetMa))
        .arg(s.points.size());
  }
  return {};
}

} // namespace quicktest
