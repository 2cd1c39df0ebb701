// SPDX-License-Identifier: GPL-3.0-or-later
// The fit block: layout, derivatives, end marker, curve limit, heater sweeps, and when the
// redraw refits and when it leaves the block alone.
#include "Fixture.h"
#include "PlotTestData.h"
#include "plot/FitCurves.h"
#include "gui/PlotCanvas.h"
#include "plot/PlotScale.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <functional>

namespace {
// Curves of `points` points on X column xcol from x0 to x1, Ia from f(k, x).
MeasMatrix Curves(int curves, int points, double x0, double x1, int xcol,
                  const std::function<double(int, double)> &f) {
  MeasMatrix m = NewMatrix();
  size_t r = 0;
  for (int k = 1; k <= curves && r < kBlockRows; ++k)
    for (int i = 0; i < points && r < kBlockRows; ++i, ++r) {
      const double x = x0 + (x1 - x0) * i / (points - 1);
      m[r][0] = k;
      m[r][size_t(xcol)] = x;
      m[r][1] = f(k, x);
    }
  if (r < kBlockRows) m[r][0] = 0;
  return m;
}

bool close(double a, double b, double rel = 1e-9) { return std::fabs(a - b) <= rel * std::max(1.0, std::fabs(b)); }
} // namespace

class TestFitCurves : public QObject {
  Q_OBJECT
private slots:
  void layout();
  void redrawRefitsOnlyWhenShown();
  void heaterSweepDrawsDvDiaFromItsColumn();
};

void TestFitCurves::layout() {
  // A straight line at degree 1: the slope everywhere and its reciprocal as dV/dIa.
  {
    MeasMatrix m = Curves(1, 31, 0, 300, 6, [](int, double x) { return 0.05 * x + 1; });
    for (size_t r = kFitBlock; r < kMatrixRows; ++r) m[r][5] = 77; // a column the fit leaves alone
    FitCurves(m, 0, 1, 0, 300, 6);
    for (int i = 0; i < kFitPointsPerCurve; ++i) {
      const MatrixRow &row = m[size_t(kFitBlock + i)];
      QCOMPARE(row[0], 1.0);
      QVERIFY(close(row[6], 3.0 * i));
      QVERIFY(close(row[1], 0.05 * row[6] + 1));
      QVERIFY(close(row[2], 0.05));
      QVERIFY(close(row[3], 1 / (0.05 + 0.00000001)));
      QCOMPARE(row[5], 77.0);
    }
    QCOMPARE(m[kFitBlock + 100][0], -1.0);
  }
  // A flat curve: p' = 0, so dV/dIa is 100000000 kohm, which lands on the top border.
  {
    MeasMatrix m = Curves(1, 11, 0, 200, 6, [](int, double) { return 2.5; });
    FitCurves(m, 0, 3, 0, 200, 6);
    for (int i = 0; i < kFitPointsPerCurve; ++i) {
      QVERIFY(close(m[size_t(kFitBlock + i)][1], 2.5));
      QVERIFY(std::fabs(m[size_t(kFitBlock + i)][2]) < 1e-12);
      QVERIFY(close(m[size_t(kFitBlock + i)][3], 100000000, 1e-3));
      QCOMPARE(intScale(m[size_t(kFitBlock + i)][3], 0, 1000), int16_t(1000));
    }
  }
  // Three curves: rows 2000..2299 hold curves 1, 2, 3 and row 2300 the end marker.
  {
    MeasMatrix m = Curves(3, 21, 0, 200, 6, [](int k, double x) { return k * x / 20; });
    FitCurves(m, 0, 2, 0, 200, 6);
    for (int i = 0; i < 300; ++i) QCOMPARE(m[size_t(kFitBlock + i)][0], double(1 + i / 100));
    QCOMPARE(m[kFitBlock + 300][0], -1.0);
    QVERIFY(close(m[kFitBlock + 250][1], 3 * m[kFitBlock + 250][6] / 20));
  }
  // A manual X range wider than the sweep: the polynomial is extrapolated over all of it.
  {
    MeasMatrix m = Curves(1, 21, 0, 200, 6, [](int, double x) { return 1 + 0.001 * x * x; });
    FitCurves(m, 0, 2, -100, 400, 6);
    QCOMPARE(m[kFitBlock][6], -100.0);
    QVERIFY(close(m[kFitBlock + 99][6], 395));
    for (int i : {0, 50, 99}) {
      const double x = m[size_t(kFitBlock + i)][6];
      QVERIFY(close(m[size_t(kFitBlock + i)][1], 1 + 0.001 * x * x));
      QVERIFY(close(m[size_t(kFitBlock + i)][2], 0.002 * x));
    }
  }
  // More curves than the block holds: the first 10 are fitted, the marker takes row 3000.
  {
    MeasMatrix m = Curves(12, 11, 0, 100, 6, [](int k, double x) { return k + x / 10; });
    FitCurves(m, 0, 1, 0, 100, 6);
    QCOMPARE(m[kFitBlock + 999][0], 10.0);
    QCOMPARE(m[3000][0], -1.0);
    QVERIFY(close(m[kFitBlock + 900][1], 10));
  }
  // An empty current block leaves the fit block as it was; a degree out of range is brought
  // into 0..25 before it reaches the regression.
  {
    MeasMatrix m = Curves(1, 31, 0, 300, 6, [](int, double x) { return x / 100; });
    FitCurves(m, 0, 1, 0, 300, 6);
    const MeasMatrix before = m;
    m[0][0] = -1;
    FitCurves(m, 0, 1, 0, 300, 6);
    QVERIFY(std::equal(before.begin() + kFitBlock, before.end(), m.begin() + kFitBlock));
    m[0][0] = 1;
    FitCurves(m, 0, 40, 0, 300, 6);
    FitCurves(m, 0, -3, 0, 300, 6);
    QVERIFY(close(m[kFitBlock + 50][1], 1.5)); // degree 0: the mean of the curve
  }
}

void TestFitCurves::redrawRefitsOnlyWhenShown() {
  AppFixture f;
  Form1 &w = *f.form;
  w.cboMeasType->setCurrentIndex(2);
  WriteAnodeCurves(w, 3, 21);
  auto fitRow0 = [&] { return w.session().dblMeasMatrix[kFitBlock]; };
  // Y1 "  Ia" with Y2 "  none": no fit, the block keeps what it held.
  w.session().dblMeasMatrix[kFitBlock] = {5, 6, 7, 8, 9, 10, 11};
  w.cboY1Var->setCurrentIndex(1);
  w.cboY2Var->setCurrentIndex(0);
  w.DrawPicture();
  QCOMPARE(fitRow0()[0], 5.0);
  // A run in progress neither.
  w.session().intMeasStat = 5;
  w.cboY2Var->setCurrentIndex(4);
  w.DrawPicture();
  QCOMPARE(fitRow0()[0], 5.0);
  // Afterwards the redraw fits: Ia = k Va / 20 has the slope k / 20.
  w.session().intMeasStat = 4;
  w.DrawPicture();
  QCOMPARE(fitRow0()[0], 1.0);
  QVERIFY(close(w.session().dblMeasMatrix[kFitBlock + 150][2], 0.1));
  QCOMPARE(w.session().dblMeasMatrix[kFitBlock + 300][0], -1.0);
  QVERIFY(f.ui.warnings().isEmpty());
}

void TestFitCurves::heaterSweepDrawsDvDiaFromItsColumn() {
  AppFixture f;
  Form1 &w = *f.form;
  w.cboMeasType->setCurrentIndex(8); // Ia against the heater voltage
  QCOMPARE(int(w.session().setup.intSweepCol), 3);
  w.session().setup.dblVar1Start = 0;
  w.session().setup.dblVar1Stop = 10;
  w.session().dblMeasMatrix = Curves(1, 11, 0, 10, 3, [](int, double x) { return 0.2 * x; });
  w.cboY1Var->setCurrentIndex(5); // dV/dIa
  w.cboY1Scale->setCurrentIndex(1);
  w.session().plot.dblPlotY1min = 0;
  w.session().plot.dblPlotY1max = 10;
  w.DrawPicture();
  // X stays in column 3, dV/dIa (1 / 0.2 = 5 kohm) is in column 4.
  QVERIFY(close(w.session().dblMeasMatrix[kFitBlock + 10][3], 1));
  QVERIFY(close(w.session().dblMeasMatrix[kFitBlock + 10][4], 1 / (0.2 + 0.00000001)));
  QCOMPARE(YVariableAt(5, 3).column, 4);
  QCOMPARE(YVariableAt(5, 6).column, 3);
  // The curve is drawn at 5 kohm, half-way up the Y1 range, in the first curve's colour.
  PlotCanvas *c = w.picScreen;
  bool found = false;
  for (int x = 100; x <= 900 && !found; x += 100)
    for (int dy = -6; dy <= 6; ++dy) found = found || c->colorAt(x, 500 + dy) == QColor(Qt::black);
  QVERIFY(found);
}

QTEST_MAIN(TestFitCurves)
#include "tst_fitcurves.moc"
