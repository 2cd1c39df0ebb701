// SPDX-License-Identifier: GPL-3.0-or-later
// The least-squares polynomial object on its own: effective degree, missing powers, the degree
// property and its error, re-solving after new points, and singular or broken data.
#include "plot/RegressionObject.h"

#include <QTest>
#include <cmath>
#include <limits>
#include <vector>

class TestRegression : public QObject {
  Q_OBJECT
private slots:
  void fits();
  void degreeProperty();
  void addingAfterASolveSolvesAgain();
};

void TestRegression::fits() {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *name;
    int degree;
    std::vector<double> xs, ys;
    std::vector<double> coeff; // Coeff(0), Coeff(1), ...; further powers must be 0
    int effective;
  };
  const Case cases[] = {
      {"two points at degree 3: the line through them", 3, {1, 3}, {3, 7}, {1, 2}, 1},
      {"no points", 3, {}, {}, {0}, -1},
      {"y = 2 + 3x - x^2 at degree 2", 2, {-1, 0, 1, 2, 3, 4}, {-2, 2, 4, 4, 2, -2}, {2, 3, -1}, 2},
      {"one point: a constant", 3, {150}, {1.5}, {1.5}, 0},
      {"a line fitted at degree 1 over volts", 1, {0, 100, 200, 300}, {0, 5, 10, 15}, {0, 0.05}, 1},
      // Three points on one x: the system is singular; the fit falls back to the mean.
      {"singular: all points on one x", 2, {5, 5, 5}, {1, 2, 3}, {2}, 2},
      {"singular: two distinct x at degree 3", 3, {1, 1, 3, 3}, {1, 1, 5, 5}, {-1, 2}, 3},
      {"data that are not numbers give 0", 2, {0, 1, inf}, {1, 2, 3}, {0}, 2},
  };
  for (const Case &c : cases) {
    RegressionObject r;
    r.Degree(c.degree);
    for (size_t i = 0; i < c.xs.size(); ++i) r.XYAdd(c.xs[i], c.ys[i]);
    QVERIFY2(r.XYCount() == int(c.xs.size()), c.name);
    QVERIFY2(r.EffectiveDegree() == c.effective, c.name);
    for (int e = 0; e <= 25; ++e) {
      const double want = size_t(e) < c.coeff.size() ? c.coeff[size_t(e)] : 0;
      const double got = r.Coeff(e);
      QVERIFY2(std::isfinite(got) && std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want)),
               qPrintable(QStringLiteral("%1: Coeff(%2) = %3, want %4").arg(c.name).arg(e).arg(got).arg(want)));
      QVERIFY2(r.Coeff(-e) == got, c.name); // a negative exponent reads its absolute value
    }
    // RegVal agrees with the coefficients.
    for (double x : {0.0, 1.5, 42.0}) {
      double want = 0;
      for (size_t e = c.coeff.size(); e-- > 0;) want = want * x + c.coeff[e];
      QVERIFY2(std::fabs(r.RegVal(x) - want) <= 1e-9 * std::max(1.0, std::fabs(want)), c.name);
    }
  }
}

void TestRegression::degreeProperty() {
  RegressionObject r;
  QCOMPARE(r.Degree(), 2);
  for (int bad : {26, -1}) {
    r.XYAdd(1, 1);
    try {
      r.Degree(bad);
      QFAIL("an invalid degree was taken");
    } catch (const RegressionError &e) {
      QCOMPARE(e.number(), 6000);
      QCOMPARE(QString::fromLatin1(e.source()), QStringLiteral("RegressionObject"));
      QCOMPARE(QString::fromLatin1(e.what()),
               QString::number(bad) + QStringLiteral(" is an invalid property value! Use 0<= Degree <= 25"));
    }
    QCOMPARE(r.Degree(), 2); // nothing changed, the points neither
    QVERIFY(r.XYCount() > 0);
  }
  // Any valid degree drops the points, even the one already in force.
  for (int d : {2, 0, 25}) {
    r.XYAdd(1, 1);
    r.XYAdd(2, 3);
    r.Degree(d);
    QCOMPARE(r.Degree(), d);
    QCOMPARE(r.XYCount(), 0);
    QCOMPARE(r.Coeff(0), 0.0);
  }
}

void TestRegression::addingAfterASolveSolvesAgain() {
  RegressionObject r;
  r.Degree(1);
  r.XYAdd(0, 1);
  QCOMPARE(r.Coeff(0), 1.0);
  QCOMPARE(r.Coeff(1), 0.0); // one point: a constant
  r.XYAdd(2, 5);
  QVERIFY(std::fabs(r.Coeff(1) - 2) < 1e-12);
  QVERIFY(std::fabs(r.Coeff(0) - 1) < 1e-12);
  double v, d;
  r.RegValSlope(1, v, d);
  QVERIFY(std::fabs(v - 3) < 1e-12 && std::fabs(d - 2) < 1e-12);
  r.Init();
  QCOMPARE(r.XYCount(), 0);
  QCOMPARE(r.RegVal(3), 0.0);
}

QTEST_MAIN(TestRegression)
#include "tst_regression.moc"
