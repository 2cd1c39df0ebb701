#include "model/ModelFit.h"

#include <Eigen/Core>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include <algorithm>
#include <cmath>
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

  static KorenParams params(const Eigen::VectorXd &x) {
    std::array<double, 6> v{};
    for (int i = 0; i < x.size(); ++i) v[size_t(i)] = std::exp(std::clamp(x[i], -kLogBound, kLogBound));
    return FromArray(v);
  }

  int operator()(const Eigen::VectorXd &x, Eigen::VectorXd &f) const {
    const KorenParams p = params(x);
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
      const ModelPoint &pt = points[i];
      if (kind == Kind::Triode) {
        f[Eigen::Index(i)] = TriodeIa(p, pt.va, pt.vg) - pt.ia;
      } else {
        f[Eigen::Index(i)] = PentodeIa(p, pt.va, pt.vs, pt.vg) - pt.ia;
        f[Eigen::Index(n + i)] = PentodeIs(p, pt.vs, pt.vg) - pt.is;
      }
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
    const double f = kind == Kind::Triode ? TriodeIa(p, pt.va, pt.vg) : PentodeIa(p, pt.va, pt.vs, pt.vg);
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

QString TypeMessage(Kind kind, const QString &typeText) {
  return kind == Kind::Triode
             ? QStringLiteral("A Koren triode model cannot be fitted to \"%1\": it needs anode or "
                              "transfer curves (I (Vg , Va), I (Vg , Va=Vs), I (Va , Vg) or "
                              "I (Va=Vs , Vg)).")
                   .arg(typeText)
             : QStringLiteral("A Koren pentode model cannot be fitted to \"%1\": it needs anode or "
                              "screen curves with a set screen voltage (I (Va , Vg), I (Va , Vs) "
                              "or I (Vs , Vg)).")
                   .arg(typeText);
}

} // namespace

bool TypeSuits(Kind kind, int intMeasType) {
  if (kind == Kind::Triode) return intMeasType == 0 || intMeasType == 1 || intMeasType == 2 || intMeasType == 4;
  return intMeasType == 2 || intMeasType == 3 || intMeasType == 5;
}

PointSet GatherPoints(const MeasMatrix &m, bool blnComplianceError, double complianceMa) {
  PointSet s;
  const bool dropLimited = blnComplianceError && complianceMa > 0;
  for (int r = kCurrentBlock; r < kCurrentBlock + kBlockRows && r < int(m.size()); ++r) {
    const int curve = CurveNumber(m, r);
    if (curve < 1) break;
    const MatrixRow &row = m[size_t(r)];
    ++s.measured;
    ModelPoint p{row[6], row[5], row[4], row[1], row[2], curve};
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
  Residuals res{kind, points};
  Eigen::NumericalDiff<Residuals> diff(res);
  std::optional<TubeModel> best;
  double bestNorm = 0;
  Eigen::VectorXd f(res.values());
  for (const NamedParams &start : starts) {
    KorenParams p0 = start.params;
    ScaleStart(kind, points, p0);
    const auto a = ToArray(p0);
    Eigen::VectorXd x(res.inputs());
    for (int i = 0; i < x.size(); ++i) x[i] = std::log(a[size_t(i)]);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<Residuals>, double> lm(diff);
    lm.parameters.maxfev = 400 * (x.size() + 1);
    lm.minimize(x);
    res(x, f);
    const double norm = f.squaredNorm();
    if (!std::isfinite(norm) || (best && norm >= bestNorm)) continue;
    TubeModel t;
    t.kind = kind;
    t.params = Residuals::params(x);
    if (kind == Kind::Triode) t.params.KG2 = 0;
    t.rmsMa = std::sqrt(norm / double(f.size()));
    t.start = start.name;
    best = t;
    bestNorm = norm;
  }
  if (!best) return std::nullopt;
  double maxMa = 0;
  for (const ModelPoint &pt : points) maxMa = std::max({maxMa, pt.ia, kind == Kind::Pentode ? pt.is : 0.0});
  best->maxMa = maxMa;
  best->rmsPercent = maxMa > 0 ? 100.0 * best->rmsMa / maxMa : 0.0;
  best->pointsUsed = int(points.size());
  return best;
}

FitOutcome FitModel(const MeasMatrix &m, const FitRequest &req) {
  FitOutcome out;
  if (!TypeSuits(req.kind, req.intMeasType)) {
    out.error = TypeMessage(req.kind, req.typeText);
    return out;
  }
  const PointSet s = GatherPoints(m, req.blnComplianceError, req.complianceMa);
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

double ModelIa(const TubeModel &model, double va, double vs, double vg) {
  return model.kind == Kind::Triode ? TriodeIa(model.params, va, vg) : PentodeIa(model.params, va, vs, vg);
}

double ModelIs(const TubeModel &model, double vs, double vg) {
  return model.kind == Kind::Pentode ? PentodeIs(model.params, vs, vg) : 0.0;
}

std::vector<ModelCurve> ModelCurves(const TubeModel &model, const MeasMatrix &m, int16_t intMeasType,
                                    int16_t intSweepCol, int pointsPerCurve) {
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
    MatrixRow row = m[size_t(r)];
    for (int j = 0; j < pointsPerCurve; ++j) {
      const double x = lo + (hi - lo) * j / (pointsPerCurve - 1);
      row[xc] = x;
      if (intMeasType == 4) row[5] = row[6] = x; // anode and screen swept together
      c.x.push_back(x);
      c.ia.push_back(ModelIa(model, row[6], row[5], row[4]));
      c.is.push_back(ModelIs(model, row[5], row[4]));
    }
    out.push_back(std::move(c));
    r = last + 1;
  }
  return out;
}

} // namespace model
