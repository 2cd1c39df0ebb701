// SPDX-License-Identifier: GPL-3.0-or-later
// The plot's arithmetic without widgets: plot units, tick counts, automatic and tracking
// ranges, scale modes, curve colours, load line, dissipation limit and cursor readout.
#include "measure/MeasMatrix.h"
#include "gui/FrmSavePlot.h"
#include "plot/PlotOverlay.h"
#include "plot/PlotScale.h"

#include <QTest>

namespace {
// Writes curves into the block at `first`: curve k (from 1) holds the points (x, y(k, x)),
// X in column `xcol`, Y in column `ycol`; a 0 row ends the block.
void fill(MeasMatrix &m, int first, int curves, const std::vector<double> &xs, int xcol, int ycol,
          const std::function<double(int, double)> &y) {
  int r = first;
  for (int k = 1; k <= curves; ++k)
    for (double x : xs) {
      m[static_cast<size_t>(r)][0] = k;
      m[static_cast<size_t>(r)][static_cast<size_t>(xcol)] = x;
      m[static_cast<size_t>(r)][static_cast<size_t>(ycol)] = y(k, x);
      ++r;
    }
  m[static_cast<size_t>(r)][0] = 0;
}
} // namespace

class TestPlotScale : public QObject {
  Q_OBJECT
private slots:
  void intScale_data();
  void intScale();
  void getXmajor_data();
  void getXmajor();
  void autoScaleY_data();
  void autoScaleY();
  void autoScaleYWalksOnlyTheBlock();
  void trackScaleY_data();
  void trackScaleY();
  void scaleModes();
  void curveWalkAndColors();
  void loadLine();
  void pmax();
  void cursorPick();
  void plotFileName_data();
  void plotFileName();
};

void TestPlotScale::intScale_data() {
  QTest::addColumn<double>("v");
  QTest::addColumn<double>("mn");
  QTest::addColumn<double>("mx");
  QTest::addColumn<int>("unit");
  QTest::newRow("minimum") << 0.0 << 0.0 << 200.0 << 0;
  QTest::newRow("maximum") << 200.0 << 0.0 << 200.0 << 1000;
  QTest::newRow("below") << -5.0 << 0.0 << 200.0 << 0;
  QTest::newRow("above") << 1e9 << 0.0 << 200.0 << 1000;
  QTest::newRow("half 500.5 to even") << 100.1 << 0.0 << 200.0 << 500;
  QTest::newRow("half 501.5 to even") << 100.3 << 0.0 << 200.0 << 502;
  QTest::newRow("negative range") << -5.0 << -10.0 << 0.0 << 500;
  QTest::newRow("nearest") << 1.0 << 0.0 << 3.0 << 333;
}

void TestPlotScale::intScale() {
  QFETCH(double, v);
  QFETCH(double, mn);
  QFETCH(double, mx);
  QFETCH(int, unit);
  QCOMPARE(::intScale(v, mn, mx), unit);
}

void TestPlotScale::getXmajor_data() {
  QTest::addColumn<double>("xmin");
  QTest::addColumn<double>("xmax");
  QTest::addColumn<int>("ticks");
  QTest::newRow("10") << 0.0 << 10.0 << 10;
  QTest::newRow("7") << 0.0 << 7.0 << 7;
  QTest::newRow("60") << 0.0 << 60.0 << 6;
  QTest::newRow("200") << 0.0 << 200.0 << 10;
  QTest::newRow("250") << 0.0 << 250.0 << 10;
  QTest::newRow("300") << 0.0 << 300.0 << 6;
  QTest::newRow("400") << 0.0 << 400.0 << 8;
  QTest::newRow("600") << 0.0 << 600.0 << 10;
  QTest::newRow("11") << 0.0 << 11.0 << 10;
  QTest::newRow("0") << 5.0 << 5.0 << 0;
  QTest::newRow("grid -10..0") << -10.0 << 0.0 << 10;
  QTest::newRow("heater 0.2..0.4 rounds to 0") << 0.2 << 0.4 << 0;
  QTest::newRow("ends rounded half to even") << 2.5 << 12.5 << 10; // 2 .. 12
}

void TestPlotScale::getXmajor() {
  QFETCH(double, xmin);
  QFETCH(double, xmax);
  QFETCH(int, ticks);
  int16_t n = -99;
  ::GetXmajor(xmin, xmax, n);
  QCOMPARE(int(n), ticks);
}

void TestPlotScale::autoScaleY_data() {
  QTest::addColumn<double>("maxValue");
  QTest::addColumn<double>("top");
  QTest::addColumn<int>("ticks");
  QTest::newRow("37") << 37.0 << 40.0 << 8;
  QTest::newRow("0.05 clamps to 0.1") << 0.05 << 0.1 << 10;
  QTest::newRow("negative clamps to 0.1") << -3.0 << 0.1 << 10;
  QTest::newRow("1.0005") << 1.0005 << 1.0 << 10;
  QTest::newRow("1.2") << 1.2 << 1.25 << 5;
  QTest::newRow("14") << 14.0 << 15.0 << 6;
  QTest::newRow("1.7") << 1.7 << 1.75 << 7;
  QTest::newRow("2") << 2.0 << 2.0 << 4;
  QTest::newRow("250") << 250.0 << 250.0 << 5;
  QTest::newRow("2.9") << 2.9 << 3.0 << 6;
  QTest::newRow("4.5") << 4.5 << 5.0 << 10;
  QTest::newRow("5.5") << 5.5 << 6.0 << 6;
  QTest::newRow("0.75") << 0.75 << 0.8 << 8;
  QTest::newRow("90") << 90.0 << 100.0 << 10;
  QTest::newRow("1000") << 1000.0 << 1000.0 << 10;
  QTest::newRow("huge clamps to 1e6") << 1e8 << 1e6 << 10;
}

void TestPlotScale::autoScaleY() {
  QFETCH(double, maxValue);
  QFETCH(double, top);
  QFETCH(int, ticks);
  MeasMatrix m = NewMatrix();
  // the largest value sits in the middle of the second curve
  fill(m, kCurrentBlock, 2, {0, 1, 2}, 6, 1, [&](int k, double x) { return k == 2 && x == 1 ? maxValue : maxValue / 10; });
  double ymax = -1;
  int16_t n = -1;
  ::AutoScaleY(m, kCurrentBlock, 1, ymax, n);
  QCOMPARE(ymax, top);
  QCOMPARE(int(n), ticks);
}

void TestPlotScale::autoScaleYWalksOnlyTheBlock() {
  MeasMatrix m = NewMatrix();
  // set-points not yet measured (negative curve numbers) and rows after the end do not count
  fill(m, kCurrentBlock, 1, {0, 1}, 6, 1, [](int, double) { return 3.0; });
  m[2] = {-2, 500, 0, 0, 0, 0, 0};
  m[3] = {2, 700, 0, 0, 0, 0, 0};
  double ymax = 0;
  int16_t n = 0;
  ::AutoScaleY(m, kCurrentBlock, 1, ymax, n);
  QCOMPARE(ymax, 3.0);
  QCOMPARE(int(n), 6);

  m[0][0] = -1; // empty block
  ::AutoScaleY(m, kCurrentBlock, 1, ymax, n);
  QCOMPARE(ymax, 0.1);
  QCOMPARE(int(n), 10);

  // a full stored block ends after its last row: the fit block's values are not its own
  for (int r = kStoredBlock; r < kFitBlock; ++r) m[static_cast<size_t>(r)] = {1, 2, 0, 0, 0, 0, double(r)};
  m[kFitBlock] = {1, 900, 0, 0, 0, 0, 0};
  ::AutoScaleY(m, kStoredBlock, 1, ymax, n);
  QCOMPARE(ymax, 2.0);
}

void TestPlotScale::trackScaleY_data() {
  QTest::addColumn<int>("range");
  QTest::addColumn<double>("top");
  QTest::addColumn<int>("ticks");
  const double keep = 123;
  QTest::newRow("0 - 200 mA") << 0 << 200.0 << 10;
  QTest::newRow("0 - 100 mA") << 1 << 100.0 << 10;
  QTest::newRow("0 -  40 mA") << 2 << 40.0 << 8;
  QTest::newRow("0 -  20 mA") << 3 << 20.0 << 8;
  QTest::newRow("0 -  10 mA") << 4 << 10.0 << 10;
  QTest::newRow("0 -   5 mA") << 5 << 5.0 << 5;
  QTest::newRow("0 -   2 mA") << 6 << 2.0 << 8;
  QTest::newRow("0 -   1 mA") << 7 << 1.0 << 10;
  QTest::newRow("Automatic keeps the top") << 8 << keep << 10;
}

void TestPlotScale::trackScaleY() {
  QFETCH(int, range);
  QFETCH(double, top);
  QFETCH(int, ticks);
  PlotState p;
  p.dblPlotY1min = 7;
  p.dblPlotY1max = 123;
  p.intPlotY1ticks = 3;
  ScaleInputs in;
  in.xMode = kXManual;
  in.y1Mode = kYTrack;
  in.y2Mode = kYManual;
  in.iaRange = range;
  ApplyScaleModes(p, NewMatrix(), in);
  QCOMPARE(p.dblPlotY1max, top);
  QCOMPARE(int(p.intPlotY1ticks), ticks);
  QCOMPARE(p.dblPlotY1min, 0.0);
}

void TestPlotScale::scaleModes() {
  struct Case {
    const char *name;
    int type;
    double start, stop;
    double xmin, xmax;
    int ticks;
  };
  const Case xCases[] = {
      {"grid sweep -10..0", 0, -10, 0, -10, 0, 10},
      {"anode sweep from 2 starts at 0", 2, 2, 300, 0, 300, 6},
      {"anode sweep from 2.5 keeps 2.5", 2, 2.5, 300, 2.5, 300, 10}, // span 300 - 2 (2.5 to even)
      {"grid type from 1 keeps 1", 0, 1, 5, 1, 5, 4},
      {"heater sweep from 0 keeps 0", 8, 0, 6.3, 0, 6.3, 6},
      // a span rounding to 0 V gets one division, a count the next commit accepts
      {"heater sweep 0.2..0.4", 8, 0.2, 0.4, 0.2, 0.4, 1},
  };
  for (const Case &c : xCases) {
    PlotState p;
    p.dblPlotXmin = 55; // typed by the user, replaced in Track mode
    p.dblPlotXmax = 66;
    ScaleInputs in;
    in.intMeasType = c.type;
    in.dblVar1Start = c.start;
    in.dblVar1Stop = c.stop;
    in.y1Mode = in.y2Mode = kYManual;
    ApplyScaleModes(p, NewMatrix(), in);
    QVERIFY2(p.dblPlotXmin == c.xmin && p.dblPlotXmax == c.xmax && p.intPlotXticks == c.ticks, c.name);
  }

  MeasMatrix m = NewMatrix();
  fill(m, kCurrentBlock, 2, {0, 100, 200}, 6, 1, [](int k, double x) { return k * x / 10; }); // Ia up to 40
  for (int r = 0; r < 6; ++r) m[static_cast<size_t>(r)][2] = 0.3;                               // Is

  // Manual keeps every typed value; X manual too.
  PlotState typed;
  typed.dblPlotXmin = 10;
  typed.dblPlotXmax = 20;
  typed.intPlotXticks = 3;
  typed.dblPlotY1min = 1;
  typed.dblPlotY1max = 2;
  typed.intPlotY1ticks = 3;
  typed.dblPlotY2min = 4;
  typed.dblPlotY2max = 5;
  typed.intPlotY2ticks = 6;
  {
    PlotState p = typed;
    ScaleInputs in;
    in.xMode = kXManual;
    in.y1Mode = in.y2Mode = kYManual;
    in.dblVar1Stop = 300;
    ApplyScaleModes(p, m, in);
    QCOMPARE(p.dblPlotXmin, 10.0);
    QCOMPARE(p.dblPlotXmax, 20.0);
    QCOMPARE(int(p.intPlotXticks), 3);
    QCOMPARE(p.dblPlotY1min, 1.0);
    QCOMPARE(p.dblPlotY2max, 5.0);
  }
  // Auto on Y1 (Ia) and Copy on Y2: Y2 gets exactly Y1's range and ticks of this redraw.
  {
    PlotState p = typed;
    ScaleInputs in;
    in.xMode = kXManual;
    in.y1Mode = kYAuto;
    in.y2Mode = kYCopy;
    in.y1Var = 1;
    in.y2Var = 2;
    ApplyScaleModes(p, m, in);
    QCOMPARE(p.dblPlotY1min, 0.0);
    QCOMPARE(p.dblPlotY1max, 40.0);
    QCOMPARE(int(p.intPlotY1ticks), 8);
    QCOMPARE(p.dblPlotY2min, 0.0);
    QCOMPARE(p.dblPlotY2max, 40.0);
    QCOMPARE(int(p.intPlotY2ticks), 8);
  }
  // Auto on Y2 takes its own variable (Is); Track on Y2 follows the Is range list.
  {
    PlotState p = typed;
    ScaleInputs in;
    in.xMode = kXManual;
    in.y1Mode = kYManual;
    in.y2Mode = kYAuto;
    in.y2Var = 2;
    ApplyScaleModes(p, m, in);
    QCOMPARE(p.dblPlotY2max, 0.3);
    QCOMPARE(int(p.intPlotY2ticks), 6);
    QCOMPARE(p.dblPlotY1max, 2.0);
    in.y2Mode = kYTrack;
    in.iaRange = 0;
    in.isRange = 5;
    ApplyScaleModes(p, m, in);
    QCOMPARE(p.dblPlotY2max, 5.0);
    QCOMPARE(int(p.intPlotY2ticks), 5);
    QCOMPARE(p.dblPlotY2min, 0.0);
  }
  // Auto never sets a top that the range check refuses: a flat fit's dV/dIa (1e8 kohm) gets
  // 1000, the highest top a commit accepts. Heater sweeps read dV/dIa from column 4.
  for (int sweepCol : {6, 3}) {
    MeasMatrix f = NewMatrix();
    const size_t col = sweepCol == 3 ? 4 : 3;
    f[kFitBlock] = {1, 0, 0, 0, 0, 0, 0};
    f[kFitBlock][col] = 100000000;
    f[kFitBlock + 1][0] = -1;
    PlotState p = typed;
    ScaleInputs in;
    in.xMode = kXManual;
    in.y1Mode = kYAuto;
    in.y1Var = 5;
    in.y2Mode = kYManual;
    in.intSweepCol = sweepCol;
    ApplyScaleModes(p, f, in);
    QCOMPARE(p.dblPlotY1max, 1000.0);
    QCOMPARE(int(p.intPlotY1ticks), 10);
    p.dblPlotXmaxLimit = 1000;
    QString degree = QStringLiteral("3");
    QCOMPARE(CheckGraphFields(p, degree), std::optional<QString>());
  }
  // Auto with "none" looks at block 0, column 0: the curve numbers.
  {
    PlotState p = typed;
    ScaleInputs in;
    in.xMode = kXManual;
    in.y1Mode = kYAuto;
    in.y1Var = 0;
    in.y2Mode = kYManual;
    ApplyScaleModes(p, m, in);
    QCOMPARE(p.dblPlotY1max, 2.0);
  }
}

void TestPlotScale::curveWalkAndColors() {
  MeasMatrix m = NewMatrix();
  // curve numbers are compared as whole numbers: 1.2 belongs to curve 1
  m[0][0] = 1;
  m[1][0] = 1.2;
  m[2][0] = 2;
  m[3][0] = 3;
  m[4][0] = 3;
  m[5][0] = -4; // not measured: ends the block
  m[6][0] = 4;
  std::vector<std::array<int, 3>> seen;
  ForEachCurve(m, kCurrentBlock, [&](int k, int first, int last) { seen.push_back({k, first, last}); });
  const std::vector<std::array<int, 3>> want = {{1, 0, 1}, {2, 2, 2}, {3, 3, 4}};
  QCOMPARE(seen, want);

  const QRgb first10[10] = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                            qRgb(0, 255, 255), qRgb(255, 0, 255), qRgb(255, 0, 0), qRgb(0, 255, 0),
                            qRgb(0, 0, 255), qRgb(0, 255, 255)};
  for (int k = 1; k <= 10; ++k) {
    QCOMPARE(CurveColor(k), first10[k - 1]);
    QCOMPARE(CurveColor(k + 10), first10[k - 1]);
  }
  QCOMPARE(CurveColor(21), CurveColor(1)); // the table starts again
}

void TestPlotScale::loadLine() {
  // 10 kohm from 300 V: 30 mA at 0 V down to 0 mA at 300 V.
  auto s = LoadLineSegments(300, 10, 0, 300, 0, 40);
  QCOMPARE(int(s.size()), 100);
  QCOMPARE(s.front().x1, 0.0);
  QCOMPARE(s.front().y1, 30.0);
  QVERIFY(qAbs(s.back().x2 - 300) < 1e-9);
  QVERIFY(qAbs(s.back().y2) < 1e-9);
  // With the supply at 250 V the steps from 250 V on lie at or below 0 mA and are left out.
  s = LoadLineSegments(250, 10, 0, 300, 0, 40);
  QCOMPARE(int(s.size()), 84); // starts 0, 3, ..., 249
  // Only where it lies strictly inside the Y range: with Y 0..20 it starts at 100 V.
  s = LoadLineSegments(300, 10, 0, 300, 0, 20);
  QVERIFY(s.front().x1 > 100 - 1e-9 && s.front().x1 < 103 + 1e-9);
  // Nothing for 0 (the start-up text) or anything up to 0.001 kohm.
  QVERIFY(LoadLineSegments(300, 0, 0, 300, 0, 40).empty());
  QVERIFY(LoadLineSegments(300, 0.001, 0, 300, 0, 40).empty());
  // An inverted Y range (Y1 min -5, max -0.000001 committed together) draws no line.
  QVERIFY(LoadLineSegments(300, 10, 0, 300, -5, -0.000001).empty());
}

void TestPlotScale::pmax() {
  // 1 W = 1000 mW with X 0..300 and Y 0..40: starts at 25 V and runs to X max.
  auto s = PmaxSegments(1000, 0, 300, 0, 40);
  QVERIFY(!s.empty());
  QCOMPARE(s.front().x1, 25.0);
  QCOMPARE(s.front().y1, 40.0);
  QVERIFY(s.back().x1 < 300 && s.back().x2 >= 300 - 1e-9);
  for (const PlotSegment &g : s) QVERIFY(qAbs(g.x1 * g.y1 - 1000) < 1e-6);
  // Inside the range from the start: begins at X min + 0.001.
  s = PmaxSegments(1000, 100, 300, 0, 40);
  QCOMPARE(s.front().x1, 100.001);
  QVERIFY(PmaxSegments(0, 0, 300, 0, 40).empty());
  // An empty X range must not hang.
  QVERIFY(PmaxSegments(1000, 300, 300, 0, 40).empty());
  // Ranges whose top is not above the bottom draw nothing instead of walking from -1e9 V.
  QVERIFY(PmaxSegments(1000, 0, 300, -5, -0.000001).empty());
  QVERIFY(PmaxSegments(1000, 0, 300, 40, 40).empty());
  // However far the hyperbola enters, the walk stays within the X range's 100 steps.
  QVERIFY(PmaxSegments(1000, 0, 300, 0, 1e-300).size() <= 101);
}

void TestPlotScale::cursorPick() {
  MeasMatrix m = NewMatrix();
  // Y1 (Ia): curve 1 y = x/10, curve 2 y = x/5; X 0..200 in column 6.
  fill(m, kCurrentBlock, 2, {0, 100, 200}, 6, 1, [](int k, double x) { return k * x / 10; });
  // Y2 (stored Is): one curve y = 30 - x/10.
  fill(m, kStoredBlock, 1, {50, 150}, 6, 2, [](int, double x) { return 30 - x / 10; });
  const CursorAxis y1{kCurrentBlock, 1, 0, 40, 1};
  const CursorAxis y2{kStoredBlock, 2, 0, 40, 7};

  struct Case {
    const char *name;
    int16_t cx, cy;
    bool found;
    double t, A;
    int axis;
  };
  const Case cases[] = {
      // X 0..200: cursor 500 is 100 V; curve 1 gives 10 mA (250), curve 2 20 mA (500), Y2 20 mA (500)
      {"nearest vertically: curve 2", 500, 480, true, 100, 20, 1},
      {"nearest vertically: curve 1", 500, 260, true, 100, 10, 1},
      {"tie between Y1 and Y2: Y1 wins", 500, 500, true, 100, 20, 1},
      {"Y2 nearer", 300, 620, true, 60, 24, 2},
      {"interpolated between points", 250, 0, true, 50, 5, 1},
      {"exactly the first X counts", 0, 0, true, 0, 0, 1},
      {"the last X does not (t < X(j+1))", 1000, 1000, false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    const auto r = CursorPick(m, 6, 0, 200, c.cx, c.cy, y1, y2);
    QVERIFY2(r.has_value() == c.found, c.name);
    if (!c.found) continue;
    QVERIFY2(qAbs(r->t - c.t) < 1e-9 && qAbs(r->A - c.A) < 1e-9 && r->axis == c.axis, c.name);
  }
  // Left of every curve's first X: nothing.
  const auto left = CursorPick(m, 6, -100, 200, 100, 0, y1, y2); // t = -70
  QVERIFY(!left);
  // An axis showing "none" is skipped.
  const CursorAxis off{kCurrentBlock, 1, 0, 40, 0};
  const auto r = CursorPick(m, 6, 0, 200, 300, 620, off, off);
  QVERIFY(!r);
  // B is not limited to the plot area.
  const auto high = CursorPick(m, 6, 0, 200, 900, 1700, CursorAxis{kCurrentBlock, 1, 0, 20, 1}, off);
  QVERIFY(high && high->B == 1800);
  QCOMPARE(high->label(), QStringLiteral("  Y1="));
}

void TestPlotScale::plotFileName_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("file");
  QTest::newRow("the start-up title") << "Title" << "Title.bmp";
  QTest::newRow("empty") << "" << ".bmp";
  QTest::newRow("blanks and dots stay") << "EL34 at 250.5 V" << "EL34 at 250.5 V.bmp";
  QTest::newRow("parent folder") << "../x" << ".._x.bmp";
  QTest::newRow("absolute path") << "/tmp/x" << "_tmp_x.bmp";
  QTest::newRow("characters a Linux name holds") << "12AX7: Ia(Va) *?\"<>|\\" << "12AX7: Ia(Va) *?\"<>|\\.bmp";
  QTest::newRow("control character") << QString("a\nb") << "a_b.bmp";
  QTest::newRow("only dots") << ".." << "...bmp";
}

void TestPlotScale::plotFileName() {
  QFETCH(QString, title);
  QFETCH(QString, file);
  QCOMPARE(PlotFileName(title), file);
}

QTEST_MAIN(TestPlotScale)
#include "tst_plotscale.moc"
