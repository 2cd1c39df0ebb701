// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/RegressionObject.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

void RegressionObject::Init() {
  m_x.clear();
  m_y.clear();
  m_solved = false;
  m_cheb.clear();
  m_dcheb.clear();
  m_power.clear();
  m_powerDone = false;
}

void RegressionObject::Degree(int NewVal) {
  if (NewVal < 0 || NewVal > kMaxDegree)
    throw RegressionError(std::to_string(NewVal) + " is an invalid property value! Use 0<= Degree <= " +
                          std::to_string(kMaxDegree));
  Init();
  m_degree = NewVal;
}

void RegressionObject::XYAdd(double NewX, double NewY) {
  m_solved = false;
  m_powerDone = false;
  m_x.push_back(NewX);
  m_y.push_back(NewY);
}

namespace {
bool allFinite(const std::vector<double> &v) {
  return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}
} // namespace

void RegressionObject::Regress() {
  m_solved = true;
  m_cheb.clear();
  m_dcheb.clear();
  m_power.clear();
  m_powerDone = false;
  int n = EffectiveDegree();
  // Data that are not numbers have no fit; the polynomial is then 0, as after Init.
  if (n < 0 || !allFinite(m_x) || !allFinite(m_y)) return;
  const auto [lo, hi] = std::minmax_element(m_x.begin(), m_x.end());
  m_centre = (*lo + *hi) / 2;
  m_half = (*hi - *lo) / 2;
  if (!(m_half > 0) || !std::isfinite(m_half)) m_half = 1;
  // Fewer distinct x values than coefficients leave the system singular: the fit then takes
  // the highest degree those values determine.
  std::vector<double> xs = m_x;
  std::sort(xs.begin(), xs.end());
  const int distinct = static_cast<int>(std::unique(xs.begin(), xs.end()) - xs.begin());
  n = std::min(n, distinct - 1);

  const int rows = XYCount(), cols = n + 1;
  Eigen::MatrixXd A(rows, cols);
  Eigen::VectorXd b(rows);
  for (int i = 0; i < rows; ++i) {
    const double t = (m_x[static_cast<size_t>(i)] - m_centre) / m_half;
    double t0 = 1, t1 = t;
    A(i, 0) = 1;
    if (cols > 1) A(i, 1) = t;
    for (int k = 2; k < cols; ++k) {
      const double t2 = 2 * t * t1 - t0;
      A(i, k) = t2;
      t0 = t1;
      t1 = t2;
    }
    b(i) = m_y[static_cast<size_t>(i)];
  }
  const Eigen::VectorXd a = A.householderQr().solve(b);
  if (!a.allFinite()) return;
  m_cheb.assign(a.data(), a.data() + cols);
  // Chebyshev coefficients of the derivative (in t): d_{k-1} = d_{k+1} + 2 k a_k, d_0 halved.
  m_dcheb.assign(static_cast<size_t>(std::max(cols - 1, 1)), 0.0);
  if (cols > 1) {
    std::vector<double> d(static_cast<size_t>(cols + 1), 0.0);
    for (int k = cols - 1; k >= 1; --k) d[static_cast<size_t>(k - 1)] = d[static_cast<size_t>(k + 1)] + 2.0 * k * m_cheb[static_cast<size_t>(k)];
    d[0] /= 2;
    m_dcheb.assign(d.begin(), d.begin() + (cols - 1));
  }
}

namespace {
// Clenshaw's sum of c_k T_k(t).
double clenshaw(const std::vector<double> &c, double t) {
  double b1 = 0, b2 = 0;
  for (size_t k = c.size(); k-- > 1;) {
    const double b0 = 2 * t * b1 - b2 + c[k];
    b2 = b1;
    b1 = b0;
  }
  return c.empty() ? 0 : t * b1 - b2 + c[0];
}
} // namespace

void RegressionObject::RegValSlope(double x, double &value, double &slope) {
  if (!m_solved) Regress();
  if (m_cheb.empty()) {
    value = slope = 0;
    return;
  }
  const double t = (x - m_centre) / m_half;
  value = clenshaw(m_cheb, t);
  slope = m_cheb.size() > 1 ? clenshaw(m_dcheb, t) / m_half : 0;
}

double RegressionObject::RegVal(double x) {
  double v, d;
  RegValSlope(x, v, d);
  return v;
}

double RegressionObject::Coeff(int Exponent) {
  if (!m_solved) Regress();
  const int e = std::abs(Exponent);
  if (e > EffectiveDegree()) return 0;
  if (!m_powerDone) {
    m_powerDone = true;
    const int cols = static_cast<int>(m_cheb.size());
    m_power.assign(static_cast<size_t>(std::max(cols, 0)), 0.0);
    if (cols > 0) {
      // Powers of t for each T_k (three-term recurrence), then t = (x - c) / h expanded by
      // the binomial theorem; long double keeps the cancellations of high degrees in check.
      using L = long double;
      std::vector<L> tPow(static_cast<size_t>(cols), 0), prev(static_cast<size_t>(cols), 0),
          cur(static_cast<size_t>(cols), 0);
      prev[0] = 1; // T_0
      tPow[0] += L(m_cheb[0]);
      if (cols > 1) {
        cur[1] = 1; // T_1
        tPow[1] += L(m_cheb[1]);
      }
      for (int k = 2; k < cols; ++k) {
        std::vector<L> next(static_cast<size_t>(cols), 0);
        for (int j = 0; j < cols; ++j) {
          if (j > 0) next[static_cast<size_t>(j)] += 2 * cur[static_cast<size_t>(j - 1)];
          next[static_cast<size_t>(j)] -= prev[static_cast<size_t>(j)];
        }
        for (int j = 0; j < cols; ++j) tPow[static_cast<size_t>(j)] += L(m_cheb[static_cast<size_t>(k)]) * next[static_cast<size_t>(j)];
        prev.swap(cur);
        cur.swap(next);
      }
      // sum_j tPow_j ((x - c)/h)^j = sum_j tPow_j / h^j sum_i C(j,i) x^i (-c)^(j-i)
      std::vector<L> out(static_cast<size_t>(cols), 0);
      const L h = m_half, c = m_centre;
      for (int j = 0; j < cols; ++j) {
        const L s = tPow[static_cast<size_t>(j)] / std::pow(h, L(j));
        L binom = 1;
        for (int i = 0; i <= j; ++i) {
          out[static_cast<size_t>(i)] += s * binom * std::pow(-c, L(j - i));
          binom = binom * L(j - i) / L(i + 1);
        }
      }
      for (int j = 0; j < cols; ++j) m_power[static_cast<size_t>(j)] = static_cast<double>(out[static_cast<size_t>(j)]);
    }
  }
  return static_cast<size_t>(e) < m_power.size() ? m_power[static_cast<size_t>(e)] : 0;
}
