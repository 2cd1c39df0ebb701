// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Least-squares polynomial of one curve. Points are added one at a time; the polynomial is
// solved when a coefficient or a value is first asked for.
//
// The textbook form (normal equations over sums of raw x^k) is hopeless on tube curves: at
// 300 V the sums reach x^50 and from a modest degree on the solution draws a wildly wrong
// curve. The points are therefore kept, x is centred and scaled to [-1, 1], and the fit is
// solved by QR in the Chebyshev basis. Values and slopes come from that form; Coeff converts
// to powers of raw x for readers that want the textbook coefficients.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

// The one error of the class: a degree outside 0..25.
class RegressionError : public std::runtime_error {
public:
  explicit RegressionError(const std::string &description) : std::runtime_error(description) {}
  int number() const { return 6000; }
  const char *source() const { return "RegressionObject"; }
};

class RegressionObject {
public:
  static constexpr int kMaxDegree = 25;

  RegressionObject() { Degree(2); }

  // Drops the points; the degree stays.
  void Init();
  // Coefficient of x^|Exponent| in raw x; 0 above the effective degree.
  double Coeff(int Exponent);
  int Degree() const { return m_degree; }
  // 0..25: drops the points (even when the degree does not change). Otherwise throws
  // RegressionError and nothing changes.
  void Degree(int NewVal);
  int XYCount() const { return static_cast<int>(m_x.size()); }
  void XYAdd(double NewX, double NewY);
  // p(x); 0 without points.
  double RegVal(double x);
  // p(x) and p'(x) in one evaluation.
  void RegValSlope(double x, double &value, double &slope);
  // Degree, but at most XYCount - 1; -1 without points.
  int EffectiveDegree() const { return std::min(m_degree, XYCount() - 1); }

private:
  void Regress();

  int m_degree = 2;
  std::vector<double> m_x, m_y;
  bool m_solved = false;
  // The solution: p(x) = sum a_k T_k(t), t = (x - m_centre) / m_half; d holds the Chebyshev
  // coefficients of dp/dt. Empty when there is nothing to solve or the data are not finite.
  double m_centre = 0, m_half = 1;
  std::vector<double> m_cheb, m_dcheb;
  std::vector<double> m_power; // coefficients of raw x^k, filled on the first Coeff
  bool m_powerDone = false;
};
