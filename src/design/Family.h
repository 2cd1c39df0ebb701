// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The measured anode family of a triode as a tube law: Ia over Va and Vg, smooth between the
// measured points and curves (cubic splines in both directions), and trusted only inside
// the region the curves cover.
#include "design/TubeLaw.h"
#include "measure/MeasMatrix.h"
#include "model/ModelFit.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace design {

// A natural cubic spline through (x, y), x strictly rising; straight beyond the ends.
class Spline {
public:
  Spline() = default;
  Spline(std::vector<double> x, std::vector<double> y);
  double operator()(double x) const;
  bool empty() const { return m_x.empty(); }
  double front() const { return m_x.front(); }
  double back() const { return m_x.back(); }

private:
  std::vector<double> m_x, m_y, m_m; // m: second derivatives at the knots
};

class FamilyLaw : public TubeLaw {
public:
  bool pentode() const override { return false; }
  double ia(double vak, double vgk, double vsk) const override;
  std::optional<QString> outside(double vak, double vgk) const override;

  // The region the curves cover.
  double vaMin() const { return m_vaLo; }
  double vaMax() const { return m_vaHi; }
  double vgMin() const { return m_vg.front(); }
  double vgMax() const { return m_vg.back(); }

  // From measured points (voltages relative to the cathode, mA): curves of rising Va at
  // one grid voltage each. Needs at least two curves of four points or more; otherwise the
  // reason in `why`.
  static std::unique_ptr<FamilyLaw> FromPoints(const std::vector<model::ModelPoint> &points, QString *why);
  // From the current block of a matrix (with the run's conversion when there is one).
  static std::unique_ptr<FamilyLaw> FromMatrix(const MeasMatrix &m, const model::SetpointConversion *conversion,
                                               QString *why);

private:
  std::vector<double> m_vg;      // grid voltage of each curve, rising
  std::vector<Spline> m_curves;  // Ia (A) over Va, one per grid voltage
  double m_vaLo = 0, m_vaHi = 0; // Va range every curve covers
};

} // namespace design
