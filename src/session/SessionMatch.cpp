// SPDX-License-Identifier: GPL-3.0-or-later
// A matched group's kept families drawn over one another on an anode-family plot, each member
// in its colour and named in the legend, with the region they were matched over shaded.
#include "session/Session.h"

#include "plot/PlotOverlay.h"
#include "plot/PlotScale.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {
constexpr QRgb kShade = 0xffb4d2f0u; // light blue
} // namespace

void Session::PlotMatchGroup() {
  if (!matchOverlay || setup.intSweepCol != 6) return;
  const match::FamilyOverlay &o = *matchOverlay;
  double mn = 0, mx = 0;
  if (plotChoices.cboY1Var == 1) mn = plot.dblPlotY1min, mx = plot.dblPlotY1max;
  else if (plotChoices.cboY2Var == 1) mn = plot.dblPlotY2min, mx = plot.dblPlotY2max;
  else return;
  const double x0 = plot.dblPlotXmin, x1 = plot.dblPlotXmax;
  auto segment = [&](double xa, double ya, double xb, double yb, QRgb color) {
    if (const auto s = ClipSegment(xa, ya, xb, yb, x0, x1, mn, mx))
      DrawSegment(intScale(s->x1, x0, x1), intScale(s->y1, mn, mx), intScale(s->x2, x0, x1), intScale(s->y2, mn, mx), 1, color);
  };
  // The region, shaded under the curves.
  if (o.region && o.region->kind == match::Region::Kind::Box) {
    const match::Region &r = *o.region;
    double lo = 1e300, hi = -1e300;
    for (const auto &m : o.members)
      for (const match::FamilyPoint &p : m.family)
        if (p.va >= r.vaFrom && p.va <= r.vaTo && p.vg >= r.vgFrom - 1e-9 && p.vg <= r.vgTo + 1e-9 && std::isfinite(p.ia))
          lo = std::min(lo, p.ia), hi = std::max(hi, p.ia);
    if (lo <= hi)
      for (int k = 0; k <= 60; ++k) {
        const double va = r.vaFrom + (r.vaTo - r.vaFrom) * k / 60;
        segment(va, lo, va, hi, kShade);
      }
  } else if (o.region) {
    const match::Region &r = *o.region;
    for (int k = -4; k <= 4; ++k) {
      const double dy = (mx - mn) * 0.004 * k;
      segment(0, r.bplus / r.rlKohm + dy, r.bplus, dy, kShade);
    }
  }
  for (const auto &m : o.members) {
    std::map<double, std::vector<std::pair<double, double>>> curves;
    for (const match::FamilyPoint &p : m.family)
      if (std::isfinite(p.va) && std::isfinite(p.ia)) curves[p.vg].push_back({p.va, p.ia});
    for (auto &[vg, pts] : curves) {
      std::sort(pts.begin(), pts.end());
      for (size_t j = 1; j < pts.size(); ++j) segment(pts[j - 1].first, pts[j - 1].second, pts[j].first, pts[j].second, m.color.rgb());
    }
  }
  // The legend names the members in their colours.
  Canvas &c = canvas;
  for (size_t k = 0; k < o.members.size(); ++k) {
    const double y = 200 - 70.0 * double(k); // under the curves' own legend
    c.setPrintPos(1150, y + 55);
    c.print({o.members[k].label});
    DrawSegment(1150, int16_t(y), 1280, int16_t(y), 1, o.members[k].color.rgb());
  }
}
