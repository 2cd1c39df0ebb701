// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ModelFit.h"

#include "link/CommandStrings.h"

#include <Eigen/Core>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace model {
namespace {

// Below this a current is taken as none: the instrument's smallest step is well above it.
constexpr double kNoCurrentMa = 0.001;
// A point within this fraction of the compliance limit was held by it.
constexpr double kLimitedFraction = 0.98;
// The logarithms of the parameters stay within e^-25 .. e^25, so no step of the solver can
// overflow the equations.
constexpr double kLogBound = 25.0;

// The instrument's set-side conversions, the inverse of the counts' (see CommandStrings):
// anode and screen through the 470k/6.8k divider on the 10-bit, 5 V scale, the grid 1023
// counts for -50 V. Its DACs take 0..1023.
constexpr double kHvCountsPerVolt = 6800.0 / 476800.0 * 1024.0 / 5.0;
constexpr double kGridCountsPerVolt = 1023.0 / 50.0;
constexpr int kDacMax = 1023, kHeaterFull = 1024;
// The drops the voltage correction reckons with: the sense resistor, and the output stage.
constexpr double kSenseOhms = 17.8, kOutputDropVolts = 0.6;
// 1/V: the range of the grid current's onset sharpness CG.
constexpr double kGridOnsetMin = 0.5, kGridOnsetMax = 30.0;
// KVB2 and VCT are fitted as they are; this keeps a wild step of the solver finite.
constexpr double kLinearBound = 1e6;

double ModelIaOf(Kind kind, const KorenParams &p, double va, double vs, double vg) {
  switch (kind) {
  case Kind::Triode: return TriodeIa(p, va, vg);
  case Kind::CohenHelieTriode: return CohenHelieIa(p, va, vg);
  case Kind::Pentode: return PentodeIa(p, va, vs, vg);
  case Kind::GridTriode: return GridTriodeIa(p, va, vg);
  }
  return 0.0;
}

// The solver's unknowns: logarithms of the positive parameters, KVB2 and VCT as they are.
KorenParams FromFitVector(Kind kind, const Eigen::VectorXd &x) {
  auto e = [&x](int i) { return std::exp(std::clamp(x[i], -kLogBound, kLogBound)); };
  KorenParams p;
  p.MU = e(0);
  p.EX = e(1);
  p.KG1 = e(2);
  p.KP = e(3);
  p.KVB = e(4);
  if (kind == Kind::Pentode) p.KG2 = e(5);
  if (kind == Kind::CohenHelieTriode) {
    p.KVB2 = std::clamp(x[5], -kLinearBound, kLinearBound);
    p.VCT = std::clamp(x[6], -kLinearBound, kLinearBound);
  }
  if (kind == Kind::GridTriode) {
    p.KD = e(5);
    // The +Vg modes start at 2 V, so the onset's sharpness is barely seen: held to what
    // cathodes show (a width of a few tens of millivolts to two volts).
    p.CG = std::clamp(e(6), kGridOnsetMin, kGridOnsetMax);
    p.XI = e(7);
  }
  return p;
}

Eigen::VectorXd ToFitVector(Kind kind, const KorenParams &p) {
  Eigen::VectorXd x(ParamCount(kind));
  const double positive[] = {p.MU, p.EX, p.KG1, p.KP, p.KVB, p.KG2};
  for (int i = 0; i < 5; ++i) x[i] = std::log(positive[i]);
  if (kind == Kind::Pentode) x[5] = std::log(p.KG2);
  if (kind == Kind::CohenHelieTriode) {
    x[5] = p.KVB2;
    x[6] = p.VCT;
  }
  if (kind == Kind::GridTriode) {
    x[5] = std::log(p.KD);
    x[6] = std::log(p.CG);
    x[7] = std::log(p.XI);
  }
  return x;
}

struct Residuals {
  using Scalar = double;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
  using InputType = Eigen::VectorXd;
  using ValueType = Eigen::VectorXd;
  using JacobianType = Eigen::MatrixXd;

  Kind kind;
  std::span<const ModelPoint> points;

  int inputs() const { return ParamCount(kind); }
  int values() const { return static_cast<int>(points.size()) * (kind == Kind::Pentode ? 2 : 1); }

  int operator()(const Eigen::VectorXd &x, Eigen::VectorXd &f) const {
    const KorenParams p = FromFitVector(kind, x);
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
      const ModelPoint &pt = points[i];
      f[Eigen::Index(i)] = ModelIaOf(kind, p, pt.va, pt.vs, pt.vg) - pt.ia;
      if (kind == Kind::Pentode) f[Eigen::Index(n + i)] = PentodeIs(p, pt.vs, pt.vg) - pt.is;
    }
    for (Eigen::Index i = 0; i < f.size(); ++i)
      if (!std::isfinite(f[i])) f[i] = 1e6; // a wild step is simply a bad one
    return 0;
  }
};

// KG1 (and KG2) only scale the currents: from a published start, put them where the
// measured currents are before the solver begins, so a tube far from the start's size
// starts near its own.
void ScaleStart(Kind kind, std::span<const ModelPoint> points, KorenParams &p) {
  double fy = 0, ff = 0, gy = 0, gg = 0;
  for (const ModelPoint &pt : points) {
    const double f = ModelIaOf(kind, p, pt.va, pt.vs, pt.vg);
    fy += f * pt.ia;
    ff += f * f;
    if (kind == Kind::Pentode) {
      const double g = PentodeIs(p, pt.vs, pt.vg);
      gy += g * pt.is;
      gg += g * g;
    }
  }
  if (fy > 0 && ff > 0) p.KG1 *= ff / fy;
  if (gy > 0 && gg > 0) p.KG2 *= gg / gy;
}

// The best of the solver's runs from each start: the parameters and the sum of squares.
struct Solved {
  KorenParams params;
  double norm = 0;
  const char *start = "";
};

std::optional<Solved> Solve(Kind kind, std::span<const ModelPoint> points, std::span<const NamedParams> starts,
                            bool scaleStarts) {
  Residuals res{kind, points};
  Eigen::NumericalDiff<Residuals> diff(res);
  std::optional<Solved> best;
  Eigen::VectorXd f(res.values());
  for (const NamedParams &start : starts) {
    KorenParams p0 = start.params;
    if (scaleStarts) ScaleStart(kind, points, p0);
    Eigen::VectorXd x = ToFitVector(kind, p0);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<Residuals>, double> lm(diff);
    lm.parameters.maxfev = 400 * (x.size() + 1);
    lm.minimize(x);
    res(x, f);
    const double norm = f.squaredNorm();
    if (!std::isfinite(norm) || (best && norm >= best->norm)) continue;
    best = Solved{FromFitVector(kind, x), norm, start.name};
  }
  return best;
}

QString TypeMessage(Kind kind, const QString &typeText) {
  return IsTriode(kind)
             ? QStringLiteral("A %1 triode model cannot be fitted to \"%2\": it needs anode or "
                              "transfer curves (I (Vg , Va), I (Vg , Va=Vs), I (Va , Vg) or "
                              "I (Va=Vs , Vg)).")
                   .arg(kind == Kind::Triode ? QStringLiteral("Koren") : QStringLiteral("Cohen-Helie"), typeText)
             : QStringLiteral("A Koren pentode model cannot be fitted to \"%1\": it needs anode or "
                              "screen curves with a set screen voltage (I (Va , Vg), I (Va , Vs) "
                              "or I (Vs , Vg)).")
                   .arg(typeText);
}

} // namespace

bool TypeSuits(Kind kind, int intMeasType) {
  if (kind == Kind::GridTriode && IsPositiveGridType(intMeasType)) return true;
  if (IsTriode(kind)) return intMeasType == 0 || intMeasType == 1 || intMeasType == 2 || intMeasType == 4;
  return intMeasType == 2 || intMeasType == 3 || intMeasType == 5;
}

double ComplianceMa(int listIndex) {
  // "200 mA" down to "25 mA" in steps of 25, then "off !"
  return listIndex >= 0 && listIndex < 8 ? 200.0 - 25.0 * listIndex : 0.0;
}

AppliedVoltages Applied(const MatrixRow &row, const SetpointConversion &c) {
  const double ia = row[1], is = row[2];
  auto supply = [&c](double setpoint, double cal, double ma) {
    const int count = std::clamp<int>(AnodeCount(setpoint, c.vsup, cal), 0, kDacMax);
    const double output = std::max(0.0, count / (kHvCountsPerVolt * cal) - c.vsup);
    const double drop = (std::isfinite(ma) ? ma : 0.0) / 1000.0 * kSenseOhms + c.cal7 * kOutputDropVolts;
    return std::max(0.0, output - drop);
  };
  AppliedVoltages v;
  v.va = c.measuredVoltages ? row[6] : supply(row[6], c.cal1, ia);
  v.vs = c.measuredVoltages ? row[5] : supply(row[5], c.cal2, is);
  v.vg = -std::clamp<int>(GridCount(row[4], c.cal6), 0, kDacMax) / (kGridCountsPerVolt * c.cal6);
  const int heater = std::clamp<int>(HeaterCount(row[3], c.vref), 0, kHeaterFull);
  v.vf = c.vref * std::sqrt(heater / double(kHeaterFull)); // chopped: the RMS value heats
  return v;
}

PointSet GatherPoints(const MeasMatrix &m, bool blnComplianceError, double complianceMa,
                      const SetpointConversion *conversion) {
  PointSet s;
  const bool dropLimited = blnComplianceError && complianceMa > 0;
  for (int r = kCurrentBlock; r < kCurrentBlock + kBlockRows && r < int(m.size()); ++r) {
    const int curve = CurveNumber(m, r);
    if (curve < 1) break;
    const MatrixRow &row = m[size_t(r)];
    ++s.measured;
    ModelPoint p{row[6], row[5], row[4], row[1], row[2], curve};
    if (conversion) {
      const AppliedVoltages a = Applied(row, *conversion);
      p.va = a.va;
      p.vs = a.vs;
      p.vg = a.vg;
    }
    if (dropLimited && (p.ia >= kLimitedFraction * complianceMa || p.is >= kLimitedFraction * complianceMa)) {
      ++s.limited;
      continue;
    }
    if (!std::isfinite(p.va) || !std::isfinite(p.vs) || !std::isfinite(p.vg) || !std::isfinite(p.ia) ||
        !std::isfinite(p.is))
      continue;
    s.points.push_back(p);
  }
  return s;
}

std::optional<TubeModel> FitPoints(Kind kind, std::span<const ModelPoint> points,
                                   std::span<const NamedParams> starts) {
  if (points.empty()) return std::nullopt;
  std::optional<Solved> best;
  if (kind == Kind::CohenHelieTriode) {
    // Koren's triode is the Cohen-Helie triode with KVB2 = VCT = 0: its fit is a start that
    // already fits, and the solver only ever improves on its start.
    const auto koren = Solve(Kind::Triode, points, starts, true);
    if (!koren) return std::nullopt;
    const NamedParams fromKoren{koren->start, koren->params};
    best = Solve(kind, points, std::span(&fromKoren, 1), false);
  } else {
    best = Solve(kind, points, starts, true);
  }
  if (!best) return std::nullopt;
  TubeModel t;
  t.kind = kind;
  t.params = best->params;
  t.rmsMa = std::sqrt(best->norm / double(points.size() * (kind == Kind::Pentode ? 2 : 1)));
  t.start = best->start;
  double maxMa = 0;
  for (const ModelPoint &pt : points) maxMa = std::max({maxMa, pt.ia, kind == Kind::Pentode ? pt.is : 0.0});
  t.maxMa = maxMa;
  t.rmsPercent = maxMa > 0 ? 100.0 * t.rmsMa / maxMa : 0.0;
  t.pointsUsed = int(points.size());
  return t;
}

FitOutcome FitModel(const MeasMatrix &m, const FitRequest &req) {
  FitOutcome out;
  if (req.kind == Kind::GridTriode) {
    out.error = QStringLiteral("The triode with grid current is fitted from two families: a negative-grid "
                               "family and a +Vg family.");
    return out;
  }
  if (!TypeSuits(req.kind, req.intMeasType)) {
    out.error = TypeMessage(req.kind, req.typeText);
    return out;
  }
  const PointSet s = GatherPoints(m, req.blnComplianceError, req.complianceMa,
                                  req.conversion ? &*req.conversion : nullptr);
  if (s.measured == 0) {
    out.error = QStringLiteral("There is no measurement to fit: measure a family of curves first.");
    return out;
  }
  int conducting = 0;
  std::set<int> curves;
  for (const ModelPoint &p : s.points)
    if (p.ia > kNoCurrentMa) {
      ++conducting;
      curves.insert(p.curve);
    }
  if (conducting == 0) {
    out.error = s.limited > 0
                    ? QStringLiteral("Every measured point was limited by the compliance: there is "
                                     "nothing left to fit. Measure again with a higher limit.")
                    : QStringLiteral("The tube passed no anode current in this measurement: there "
                                     "is nothing to fit.");
    return out;
  }
  const int needed = 2 * ParamCount(req.kind);
  if (conducting < needed || curves.size() < 2) {
    out.error = QStringLiteral("Too few points with current to fit a model: it needs at least %1 "
                               "on at least 2 curves, the measurement has %2 on %3.")
                    .arg(needed)
                    .arg(conducting)
                    .arg(curves.size());
    if (s.limited > 0)
      out.error += QStringLiteral(" %1 points limited by the compliance were left out.").arg(s.limited);
    return out;
  }
  out.model = FitPoints(req.kind, s.points, PublishedStarts(req.kind));
  if (!out.model || !std::isfinite(out.model->rmsMa)) {
    out.model.reset();
    out.error = QStringLiteral("The fit did not converge on this measurement.");
    return out;
  }
  out.model->pointsMeasured = s.measured;
  out.model->pointsLimited = s.limited;
  out.model->intMeasType = req.intMeasType;
  return out;
}

namespace {

// The anode current of both families and the grid current of the +Vg one, in mA. Some
// parameters may be held at their values in `base` (all in the solver's form).
struct GridResiduals {
  using Scalar = double;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
  using InputType = Eigen::VectorXd;
  using ValueType = Eigen::VectorXd;
  using JacobianType = Eigen::MatrixXd;

  std::span<const ModelPoint> negative, positive;
  Eigen::VectorXd base;
  std::vector<int> free;

  int inputs() const { return int(free.size()); }
  int values() const { return int(negative.size() + 2 * positive.size()); }
  Eigen::VectorXd Full(const Eigen::VectorXd &x) const {
    Eigen::VectorXd v = base;
    for (size_t i = 0; i < free.size(); ++i) v[free[i]] = x[Eigen::Index(i)];
    return v;
  }
  int operator()(const Eigen::VectorXd &x, Eigen::VectorXd &f) const {
    const KorenParams p = FromFitVector(Kind::GridTriode, Full(x));
    Eigen::Index i = 0;
    for (const ModelPoint &pt : negative) f[i++] = GridTriodeIa(p, pt.va, pt.vg) - pt.ia;
    for (const ModelPoint &pt : positive) {
      f[i++] = GridTriodeIa(p, pt.va, pt.vg) - pt.ia;
      f[i++] = GridTriodeIg(p, pt.va, pt.vg) - pt.is;
    }
    for (Eigen::Index k = 0; k < f.size(); ++k)
      if (!std::isfinite(f[k])) f[k] = 1e6;
    return 0;
  }
};

// One run of the solver over the free parameters from `start`: the result and its sum of squares.
std::pair<Eigen::VectorXd, double> SolveGrid(GridResiduals res, const Eigen::VectorXd &start) {
  res.base = start;
  Eigen::VectorXd x(res.inputs());
  for (size_t i = 0; i < res.free.size(); ++i) x[Eigen::Index(i)] = start[res.free[i]];
  Eigen::NumericalDiff<GridResiduals> diff(res);
  Eigen::LevenbergMarquardt<Eigen::NumericalDiff<GridResiduals>, double> lm(diff);
  lm.parameters.maxfev = 300 * (int(x.size()) + 1);
  lm.minimize(x);
  Eigen::VectorXd f(res.values());
  res(x, f);
  const double norm = f.squaredNorm();
  return {res.Full(x), std::isfinite(norm) ? norm : std::numeric_limits<double>::infinity()};
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The heater voltage a family was measured at (its points' median).
double HeaterOf(const MeasMatrix &m) {
  std::vector<double> v;
  for (int r = kCurrentBlock; r < kCurrentBlock + kBlockRows && r < int(m.size()) && CurveNumber(m, r) > 0; ++r)
    v.push_back(m[size_t(r)][3]);
  return Median(std::move(v));
}

} // namespace

std::optional<TubeModel> FitGridPoints(std::span<const ModelPoint> negative, std::span<const ModelPoint> positive) {
  if (negative.empty() || positive.empty()) return std::nullopt;
  // Koren's triode is this model's cathode current below the grid's onset: its fit of the
  // negative-grid family starts the rest.
  const auto koren = FitPoints(Kind::Triode, negative, PublishedStarts(Kind::Triode));
  if (!koren) return std::nullopt;
  KorenParams p0 = koren->params;
  GridResiduals res{negative, positive, {}, {5, 6, 7}};
  // First the division alone, from a few shapes of it; then everything together.
  std::pair<Eigen::VectorXd, double> best{{}, std::numeric_limits<double>::infinity()};
  for (double kd : {0.1, 1.0, 10.0})
    for (double cg : {4.0, 12.0})
      for (double xi : {0.6, 1.2}) {
        p0.KD = kd;
        p0.CG = cg;
        p0.XI = xi;
        auto r = SolveGrid(res, ToFitVector(Kind::GridTriode, p0));
        if (r.second < best.second) best = std::move(r);
      }
  if (!std::isfinite(best.second)) return std::nullopt;
  res.free = {0, 1, 2, 3, 4, 5, 6, 7};
  if (auto r = SolveGrid(res, best.first); r.second < best.second) best = std::move(r);

  TubeModel t;
  t.kind = Kind::GridTriode;
  t.params = FromFitVector(Kind::GridTriode, best.first);
  t.start = koren->start;
  double sa = 0, sg = 0, top = 0;
  for (const ModelPoint &pt : negative) {
    sa += std::pow(GridTriodeIa(t.params, pt.va, pt.vg) - pt.ia, 2);
    top = std::max(top, pt.ia);
  }
  for (const ModelPoint &pt : positive) {
    sa += std::pow(GridTriodeIa(t.params, pt.va, pt.vg) - pt.ia, 2);
    sg += std::pow(GridTriodeIg(t.params, pt.va, pt.vg) - pt.is, 2);
    top = std::max({top, pt.ia, pt.is});
  }
  t.rmsMa = std::sqrt(sa / double(negative.size() + positive.size()));
  t.rmsIgMa = std::sqrt(sg / double(positive.size()));
  t.maxMa = top;
  t.rmsPercent = top > 0 ? 100.0 * t.rmsMa / top : 0.0;
  t.rmsIgPercent = top > 0 ? 100.0 * t.rmsIgMa / top : 0.0;
  t.pointsUsed = int(negative.size() + positive.size());
  t.pointsPositive = int(positive.size());
  return t;
}

int16_t GuessFamilyType(const MeasMatrix &m) {
  double gLo = INFINITY, gHi = -INFINITY, sLo = INFINITY, sHi = -INFINITY;
  bool sweptScreen = false;
  for (int r = kCurrentBlock; r < kCurrentBlock + kBlockRows && r < int(m.size()) && CurveNumber(m, r) > 0; ++r) {
    const MatrixRow &row = m[size_t(r)];
    gLo = std::min(gLo, row[4]);
    gHi = std::max(gHi, row[4]);
    sLo = std::min(sLo, row[5]);
    sHi = std::max(sHi, row[5]);
    if (r > kCurrentBlock && CurveNumber(m, r - 1) == CurveNumber(m, r) && row[5] != m[size_t(r - 1)][5])
      sweptScreen = true;
  }
  if (!(gHi - gLo < 1e-9) || !(sHi - sLo > 1e-9)) return 0;
  return sweptScreen ? 6 : 7;
}

FitOutcome FitGridModel(const MeasMatrix &negative, const MeasMatrix &positive, const GridFitRequest &req) {
  FitOutcome out;
  const FitRequest &n = req.negative, &p = req.positive;
  if (!TypeSuits(Kind::Triode, n.intMeasType)) {
    out.error = QStringLiteral("The negative-grid family is \"%1\": the triode with grid current needs anode or "
                               "transfer curves (I (Vg , Va), I (Vg , Va=Vs), I (Va , Vg) or I (Va=Vs , Vg)) "
                               "beside the +Vg family.")
                    .arg(n.typeText);
    return out;
  }
  if (!IsPositiveGridType(p.intMeasType)) {
    out.error = QStringLiteral("The second family is \"%1\", not a +Vg family: the triode with grid current "
                               "needs I (Vs , Va) or I (Va , Vs) in the +Vg mode beside the negative-grid family.")
                    .arg(p.typeText);
    return out;
  }
  const PointSet ns = GatherPoints(negative, n.blnComplianceError, n.complianceMa, n.conversion ? &*n.conversion : nullptr);
  PointSet ps = GatherPoints(positive, p.blnComplianceError, p.complianceMa, p.conversion ? &*p.conversion : nullptr);
  if (ns.measured == 0 || ps.measured == 0) {
    out.error = ns.measured == 0 ? QStringLiteral("The negative-grid family has no measured points.")
                                 : QStringLiteral("The +Vg family has no measured points.");
    return out;
  }
  const double hn = HeaterOf(negative), hp = HeaterOf(positive);
  if (std::abs(hn - hp) > std::max(0.1, 0.02 * std::max(hn, hp))) {
    out.error = QStringLiteral("The two families were measured at different heater voltages (%1 V and %2 V): "
                               "a model needs both at the same heater voltage.")
                    .arg(hn)
                    .arg(hp);
    return out;
  }
  // In the +Vg mode the screen supply drives the grid: its voltage is the grid's.
  int withGridCurrent = 0;
  for (ModelPoint &pt : ps.points) {
    pt.vg = pt.vs;
    withGridCurrent += pt.is > kNoCurrentMa;
  }
  if (withGridCurrent == 0) {
    out.error = QStringLiteral("The +Vg family shows no grid current at all: measure it in the +Vg mode, with "
                               "the grid on the screen supply.");
    return out;
  }
  std::set<int> curves;
  int conducting = 0;
  for (const ModelPoint &pt : ns.points)
    if (pt.ia > kNoCurrentMa) {
      ++conducting;
      curves.insert(pt.curve);
    }
  if (conducting < 2 * ParamCount(Kind::Triode) || curves.size() < 2 || withGridCurrent < 6) {
    out.error = QStringLiteral("Too few points with current to fit a model: it needs at least 10 with anode "
                               "current on 2 curves of the negative-grid family (it has %1 on %2) and 6 with "
                               "grid current in the +Vg family (it has %3).")
                    .arg(conducting)
                    .arg(curves.size())
                    .arg(withGridCurrent);
    return out;
  }
  out.model = FitGridPoints(ns.points, ps.points);
  if (!out.model || !std::isfinite(out.model->rmsMa) || !std::isfinite(out.model->rmsIgMa)) {
    out.model.reset();
    out.error = QStringLiteral("The fit did not converge on these families.");
    return out;
  }
  out.model->pointsMeasured = ns.measured + ps.measured;
  out.model->pointsLimited = ns.limited + ps.limited;
  out.model->intMeasType = n.intMeasType;
  return out;
}

double ModelIa(const TubeModel &model, double va, double vs, double vg) {
  return ModelIaOf(model.kind, model.params, va, vs, vg);
}

double ModelIs(const TubeModel &model, double vs, double vg) {
  return model.kind == Kind::Pentode ? PentodeIs(model.params, vs, vg) : 0.0;
}

double ModelIg(const TubeModel &model, double va, double vg) {
  return model.kind == Kind::GridTriode ? GridTriodeIg(model.params, va, vg) : 0.0;
}

std::vector<ModelCurve> ModelCurves(const TubeModel &model, const MeasMatrix &m, int16_t intMeasType,
                                    int16_t intSweepCol, int pointsPerCurve,
                                    const SetpointConversion *conversion) {
  std::vector<ModelCurve> out;
  if (intSweepCol < 3 || intSweepCol > 6 || pointsPerCurve < 2) return out;
  const size_t xc = size_t(intSweepCol);
  int r = kCurrentBlock, k = 0;
  const int end = std::min<int>(kCurrentBlock + kBlockRows, int(m.size()));
  while (r < end) {
    const int number = CurveNumber(m, r);
    if (number < 1) break;
    int last = r;
    while (last + 1 < end && CurveNumber(m, last + 1) == number) ++last;
    ModelCurve c;
    c.k = ++k;
    double lo = m[size_t(r)][xc], hi = lo;
    for (int i = r; i <= last; ++i) {
      lo = std::min(lo, m[size_t(i)][xc]);
      hi = std::max(hi, m[size_t(i)][xc]);
    }
    // The applied voltages of the curve's points in the order of their x.
    std::vector<std::pair<double, AppliedVoltages>> applied;
    if (conversion) {
      for (int i = r; i <= last; ++i) applied.emplace_back(m[size_t(i)][xc], Applied(m[size_t(i)], *conversion));
      std::stable_sort(applied.begin(), applied.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    MatrixRow row = m[size_t(r)];
    for (int j = 0; j < pointsPerCurve; ++j) {
      const double x = lo + (hi - lo) * j / (pointsPerCurve - 1);
      double va, vs, vg;
      if (conversion) {
        auto hiIt = std::upper_bound(applied.begin(), applied.end(), x,
                                     [](double v, const auto &a) { return v < a.first; });
        if (hiIt == applied.end()) --hiIt;
        const auto loIt = hiIt == applied.begin() ? hiIt : std::prev(hiIt);
        const double span = hiIt->first - loIt->first;
        const double t = span > 0 ? std::clamp((x - loIt->first) / span, 0.0, 1.0) : 1.0;
        auto mix = [t](double a, double b) { return a + t * (b - a); };
        va = mix(loIt->second.va, hiIt->second.va);
        vs = mix(loIt->second.vs, hiIt->second.vs);
        vg = mix(loIt->second.vg, hiIt->second.vg);
      } else {
        row[xc] = x;
        if (intMeasType == 4) row[5] = row[6] = x; // anode and screen swept together
        va = row[6];
        vs = row[5];
        vg = row[4];
      }
      c.x.push_back(x);
      if (model.kind == Kind::GridTriode && IsPositiveGridType(intMeasType)) {
        // The screen supply drives the grid: the screen current is the grid current.
        c.ia.push_back(GridTriodeIa(model.params, va, vs));
        c.is.push_back(GridTriodeIg(model.params, va, vs));
        continue;
      }
      c.ia.push_back(ModelIa(model, va, vs, vg));
      c.is.push_back(ModelIs(model, vs, vg));
    }
    out.push_back(std::move(c));
    r = last + 1;
  }
  return out;
}

} // namespace model
