// SPDX-License-Identifier: GPL-3.0-or-later
#include "design/Stage.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace design {
namespace {

// Brent's method on a bracket [a, b] with f(a) <= 0 <= f(b) or the other way round: the
// bisection's safety with the secant's and the inverse quadratic's speed.
template <class F> double Brent(const F &f, double a, double b, double fa, double fb) {
  if (fa == 0) return a;
  if (fb == 0) return b;
  double c = a, fc = fa, d = b - a, e = d;
  for (int iter = 0; iter < 200; ++iter) {
    if ((fb > 0) == (fc > 0)) {
      c = a;
      fc = fa;
      d = e = b - a;
    }
    if (std::abs(fc) < std::abs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol = 4 * std::numeric_limits<double>::epsilon() * std::abs(b) + 1e-300;
    const double m = 0.5 * (c - b);
    if (std::abs(m) <= tol || fb == 0) return b;
    if (std::abs(e) >= tol && std::abs(fa) > std::abs(fb)) {
      double p, q, r;
      const double s = fb / fa;
      if (a == c) {
        p = 2 * m * s;
        q = 1 - s;
      } else {
        q = fa / fc;
        r = fb / fc;
        p = s * (2 * m * q * (q - r) - (b - a) * (r - 1));
        q = (q - 1) * (r - 1) * (s - 1);
      }
      if (p > 0) q = -q;
      else p = -p;
      if (2 * p < std::min(3 * m * q - std::abs(tol * q), std::abs(e * q))) {
        e = d;
        d = p / q;
      } else {
        d = m;
        e = m;
      }
    } else {
      d = m;
      e = m;
    }
    a = b;
    fa = fb;
    b += std::abs(d) > tol ? d : (m > 0 ? tol : -tol);
    fb = f(b);
  }
  return b;
}

// One tube in a network reduced to Thevenin forms: the anode at a0 - ra Ia, the cathode at
// k0 + rk (Ia + Is), the grid and screen at fixed voltages to ground.
struct Net {
  double a0 = 0, ra = 0, k0 = 0, rk = 0, vg = 0, vs = 0;
};
struct State {
  double ia = 0, is = 0, ig = 0, va = 0, vk = 0;
  double vak() const { return va - vk; }
};

// The anode current with the cathode at vk.
double AnodeAt(const TubeLaw &law, const Net &n, double vk) {
  if (n.ra == 0) return law.ia(n.a0 - vk, n.vg - vk, n.vs - vk);
  const double hi = std::max(0.0, (n.a0 - vk) / n.ra);
  if (hi == 0) return 0;
  auto h = [&](double ia) { return ia - law.ia(n.a0 - n.ra * ia - vk, n.vg - vk, n.vs - vk); };
  return Brent(h, 0.0, hi, h(0.0), h(hi));
}

State SolveNet(const TubeLaw &law, const Net &n) {
  State s;
  if (!law.pentode() && !law.gridCurrent() && n.rk > 0) {
    // A triode's cathode carries the anode current only: one unknown.
    const double r = n.ra + n.rk, hi = std::max(0.0, (n.a0 - n.k0) / r);
    auto h = [&](double ia) { return ia - law.ia(n.a0 - n.k0 - r * ia, n.vg - n.k0 - n.rk * ia, n.vs); };
    s.ia = hi > 0 ? Brent(h, 0.0, hi, h(0.0), h(hi)) : 0.0;
    s.vk = n.k0 + n.rk * s.ia;
  } else if (n.rk > 0) {
    auto ik = [&](double vk) {
      const double ia = AnodeAt(law, n, vk);
      return ia + law.is(n.a0 - n.ra * ia - vk, n.vg - vk, n.vs - vk) + law.ig(n.a0 - n.ra * ia - vk, n.vg - vk);
    };
    auto g = [&](double vk) { return vk - n.k0 - n.rk * ik(vk); };
    const double lo = n.k0, glo = g(lo);
    const double hi = n.k0 - glo; // the cathode current only falls as the cathode rises
    s.vk = glo >= 0 ? lo : Brent(g, lo, hi, glo, g(hi));
    s.ia = AnodeAt(law, n, s.vk);
  } else {
    s.vk = n.k0;
    s.ia = AnodeAt(law, n, s.vk);
  }
  s.va = n.a0 - n.ra * s.ia;
  s.is = law.is(s.va - s.vk, n.vg - s.vk, n.vs - s.vk);
  s.ig = law.ig(s.va - s.vk, n.vg - s.vk);
  return s;
}

// The grid fed from a source of EMF e through rs, with rg to `vb` when there is one: the
// grid voltage at which the grid current the tube draws is what the network supplies.
struct GridFeed {
  double vb = 0, rs = 0;
  std::optional<double> rg;
};
double GridVoltage(const TubeLaw &law, const Net &n, const GridFeed &g, double e, State *out) {
  const double vth = g.rg ? (e * *g.rg + g.vb * g.rs) / (g.rs + *g.rg) : e;
  const double rth = g.rg ? g.rs * *g.rg / (g.rs + *g.rg) : g.rs;
  auto at = [&](double vg) {
    Net q = n;
    q.vg = vg;
    return SolveNet(law, q);
  };
  double vg = vth;
  if (law.gridCurrent() && rth > 0) {
    // The grid current only rises with the grid: below vth by the drop its current at vth
    // would make, the network supplies more than the tube takes.
    auto h = [&](double v) { return (vth - v) / rth - at(v).ig; };
    const double hi = vth, fhi = h(hi);
    if (fhi < 0) {
      const double lo = vth + rth * fhi;
      vg = Brent(h, lo, hi, h(lo), fhi);
    }
  }
  if (out) *out = at(vg);
  return vg;
}

double Parallel(double a, std::optional<double> b) { return b ? a * *b / (a + *b) : a; }

QString Ohms(double v) { return QString::number(v, 'g', 6); }

// The stage at one input voltage: the output and the tube's state (tube 1 for push-pull).
struct Sample {
  double out = 0;
  double vg = 0; // the grid to ground
  State tube;
  double vgk = 0, vgkOther = 0; // push-pull: both tubes' grids
  double iaOther = 0;
};

class Solver {
public:
  Solver(const TubeLaw &law, const Stage &st) : m_law(law), m_st(st) {}

  QString Check() const {
    const Stage &s = m_st;
    const QString kind = KindName(s.kind);
    auto positive = [](const char *name, std::optional<double> v) -> QString {
      if (v && !(*v > 0))
        return QStringLiteral("%1 must be greater than 0 (it is %2)").arg(QLatin1String(name), Ohms(*v));
      return {};
    };
    if (!std::isfinite(s.bplus) || !(s.bplus > 0))
      return QStringLiteral("B+ must be above 0 V (it is %1 V)").arg(Ohms(s.bplus));
    for (auto [name, v] : {std::pair{"Ra", s.ra}, std::pair{"Rk", s.rk}, std::pair{"Rl", s.rl},
                           std::pair{"The primary impedance", s.primary}, std::pair{"Raa", s.raa}})
      if (QString e = positive(name, v); !e.isEmpty()) return e;
    if (s.primaryDc && !(*s.primaryDc >= 0))
      return QStringLiteral("The primary's DC resistance must not be negative (it is %1)").arg(Ohms(*s.primaryDc));
    if (s.bias && !std::isfinite(*s.bias)) return QStringLiteral("The grid bias is not a number");
    if (m_law.pentode() && !s.vs) return QStringLiteral("A pentode needs the screen voltage Vs");
    if (m_law.pentode() && !(*s.vs > 0)) return QStringLiteral("Vs must be above 0 V (it is %1 V)").arg(Ohms(*s.vs));
    if (!std::isfinite(s.vinPeak) || !(s.vinPeak > 0))
      return QStringLiteral("The input level must be above 0 V (it is %1 V)").arg(Ohms(s.vinPeak));
    auto needs = [&](const char *what) { return QStringLiteral("The %1 stage needs %2").arg(kind, QLatin1String(what)); };
    switch (s.kind) {
    case StageKind::CommonCathode:
      if (!s.ra) return needs("Ra");
      if (!s.rk && !s.bias) return needs("Rk or a grid bias");
      break;
    case StageKind::CathodeFollower:
      if (!s.rk) return needs("Rk");
      break;
    case StageKind::SingleEnded:
      if (!s.primary) return needs("the primary impedance");
      if (!s.rk && !s.bias) return needs("Rk or a grid bias");
      break;
    case StageKind::PushPull:
      if (!s.raa) return needs("Raa");
      if (!s.rk && !s.bias) return needs("a bypassed Rk or a grid bias");
      if (s.rk && !s.bypassed) return needs("its shared cathode resistor bypassed");
      break;
    }
    return {};
  }

  Net DcNet() const {
    const Stage &s = m_st;
    Net n;
    n.a0 = s.bplus;
    n.vg = s.bias.value_or(0.0);
    n.vs = s.vs.value_or(0.0);
    n.rk = s.rk.value_or(0.0);
    switch (s.kind) {
    case StageKind::CommonCathode: n.ra = *s.ra; break;
    case StageKind::CathodeFollower: n.ra = 0; break;
    case StageKind::SingleEnded: n.ra = s.primaryDc.value_or(0.0); break;
    case StageKind::PushPull: n.rk *= 2; break; // both tubes' current through one resistor
    }
    return n;
  }

  // The network the signal sees: capacitors and the transformer hold the operating point.
  void SetOperatingPoint(const State &op) {
    const Stage &s = m_st;
    m_op = op;
    m_ac = DcNet();
    const double ik0 = op.ia + op.is + op.ig;
    const bool bypassed = s.bypassed || !s.rk;
    auto cathode = [&] {
      if (bypassed) {
        m_ac.k0 = op.vk;
        m_ac.rk = 0;
      }
    };
    switch (s.kind) {
    case StageKind::CommonCathode: {
      const double rac = Parallel(*s.ra, s.rl);
      m_ac.a0 = op.va + op.ia * rac;
      m_ac.ra = rac;
      cathode();
      break;
    }
    case StageKind::CathodeFollower: {
      const double rk = Parallel(*s.rk, s.rl);
      m_ac.k0 = op.vk - ik0 * rk;
      m_ac.rk = rk;
      break;
    }
    case StageKind::SingleEnded:
      m_ac.a0 = op.va + op.ia * *s.primary;
      m_ac.ra = *s.primary;
      cathode();
      break;
    case StageKind::PushPull:
      m_ac.k0 = op.vk;
      m_ac.rk = 0;
      break;
    }
  }

  // The grid's feed: through rs from the driving stage (common cathode and cathode follower).
  bool Fed() const {
    return m_st.rs > 0 && (m_st.kind == StageKind::CommonCathode || m_st.kind == StageKind::CathodeFollower);
  }
  GridFeed Feed() const { return {m_st.bias.value_or(0.0), m_st.rs, m_st.rg}; }
  // The coupling capacitor's charge: the source's EMF is bias + vin + shift.
  void SetShift(double u) { m_shift = u; }
  double Shift() const { return m_shift; }

  Sample At(double vin) const {
    Sample r;
    if (m_st.kind != StageKind::PushPull && Fed()) {
      r.vg = GridVoltage(m_law, m_ac, Feed(), Feed().vb + vin + m_shift, &r.tube);
      r.vgk = r.vg - r.tube.vk;
      r.out = m_st.kind == StageKind::CathodeFollower ? r.tube.vk : r.tube.va;
      return r;
    }
    if (m_st.kind != StageKind::PushPull) {
      Net n = m_ac;
      n.vg += vin;
      r.tube = SolveNet(m_law, n);
      r.vg = n.vg;
      r.vgk = n.vg - r.tube.vk;
      r.out = m_st.kind == StageKind::CathodeFollower ? r.tube.vk : r.tube.va;
      return r;
    }
    // Push-pull through an ideal centre-tapped primary: each half carries v, tube 1's
    // anode at B+ - v and tube 2's at B+ + v, with v = (Ia1 - Ia2) Raa / 4.
    const double bp = m_st.bplus, vk = m_ac.k0, vg1 = m_ac.vg + vin, vg2 = m_ac.vg - vin, vs = m_ac.vs - vk;
    const double q = *m_st.raa / 4;
    auto f = [&](double v) {
      return v - (m_law.ia(bp - v - vk, vg1 - vk, vs) - m_law.ia(bp + v - vk, vg2 - vk, vs)) * q;
    };
    const double v = Brent(f, -bp, bp, f(-bp), f(bp));
    r.tube.va = bp - v;
    r.tube.vk = vk;
    r.tube.ia = m_law.ia(bp - v - vk, vg1 - vk, vs);
    r.tube.is = m_law.is(bp - v - vk, vg1 - vk, vs);
    r.tube.ig = m_law.ig(bp - v - vk, vg1 - vk);
    r.iaOther = m_law.ia(bp + v - vk, vg2 - vk, vs);
    r.vg = vg1;
    r.vgk = vg1 - vk;
    r.vgkOther = vg2 - vk;
    r.out = 2 * v; // plate to plate: anode 2 less anode 1
    return r;
  }

  // The input amplitude at which the grid reaches the cathode, or the tube falls below 1 %
  // of its resting current (push-pull: the grid only; class AB cuts off by design).
  double LimitAmplitude() const {
    const double rest = m_ac.vg - m_op.vk;
    if (rest >= 0) return 0.0;
    if (m_st.kind == StageKind::PushPull) return -rest;
    auto grid = [&](double a) { return At(a).vgk; };
    auto cut = [&](double a) { return At(-a).tube.ia - 0.01 * m_op.ia; };
    return std::min(Crossing(grid, 0, -rest, +1), Crossing(cut, 0, -rest, -1));
  }

  const Net &ac() const { return m_ac; }
  const State &op() const { return m_op; }

private:
  // The first a > 0 where f changes sign, f rising (dir +1) or falling (-1) from f(0);
  // infinity when none within a large range.
  template <class F> static double Crossing(const F &f, double lo, double step, int dir) {
    double flo = f(lo);
    if (dir * flo >= 0) return lo;
    // Widening steps: a follower's grid keeps pace with its cathode for a long way.
    for (double hi = lo + step; hi < 1e5; step *= 2, hi = lo + step) {
      const double fhi = f(hi);
      if (dir * fhi >= 0) return Brent(f, lo, hi, flo, fhi);
      lo = hi;
      flo = fhi;
    }
    return std::numeric_limits<double>::infinity();
  }

  const TubeLaw &m_law;
  const Stage &m_st;
  State m_op;
  Net m_ac;
  double m_shift = 0;
};

// The partial derivatives of both currents at a point, per volt.
struct Slopes {
  double gm = 0, gp = 0, gs = 0, hm = 0, hp = 0, hs = 0;
};
Slopes SlopesAt(const TubeLaw &law, double vak, double vgk, double vsk) {
  const double d = 1e-3;
  Slopes s;
  s.gm = (law.ia(vak, vgk + d, vsk) - law.ia(vak, vgk - d, vsk)) / (2 * d);
  s.gp = (law.ia(vak + d, vgk, vsk) - law.ia(vak - d, vgk, vsk)) / (2 * d);
  s.hm = (law.is(vak, vgk + d, vsk) - law.is(vak, vgk - d, vsk)) / (2 * d);
  s.hp = (law.is(vak + d, vgk, vsk) - law.is(vak - d, vgk, vsk)) / (2 * d);
  if (law.pentode()) {
    s.gs = (law.ia(vak, vgk, vsk + d) - law.ia(vak, vgk, vsk - d)) / (2 * d);
    s.hs = (law.is(vak, vgk, vsk + d) - law.is(vak, vgk, vsk - d)) / (2 * d);
  }
  return s;
}

// The resistance looking into the anode with the cathode above ground by zk.
double AnodeResistance(const Slopes &s, double zk) {
  const double a = s.gm + s.gp + s.gs, b = s.hm + s.hp + s.hs;
  const double g = s.gp - a * zk * (s.gp + s.hp) / (1 + zk * (a + b));
  return g > 0 ? 1 / g : std::numeric_limits<double>::infinity();
}

double ParallelInf(double a, double b) {
  if (!std::isfinite(a)) return b;
  if (!std::isfinite(b)) return a;
  return a * b / (a + b);
}

// The knee of a pentode's anode curve at the operating grid and screen voltages: where the
// current reaches 90 % of its value with the anode at the screen's voltage.
std::optional<double> Knee(const TubeLaw &law, double vgk, double vsk) {
  if (!law.pentode() || !(vsk > 0)) return std::nullopt;
  const double target = 0.9 * law.ia(vsk, vgk, vsk);
  if (!(target > 0)) return std::nullopt;
  auto f = [&](double va) { return law.ia(va, vgk, vsk) - target; };
  const double f0 = f(0), f1 = f(vsk);
  if (f0 > 0 || f1 < 0) return std::nullopt;
  return Brent(f, 0.0, vsk, f0, f1);
}

QString Volts(double v) { return QString::number(v, 'f', v != 0 && std::abs(v) < 10 ? 2 : 1); }

} // namespace

Outcome Solve(const TubeLaw &law, const Stage &stage, int points) {
  Outcome out;
  Solver solver(law, stage);
  if (out.error = solver.Check(); !out.error.isEmpty()) return out;
  if (!(stage.rs >= 0) || !std::isfinite(stage.rs)) {
    out.error = QStringLiteral("The source resistance must not be negative (it is %1)").arg(Ohms(stage.rs));
    return out;
  }
  if (stage.rg && !(*stage.rg > 0)) {
    out.error = QStringLiteral("Rg must be greater than 0 (it is %1)").arg(Ohms(*stage.rg));
    return out;
  }
  Net dc = solver.DcNet();
  State op = SolveNet(law, dc);
  if (solver.Fed() && law.gridCurrent()) {
    // At rest the grid's own current through rg (or, without it, rs) biases it a little.
    const GridFeed feed = solver.Feed();
    GridFeed rest{feed.vb, feed.rg.value_or(feed.rs), std::nullopt};
    dc.vg = GridVoltage(law, dc, rest, feed.vb, &op);
  }
  const double vgk0 = dc.vg - op.vk, vak0 = op.vak(), vsk0 = dc.vs - op.vk;
  if (!(op.ia > 1e-6)) {
    out.error = QStringLiteral("No operating point: the tube is cut off (Vgk %1 V, Va %2 V)")
                    .arg(Volts(vgk0), Volts(op.va));
    return out;
  }
  if (vgk0 > 0) {
    out.error = QStringLiteral("No operating point: the grid is %1 V above the cathode at rest").arg(Volts(vgk0));
    return out;
  }
  if (const auto knee = Knee(law, vgk0, vsk0); knee && vak0 < *knee) {
    out.error = QStringLiteral("B+ %1 V is below the knee: the anode rests %2 V above the cathode, the knee is at %3 V")
                    .arg(Volts(stage.bplus), Volts(vak0), Volts(*knee));
    return out;
  }
  if (const auto why = law.outside(vak0, vgk0)) {
    out.error = *why;
    return out;
  }
  solver.SetOperatingPoint(op);
  // With the capacitor, the source at rest passes no current: EMF = the grid's rest voltage.
  if (solver.Fed() && stage.rg) solver.SetShift(dc.vg - stage.bias.value_or(0.0));

  Figures f;
  f.va = op.va;
  f.vk = op.vk;
  f.vg = dc.vg;
  f.vgk = vgk0;
  f.iaMa = op.ia * 1000;
  f.isMa = op.is * 1000;
  f.paW = vak0 * op.ia;

  // Small signal: the large-signal equations a millivolt either side.
  const double d = 1e-3;
  const Sample up = solver.At(d), down = solver.At(-d);
  f.gainSmall = std::abs(up.out - down.out) / (2 * d);
  f.invert = up.out < down.out;

  const Slopes sl = SlopesAt(law, vak0, vgk0, vsk0);
  const bool bypassed = stage.bypassed || !stage.rk;
  const double zk = bypassed ? 0.0 : *stage.rk;
  switch (stage.kind) {
  case StageKind::CommonCathode: f.zout = ParallelInf(*stage.ra, AnodeResistance(sl, zk)); break;
  case StageKind::SingleEnded: f.zout = AnodeResistance(sl, zk); break;
  case StageKind::PushPull: f.zout = 2 * AnodeResistance(sl, 0); break;
  case StageKind::CathodeFollower: {
    const double g = sl.gm + sl.gp + sl.gs + sl.hm + sl.hp + sl.hs;
    f.zout = ParallelInf(*stage.rk, g > 0 ? 1 / g : std::numeric_limits<double>::infinity());
    break;
  }
  }

  // One period of the sine at the grid, and the output's Fourier series.
  points = std::max(points, 16);
  const double a = stage.vinPeak;
  if (solver.Fed() && stage.rg && law.gridCurrent()) {
    // The coupling capacitor charges until it passes no current over a period: the grid
    // current of the positive peaks shifts the source's EMF down (grid-leak bias).
    auto mean = [&](double u) {
      solver.SetShift(u);
      double sum = 0;
      for (int n = 0; n < points; ++n) {
        const double e = stage.bias.value_or(0.0) + a * std::sin(2 * std::numbers::pi * n / points) + u;
        sum += (e - solver.At(a * std::sin(2 * std::numbers::pi * n / points)).vg) / stage.rs;
      }
      return sum / points;
    };
    const double u0 = solver.Shift();
    const double f0 = mean(u0);
    if (f0 > 0) {
      double lo = u0 - a, flo = mean(lo);
      for (int i = 0; flo > 0 && i < 40; ++i) flo = mean(lo -= a);
      solver.SetShift(Brent(mean, lo, u0, flo, f0));
    } else {
      solver.SetShift(u0);
    }
  }
  const Sample rest = solver.At(0);
  std::vector<double> v(size_t(points), 0.0);
  f.vgkMax = -std::numeric_limits<double>::infinity();
  f.drawing.swingVa.reserve(size_t(points) + 1);
  f.drawing.swingIaMa.reserve(size_t(points) + 1);
  for (int n = 0; n < points; ++n) {
    const double vin = a * std::sin(2 * std::numbers::pi * n / points);
    const Sample s = solver.At(vin);
    v[size_t(n)] = s.out - rest.out;
    f.igPeakMa = std::max(f.igPeakMa, s.tube.ig * 1000);
    f.gridShift += (s.vg - dc.vg) / points;
    f.vgkMax = std::max({f.vgkMax, s.vgk, stage.kind == StageKind::PushPull ? s.vgkOther : s.vgk});
    f.drawing.swingVa.push_back(s.tube.vak());
    f.drawing.swingIaMa.push_back(s.tube.ia * 1000);
    if (const auto why = law.outside(s.tube.vak(), s.vgk)) {
      out.error = *why;
      return out;
    }
  }
  f.drawing.swingVa.push_back(f.drawing.swingVa.front());
  f.drawing.swingIaMa.push_back(f.drawing.swingIaMa.front());
  f.gridPositive = f.vgkMax > 0;
  std::array<double, 11> h{};
  for (int k = 1; k <= 10; ++k) {
    double re = 0, im = 0;
    for (int n = 0; n < points; ++n) {
      const double ph = 2 * std::numbers::pi * double(k) * n / points;
      re += v[size_t(n)] * std::cos(ph);
      im += v[size_t(n)] * std::sin(ph);
    }
    h[size_t(k)] = 2 * std::hypot(re, im) / points;
  }
  f.voutPeak = h[1];
  f.gain = h[1] / a;
  double sum = 0;
  for (int k = 2; k <= 10; ++k) {
    const double r = h[1] > 0 ? h[size_t(k)] / h[1] : 0.0;
    if (k <= 5) f.hd[size_t(k - 2)] = r;
    sum += r * r;
  }
  f.thd = std::sqrt(sum);
  if (stage.kind == StageKind::SingleEnded) f.poutW = h[1] * h[1] / (2 * *stage.primary);
  if (stage.kind == StageKind::PushPull) f.poutW = h[1] * h[1] / (2 * *stage.raa);

  // Headroom: the input at which the grid reaches the cathode or the tube cuts off.
  f.vinMax = solver.LimitAmplitude();
  if (std::isfinite(f.vinMax) && f.vinMax > 0)
    f.swingMax = std::abs(solver.At(f.vinMax).out - solver.At(-f.vinMax).out) / 2;
  f.clipping = std::isfinite(f.vinMax) && f.voutPeak > f.swingMax * (1 + 1e-9);

  Drawing &dr = f.drawing;
  dr.vak0 = vak0;
  dr.iaMa0 = f.iaMa;
  dr.dcOhm = dc.ra + dc.rk;
  const Net &ac = solver.ac();
  dr.acOhm = stage.kind == StageKind::PushPull ? *stage.raa / 4 : ac.ra + ac.rk;
  out.figures = f;
  return out;
}

QString OhmText(double ohm) {
  if (!std::isfinite(ohm)) return QStringLiteral("inf");
  const double a = std::abs(ohm);
  if (a >= 999.5e3) return QString::number(ohm / 1e6, 'g', 3) + QStringLiteral(" M");
  if (a >= 999.5) return QString::number(ohm / 1e3, 'g', 3) + QStringLiteral(" k");
  return QString::number(ohm, 'g', 3);
}

QString KindName(StageKind k) {
  switch (k) {
  case StageKind::CommonCathode: return QStringLiteral("common-cathode");
  case StageKind::CathodeFollower: return QStringLiteral("cathode-follower");
  case StageKind::SingleEnded: return QStringLiteral("single-ended");
  case StageKind::PushPull: return QStringLiteral("push-pull");
  }
  return {};
}

std::optional<StageKind> KindFromName(const QString &name) {
  for (StageKind k : {StageKind::CommonCathode, StageKind::CathodeFollower, StageKind::SingleEnded, StageKind::PushPull})
    if (KindName(k) == name) return k;
  return std::nullopt;
}

} // namespace design
