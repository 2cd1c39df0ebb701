// SPDX-License-Identifier: GPL-3.0-or-later
#include "design/Family.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace design {

Spline::Spline(std::vector<double> x, std::vector<double> y) : m_x(std::move(x)), m_y(std::move(y)) {
  const size_t n = m_x.size();
  m_m.assign(n, 0.0);
  if (n < 3) return;
  // The tridiagonal system of the natural spline (second derivative 0 at both ends).
  std::vector<double> c(n, 0.0), d(n, 0.0);
  for (size_t i = 1; i + 1 < n; ++i) {
    const double h0 = m_x[i] - m_x[i - 1], h1 = m_x[i + 1] - m_x[i];
    const double a = h0 / 6, b = (h0 + h1) / 3, cc = h1 / 6;
    const double r = (m_y[i + 1] - m_y[i]) / h1 - (m_y[i] - m_y[i - 1]) / h0;
    const double den = b - a * c[i - 1];
    c[i] = cc / den;
    d[i] = (r - a * d[i - 1]) / den;
  }
  for (size_t i = n - 2; i >= 1; --i) {
    m_m[i] = d[i] - c[i] * m_m[i + 1];
    if (i == 1) break;
  }
}

double Spline::operator()(double x) const {
  const size_t n = m_x.size();
  if (n == 0) return 0.0;
  if (n == 1) return m_y[0];
  if (x <= m_x.front()) {
    const double h = m_x[1] - m_x[0];
    const double slope = (m_y[1] - m_y[0]) / h - h * (2 * m_m[0] + m_m[1]) / 6;
    return m_y[0] + slope * (x - m_x[0]);
  }
  if (x >= m_x.back()) {
    const double h = m_x[n - 1] - m_x[n - 2];
    const double slope = (m_y[n - 1] - m_y[n - 2]) / h + h * (m_m[n - 2] + 2 * m_m[n - 1]) / 6;
    return m_y[n - 1] + slope * (x - m_x[n - 1]);
  }
  const size_t i = size_t(std::upper_bound(m_x.begin(), m_x.end(), x) - m_x.begin()) - 1;
  const double h = m_x[i + 1] - m_x[i], t = (x - m_x[i]) / h, u = 1 - t;
  return u * m_y[i] + t * m_y[i + 1] + h * h / 6 * ((u * u * u - u) * m_m[i] + (t * t * t - t) * m_m[i + 1]);
}

double FamilyLaw::ia(double vak, double vgk, double) const {
  if (vak <= 0.0) return 0.0;
  // Across the curves: a spline through each curve's current at this Va.
  std::vector<double> y(m_curves.size());
  for (size_t k = 0; k < m_curves.size(); ++k) y[k] = m_curves[k](vak);
  const double v = Spline(m_vg, std::move(y))(vgk);
  return std::isfinite(v) ? std::max(v, 0.0) : 0.0;
}

std::optional<QString> FamilyLaw::outside(double vak, double vgk) const {
  // A hair of slack: the operating point of a stage built on a curve's end lies on it.
  const double ea = 1e-6 * (m_vaHi - m_vaLo), eg = 1e-6 * (m_vg.back() - m_vg.front());
  if (vak >= m_vaLo - ea && vak <= m_vaHi + ea && vgk >= m_vg.front() - eg && vgk <= m_vg.back() + eg)
    return std::nullopt;
  return QStringLiteral("The stage leaves the measured curves (Va %1 V, Vg %2 V; measured: Va %3 to %4 V, "
                        "Vg %5 to %6 V)")
      .arg(QString::number(vak, 'f', 1), QString::number(vgk, 'f', 2), QString::number(m_vaLo, 'f', 1),
           QString::number(m_vaHi, 'f', 1), QString::number(m_vg.front(), 'f', 2),
           QString::number(m_vg.back(), 'f', 2));
}

std::unique_ptr<FamilyLaw> FamilyLaw::FromPoints(const std::vector<model::ModelPoint> &points, QString *why) {
  std::map<int, std::vector<const model::ModelPoint *>> byCurve;
  for (const model::ModelPoint &p : points) byCurve[p.curve].push_back(&p);
  struct Curve {
    double vg;
    std::vector<double> va, ia;
  };
  std::vector<Curve> curves;
  for (auto &[k, pts] : byCurve) {
    double lo = pts.front()->vg, hi = lo, sum = 0;
    for (const auto *p : pts) {
      lo = std::min(lo, p->vg);
      hi = std::max(hi, p->vg);
      sum += p->vg;
    }
    if (hi - lo > 1e-6 * std::max(1.0, std::abs(hi))) {
      *why = QStringLiteral("The measurement is not an anode family: the grid voltage changes along curve %1").arg(k);
      return nullptr;
    }
    std::sort(pts.begin(), pts.end(), [](auto *a, auto *b) { return a->va < b->va; });
    Curve c{sum / double(pts.size()), {}, {}};
    for (const auto *p : pts) {
      // Two points at one anode voltage: their mean.
      if (!c.va.empty() && p->va - c.va.back() < 1e-9) {
        c.ia.back() = 0.5 * (c.ia.back() + p->ia / 1000.0);
        continue;
      }
      c.va.push_back(p->va);
      c.ia.push_back(p->ia / 1000.0);
    }
    if (c.va.size() >= 4) curves.push_back(std::move(c));
  }
  std::sort(curves.begin(), curves.end(), [](const Curve &a, const Curve &b) { return a.vg < b.vg; });
  for (size_t i = 1; i < curves.size(); ++i)
    if (curves[i].vg - curves[i - 1].vg < 1e-6) {
      *why = QStringLiteral("Two measured curves have the same grid voltage (%1 V)").arg(curves[i].vg);
      return nullptr;
    }
  if (curves.size() < 2) {
    *why = QStringLiteral("The measured family needs at least two curves of four points or more");
    return nullptr;
  }
  auto law = std::make_unique<FamilyLaw>();
  law->m_vaLo = -1e300;
  law->m_vaHi = 1e300;
  for (Curve &c : curves) {
    law->m_vaLo = std::max(law->m_vaLo, c.va.front());
    law->m_vaHi = std::min(law->m_vaHi, c.va.back());
    law->m_vg.push_back(c.vg);
    law->m_curves.emplace_back(std::move(c.va), std::move(c.ia));
  }
  if (!(law->m_vaHi > law->m_vaLo)) {
    *why = QStringLiteral("The measured curves share no anode voltage range");
    return nullptr;
  }
  return law;
}

std::unique_ptr<FamilyLaw> FamilyLaw::FromMatrix(const MeasMatrix &m, const model::SetpointConversion *conversion,
                                                 QString *why) {
  const model::PointSet set = model::GatherPoints(m, false, 0, conversion);
  return FromPoints(set.points, why);
}

} // namespace design
