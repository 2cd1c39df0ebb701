// SPDX-License-Identifier: GPL-3.0-or-later
#include "quicktest/Analysis.h"

#include "base/Numbers.h"

#include <cmath>

namespace quicktest {

namespace {
QString Cut(double v, int decimals) { return ShortestText(Decimals(v, decimals)); }
} // namespace

// The range test is negated, so a NaN difference also ends as "> 1M". With 20 V over 2 mA, dIA is
// 0.002, r is 10000 and the text is 10 kohm, while exact stays 10000 in ohm.
Figure ResistanceFigure(double dV, double dI) {
  const double dIA = dI / 1000;
  // The range is tested before dividing, so an open circuit needs no division.
  if (!(std::abs(dIA) * 1000000 >= std::abs(dV))) return {QStringLiteral("> 1M"), {}, {}};
  if (dIA == 0) return {kNotAvailable, {}, {}}; // and dV == 0: no slope to speak of
  const double r = dV / dIA;
  if (std::abs(r) >= 1000) return {Cut(r / 1000, 2), QStringLiteral("kohm"), r};
  return {Cut(r, 0), QStringLiteral("ohm"), r};
}

// Built like ResistanceFigure, but mA over volts needs no scaling first: 2 mA over 0.5 V is 4
// mA/V. A g of 0.5 is shown as 500 uA/V, yet exact stays 0.5 because MuText counts on mA/V.
Figure ConductanceFigure(double dI, double dV) {
  if (!(std::abs(dV) * 200 >= std::abs(dI))) return {QStringLiteral("> 200"), {}, {}};
  if (dV == 0) return {kNotAvailable, {}, {}};
  const double g = dI / dV;
  if (std::abs(g) >= 1) return {Cut(g, 2), QStringLiteral("mA/V"), g};
  return {Cut(g * 1000, 0), QStringLiteral("uA/V"), g};
}

QString MuText(const Figure &ra, const Figure &gm) {
  if (!ra.exact || !gm.exact) return kNotAvailable;
  // The 1000 takes mA/V to A/V: 10000 ohm times 2 mA/V gives 20.
  return Cut(*gm.exact * *ra.exact / 1000, 0);
}

Percent PercentOfNominal(double current, double nominal) {
  double p;
  if (nominal == 0) // only a setup file brings it in: any current above none counts as far above
    p = current > 0 ? HUGE_VAL : 0;
  else
    p = current / (nominal / 100);
  if (!(p >= 0)) p = 0; // negative, or no number at all
  Percent out;
  if (p > 150) {
    p = 150;
    out.text = QStringLiteral(">>>");
  } else {
    out.text = Cut(p, 0);
  }
  // 150 becomes 99.999, so a full bar stays just below 100.
  out.bar = static_cast<float>(p * 0.66666);
  return out;
}

std::array<TriodeSection, 2> AnalyzeTriode(const MeasMatrix &m, double nominal1, double nominal2) {
  struct Columns {
    int current, voltage;
    double nominal;
  };
  const Columns cols[2] = {{1, 6, nominal1}, {2, 5, nominal2}};
  std::array<TriodeSection, 2> out;
  for (int k = 0; k < 2; ++k) {
    const Columns &c = cols[k];
    auto I = [&](int r) { return m[static_cast<size_t>(r)][static_cast<size_t>(c.current)]; };
    auto V = [&](int r) { return m[static_cast<size_t>(r)][static_cast<size_t>(c.voltage)]; };
    auto G = [&](int r) { return m[static_cast<size_t>(r)][4]; };
    TriodeSection &s = out[static_cast<size_t>(k)];
    s.current = Cut(I(2), 2);
    s.voltage = Cut(V(2), 1);
    s.percent = PercentOfNominal(I(2), c.nominal);
    // Rows 0 and 4 differ in the anode voltages at a constant grid, rows 1 and 3 in the grid at
    // constant anodes; each difference spans the whole swing around row 2.
    s.ra = ResistanceFigure(V(4) - V(0), I(4) - I(0));
    s.gm = ConductanceFigure(I(3) - I(1), G(3) - G(1));
    s.mu = MuText(s.ra, s.gm);
  }
  return out;
}

PentodeResult AnalyzePentode(const MeasMatrix &m, double nominal) {
  auto at = [&](int r, int c) { return m[static_cast<size_t>(r)][static_cast<size_t>(c)]; };
  auto Ia = [&](int r) { return at(r, 1); };
  auto Is = [&](int r) { return at(r, 2); };
  auto Vg = [&](int r) { return at(r, 4); };
  auto Vs = [&](int r) { return at(r, 5); };
  auto Va = [&](int r) { return at(r, 6); };
  PentodeResult p;
  p.ia = Cut(Ia(1), 2);
  p.is = Cut(Is(1), 2);
  p.va = Cut(Va(1), 1);
  p.vs = Cut(Vs(1), 1);
  p.percent = PercentOfNominal(Ia(1), nominal);
  // Each figure takes the two rows where one electrode alone moves: 3 and 4 the anode, 5 and 6 the
  // screen, 0 and 2 the grid. Row 1 is the working point. A change in ComposePentode's row order
  // must be followed here.
  p.ra = ResistanceFigure(Va(4) - Va(3), Ia(4) - Ia(3));
  p.iaVs = ConductanceFigure(Ia(6) - Ia(5), Vs(6) - Vs(5));
  p.gm = ConductanceFigure(Ia(2) - Ia(0), Vg(2) - Vg(0));
  // May be negative when screen current falls as the anode rises; the range tests use magnitudes,
  // so the sign is kept.
  p.isVa = ConductanceFigure(Is(4) - Is(3), Va(4) - Va(3));
  p.vsIs = ResistanceFigure(Vs(6) - Vs(5), Is(6) - Is(5));
  p.isVg = ConductanceFigure(Is(2) - Is(0), Vg(2) - Vg(0));
  p.mu = MuText(p.ra, p.gm);
  return p;
}

} // namespace quicktest
