// SPDX-License-Identifier: GPL-3.0-or-later
// The fit of a measured-looking 12AX7 anode family at every degree 1..25, against a reference
// solved independently (Householder QR in long double on monomials of scaled x). The textbook
// normal equations in raw volts are solved beside it to show where they break down; only the
// fit in use is held to the tolerance.
#include "plot/FitCurves.h"
#include "plot/RegressionObject.h"
#include "velmorsim/TubeModel.h"

#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {
using L = long double;

struct Curve {
  std::vector<double> x, y;
};

// The simulator's 12AX7 at the grid voltages of a typical family, 0..300 V, with the current
// quantised in 2 uA steps as the instrument's 10-bit converter on its 2 mA range would.
std::vector<Curve> Family(int intervals) {
  const auto &tube = velmorsim::tubeParams(velmorsim::Tube::T12AX7);
  std::vector<Curve> out;
  for (double vg : {-0.5, -1.0, -1.5, -2.0, -2.5, -3.0}) {
    Curve c;
    for (int i = 0; i <= intervals; ++i) {
      const double va = 300.0 * i / intervals;
      c.x.push_back(va);
      c.y.push_back(std::round(velmorsim::triodeCurrent(tube, va, vg) / 0.002) * 0.002);
    }
    out.push_back(c);
  }
  return out;
}

// Least squares by Householder QR in long double on 1, t, t^2, ... with t = x scaled to
// [-1, 1]; returns p and p' at the points xs.
void Reference(const Curve &c, int n, const std::vector<double> &xs, std::vector<L> &p, std::vector<L> &dp) {
  const int m = int(c.x.size()), cols = n + 1;
  const L lo = *std::min_element(c.x.begin(), c.x.end()), hi = *std::max_element(c.x.begin(), c.x.end());
  const L mid = (lo + hi) / 2, half = (hi - lo) / 2;
  std::vector<std::vector<L>> a(static_cast<size_t>(m), std::vector<L>(static_cast<size_t>(cols)));
  std::vector<L> b(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    const L t = (L(c.x[size_t(i)]) - mid) / half;
    L pw = 1;
    for (int j = 0; j < cols; ++j, pw *= t) a[size_t(i)][size_t(j)] = pw;
    b[size_t(i)] = c.y[size_t(i)];
  }
  for (int j = 0; j < cols; ++j) {
    L norm = 0;
    for (int i = j; i < m; ++i) norm += a[size_t(i)][size_t(j)] * a[size_t(i)][size_t(j)];
    norm = std::sqrt(norm);
    const L alpha = a[size_t(j)][size_t(j)] > 0 ? -norm : norm;
    std::vector<L> v(static_cast<size_t>(m), 0);
    for (int i = j; i < m; ++i) v[size_t(i)] = a[size_t(i)][size_t(j)];
    v[size_t(j)] -= alpha;
    L vv = 0;
    for (int i = j; i < m; ++i) vv += v[size_t(i)] * v[size_t(i)];
    if (vv == 0) continue;
    auto reflect = [&](auto &&get) {
      L s = 0;
      for (int i = j; i < m; ++i) s += v[size_t(i)] * get(i);
      return 2 * s / vv;
    };
    for (int k = j; k < cols; ++k) {
      const L f = reflect([&](int i) { return a[size_t(i)][size_t(k)]; });
      for (int i = j; i < m; ++i) a[size_t(i)][size_t(k)] -= f * v[size_t(i)];
    }
    const L f = reflect([&](int i) { return b[size_t(i)]; });
    for (int i = j; i < m; ++i) b[size_t(i)] -= f * v[size_t(i)];
  }
  std::vector<L> coef(static_cast<size_t>(cols));
  for (int i = cols - 1; i >= 0; --i) {
    L s = b[size_t(i)];
    for (int k = i + 1; k < cols; ++k) s -= a[size_t(i)][size_t(k)] * coef[size_t(k)];
    coef[size_t(i)] = s / a[size_t(i)][size_t(i)];
  }
  p.clear();
  dp.clear();
  for (double x : xs) {
    const L t = (L(x) - mid) / half;
    L v = 0, d = 0;
    for (int e = cols - 1; e >= 0; --e) {
      if (e > 0) d = d * t + e * coef[size_t(e)];
      v = v * t + coef[size_t(e)];
    }
    p.push_back(v);
    dp.push_back(d / half);
  }
}

// The textbook form: sums of raw x^k, Gaussian elimination with partial pivoting, Horner.
void RawNormalEquations(const Curve &c, int n, const std::vector<double> &xs, std::vector<double> &p,
                        std::vector<double> &dp) {
  std::array<double, 51> sx{};
  std::array<double, 26> syx{};
  for (size_t i = 0; i < c.x.size(); ++i) {
    double pw = 1;
    sx[0] += 1;
    syx[0] += c.y[i];
    for (int k = 1; k <= 2 * n; ++k) {
      pw *= c.x[i];
      sx[size_t(k)] += pw;
      if (k <= n) syx[size_t(k)] += c.y[i] * pw;
    }
  }
  std::array<std::array<double, 27>, 26> M{};
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) M[size_t(i)][size_t(j)] = sx[size_t(i + j)];
    M[size_t(i)][size_t(n + 1)] = syx[size_t(i)];
  }
  for (int i = 0; i <= n; ++i) {
    int piv = i;
    for (int j = i + 1; j <= n; ++j)
      if (std::fabs(M[size_t(j)][size_t(i)]) > std::fabs(M[size_t(piv)][size_t(i)])) piv = j;
    std::swap(M[size_t(i)], M[size_t(piv)]);
    for (int j = i + 1; j <= n; ++j) {
      const double f = M[size_t(j)][size_t(i)] / M[size_t(i)][size_t(i)];
      for (int k = i; k <= n + 1; ++k) M[size_t(j)][size_t(k)] -= f * M[size_t(i)][size_t(k)];
    }
  }
  std::array<double, 26> coef{};
  for (int i = n; i >= 0; --i) {
    double s = M[size_t(i)][size_t(n + 1)];
    for (int k = i + 1; k <= n; ++k) s -= M[size_t(i)][size_t(k)] * coef[size_t(k)];
    coef[size_t(i)] = s / M[size_t(i)][size_t(i)];
  }
  p.clear();
  dp.clear();
  for (double x : xs) {
    double v = 0, d = 0;
    for (int e = n; e >= 0; --e) {
      v = x * v + coef[size_t(e)];
      if (e > 0) d = e * coef[size_t(e)] + x * d;
    }
    p.push_back(v);
    dp.push_back(d);
  }
}

// Largest deviation over the points, relative to the largest reference value of the curve.
template <class V> double RelError(const V &got, const std::vector<L> &ref) {
  L worst = 0, scale = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    worst = std::max(worst, std::fabs(L(got[i]) - ref[i]));
    scale = std::max(scale, std::fabs(ref[i]));
  }
  return double(worst / std::max(scale, L(1e-300)));
}
} // namespace

class TestFitConditioning : public QObject {
  Q_OBJECT
private slots:
  void family_data();
  void family();
};

void TestFitConditioning::family_data() {
  QTest::addColumn<int>("intervals");
  QTest::addColumn<int>("degree");
  for (int intervals : {30, 100})
    for (int degree = 1; degree <= 25; ++degree)
      QTest::addRow("%d points, degree %d", intervals + 1, degree) << intervals << degree;
}

void TestFitConditioning::family() {
  QFETCH(int, intervals);
  QFETCH(int, degree);
  const std::vector<Curve> family = Family(intervals);
  // The redraw tabulates the fit at 100 points across the plot's X range, here 0..300 V.
  MeasMatrix m = NewMatrix();
  size_t r = 0;
  for (size_t k = 0; k < family.size(); ++k)
    for (size_t i = 0; i < family[k].x.size(); ++i, ++r) {
      m[r][0] = double(k + 1);
      m[r][6] = family[k].x[i];
      m[r][1] = family[k].y[i];
    }
  m[r][0] = 0;
  FitCurves(m, 0, degree, 0, 300, 6);

  double errP = 0, errD = 0, rawP = 0, rawD = 0;
  for (size_t k = 0; k < family.size(); ++k) {
    std::vector<double> xs, p, dp;
    for (int i = 0; i < kFitPointsPerCurve; ++i) {
      const MatrixRow &row = m[size_t(kFitBlock) + k * kFitPointsPerCurve + size_t(i)];
      xs.push_back(row[6]);
      p.push_back(row[1]);
      dp.push_back(row[2]);
    }
    std::vector<L> refP, refD;
    Reference(family[k], degree, xs, refP, refD);
    errP = std::max(errP, RelError(p, refP));
    errD = std::max(errD, RelError(dp, refD));
    std::vector<double> raw, rawSlope;
    RawNormalEquations(family[k], degree, xs, raw, rawSlope);
    rawP = std::max(rawP, std::isfinite(RelError(raw, refP)) ? RelError(raw, refP) : INFINITY);
    rawD = std::max(rawD, std::isfinite(RelError(rawSlope, refD)) ? RelError(rawSlope, refD) : INFINITY);
  }
  qInfo("points %3d degree %2d   now: p %.2e  p' %.2e   raw normal equations: p %.2e  p' %.2e",
        intervals + 1, degree, errP, errD, rawP, rawD);
  QVERIFY2(errP <= 1e-6, qPrintable(QString::number(errP)));
  QVERIFY2(errD <= 1e-6, qPrintable(QString::number(errD)));
}

QTEST_MAIN(TestFitConditioning)
#include "tst_fitconditioning.moc"
