// SPDX-License-Identifier: GPL-3.0-or-later
// The redraw through the real main window: pixels of the plot at known places.
#include "Fixture.h"
#include "PlotTestData.h"
#include "gui/PlotCanvas.h"
#include "plot/PlotScale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace {
bool near(const QColor &c, const QColor &want, int tol = 60) {
  return qAbs(c.red() - want.red()) <= tol && qAbs(c.green() - want.green()) <= tol &&
         qAbs(c.blue() - want.blue()) <= tol;
}

// Does the canvas hold a pixel of (about) this colour within `px` pixels of user point (x, y)?
template <class C> bool colorNear(const C *c, double x, double y, const QColor &want, int px = 2, int tol = 0) {
  const QImage &img = c->image();
  const QPointF p = c->toPixel(x, y) * img.devicePixelRatio();
  for (int dy = -px; dy <= px; ++dy)
    for (int dx = -px; dx <= px; ++dx) {
      const int ix = int(p.x()) + dx, iy = int(p.y()) + dy;
      if (img.valid(ix, iy) && near(img.pixelColor(ix, iy), want, tol)) return true;
    }
  return false;
}

// Does the user rectangle (x1, y1)-(x2, y2) hold a pixel of about this colour?
template <class C> bool colorIn(const C *c, double x1, double y1, double x2, double y2, const QColor &want, int tol = 60) {
  const QImage &img = c->image();
  const double r = img.devicePixelRatio();
  const QRectF rect = QRectF(c->toPixel(x1, y1) * r, c->toPixel(x2, y2) * r).normalized();
  for (int y = int(rect.top()); y <= int(rect.bottom()); ++y)
    for (int x = int(rect.left()); x <= int(rect.right()); ++x)
      if (img.valid(x, y) && near(img.pixelColor(x, y), want, tol)) return true;
  return false;
}

const QColor kBlack(0, 0, 0), kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255);

// A main window on the anode-sweep type with a fixed Y1 range 0..40 in 4 divisions, X 0..200 in
// 10 (the sweep's own range in Track mode).
struct PlotFixture : AppFixture {
  PlotCanvas *c;
  PlotFixture() {
    form->cboMeasType->setCurrentIndex(2);
    form->cboY1Scale->setCurrentIndex(1); // Manual
    form->session().plot.dblPlotY1min = 0;
    form->session().plot.dblPlotY1max = 40;
    form->session().plot.intPlotY1ticks = 4;
    form->session().setup.dblVar1Start = 0;
    form->session().setup.dblVar1Stop = 200;
    c = form->picScreen;
  }
  void redraw() { form->DrawPicture(); }
  void press(double x, double y) {
    QTest::mouseClick(c, Qt::LeftButton, {}, c->toPixel(x, y).toPoint());
  }
};
} // namespace

class TestPlotDraw : public QObject {
  Q_OBJECT
private slots:
  void canvas();
  void frameCurvesAndGrid();
  void colourOff();
  void keepPlot();
  void yAxesShowingNothing();
  void tickCountZero();
  void legendOf21Curves();
  void loadLineAndPmax();
  void cursor();
  void screenshot();
};

void TestPlotDraw::canvas() {
  Canvas c;
  c.setPixelRatioOverride(2); // a high-density screen: twice the pixels, same user scale
  c.clear();
  QCOMPARE(c.image().size(), QSize(2 * Canvas::kWidth, 2 * Canvas::kHeight));
  QCOMPARE(c.toPixel(-200, 1200), QPointF(0, 0));
  QCOMPARE(c.toPixel(1300, -200), QPointF(Canvas::kWidth, Canvas::kHeight));
  c.line(0, 500, 1000, 500, kRed);
  QCOMPARE(c.colorAt(300, 500), kRed);
  QCOMPARE(c.colorAt(300, 520), kWhite);

  // printing moves to the next line, lower on the surface, at the left edge
  c.setPrintPos(100, 700);
  c.print({QStringLiteral("a"), 1.5});
  QCOMPARE(c.currentX(), -200.0);
  QVERIFY(c.currentY() < 700 && c.currentY() > 600);
  QVERIFY(colorIn(&c, 100, 700, 250, 640, kBlack, 100));

  // a solid-filled circle: outline in the foreground colour, inside in the fill colour
  c.clear();
  c.setForeColor(kBlack);
  c.setFillStyle(Canvas::FillSolid);
  c.setFillColor(kRed);
  c.circle(500, 500, 40);
  QCOMPARE(c.colorAt(500, 500), kRed);
  QVERIFY(colorNear(&c, 540, 500, kBlack, 3));
  c.setFillStyle(Canvas::FillTransparent);
  c.circle(200, 500, 40);
  QCOMPARE(c.colorAt(200, 500), kWhite);
}

void TestPlotDraw::frameCurvesAndGrid() {
  PlotFixture f;
  WriteAnodeCurves(*f.form, 3, 11);
  f.redraw();
  QCOMPARE(f.form->session().plot.dblPlotXmax, 200.0);
  QCOMPARE(int(f.form->session().plot.intPlotXticks), 10);
  // the frame
  for (auto [x, y] : {std::pair{550.0, 0.0}, {0.0, 550.0}, {1000.0, 550.0}, {550.0, 1000.0}})
    QVERIFY2(f.c->colorAt(x, y) == kBlack, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
  // curves by position: 1 black, 2 red, 3 green; between two points (Va 110 V)
  QVERIFY(colorNear(f.c, 550, intScale(110.0 / 20, 0, 40), kBlack));
  QVERIFY(colorNear(f.c, 550, intScale(2 * 110.0 / 20, 0, 40), kRed));
  QVERIFY(colorNear(f.c, 550, intScale(3 * 110.0 / 20, 0, 40), kGreen));
  QVERIFY(!colorIn(f.c, 560, 600, 640, 1000, kRed, 0)); // nothing red above curve 2's area
  // the grid: green, vertical every 20 V, horizontal every 10 mA
  QCOMPARE(f.c->colorAt(300, 900), kGreen);
  QCOMPARE(f.c->colorAt(150, 750), kGreen);
  QCOMPARE(f.c->colorAt(150, 700), kWhite);
  f.form->chkGrid->click();
  QCOMPARE(f.c->colorAt(300, 900), kWhite);
  QCOMPARE(f.c->colorAt(150, 750), kWhite);
  QCOMPARE(f.c->colorAt(550, 0), kBlack); // the frame stays
}

void TestPlotDraw::colourOff() {
  PlotFixture f;
  WriteAnodeCurves(*f.form, 3, 11);
  f.form->session().blnComplianceError = true;
  f.redraw();
  QVERIFY(colorIn(f.c, 640, 1130, 1000, 1060, kBlue));        // the logo
  QVERIFY(colorIn(f.c, -100, -100, 400, -180, kRed));          // "Compliance Error"
  f.form->chkColor->click();                                   // colours off
  QVERIFY(!f.form->chkColor->isChecked());
  QVERIFY(colorNear(f.c, 550, intScale(2 * 110.0 / 20, 0, 40), kBlack));
  QVERIFY(colorNear(f.c, 550, intScale(3 * 110.0 / 20, 0, 40), kBlack));
  QVERIFY(!colorIn(f.c, 0, 0, 1000, 1000, kRed, 100));         // no red curve
  QVERIFY(!colorIn(f.c, 0, 0, 1000, 1000, kGreen, 100));       // no green grid or curve
  QCOMPARE(f.c->colorAt(300, 900), kBlack);                    // the grid is black
  QVERIFY(!colorIn(f.c, 640, 1130, 1000, 1060, kBlue, 100));   // the logo is black
  QVERIFY(colorIn(f.c, 640, 1130, 1000, 1060, kBlack, 60));
  QVERIFY(colorIn(f.c, -100, -100, 400, -180, kRed));          // the warning stays red
}

void TestPlotDraw::keepPlot() {
  PlotFixture f;
  WriteAnodeCurves(*f.form, 2, 11);
  f.redraw();
  const double oldY = intScale(2 * 110.0 / 20, 0, 40);
  QVERIFY(colorNear(f.c, 550, oldY, kRed));
  // A new Y1 range with "Keep Plot": the old curve stays under the new one.
  f.form->chkKeepPlot->setChecked(true);
  f.form->session().plot.dblPlotY1max = 80;
  f.redraw();
  const double newY = intScale(2 * 110.0 / 20, 0, 80);
  QVERIFY(colorNear(f.c, 550, newY, kRed));
  QVERIFY(colorNear(f.c, 550, oldY, kRed));
  // Without it the next redraw starts from white.
  f.form->chkKeepPlot->setChecked(false);
  f.redraw();
  QVERIFY(colorNear(f.c, 550, newY, kRed));
  QVERIFY(!colorNear(f.c, 550, oldY, kRed));
}

void TestPlotDraw::yAxesShowingNothing() {
  PlotFixture f;
  WriteAnodeCurves(*f.form, 3, 11);
  f.form->chkGrid->setChecked(false);
  f.form->cboY1Var->setCurrentIndex(0);
  f.form->cboY2Var->setCurrentIndex(0);
  QVERIFY(!f.form->cboY1Marker->isEnabled());
  QVERIFY(f.form->lblY1Unit->text().isEmpty());
  QVERIFY(!colorIn(f.c, 5, 5, 995, 995, kBlack, 100)); // no curves inside the frame
  QVERIFY(!colorIn(f.c, -150, 1000, -10, 0, kBlack, 100)); // no Y1 labels or ticks
  // "stored Is" with nothing stored: the axis is drawn, no curves
  f.form->cboY1Var->setCurrentIndex(7);
  QVERIFY(f.form->cboY1Marker->isEnabled());
  QCOMPARE(f.form->lblY1Unit->text(), QStringLiteral("mA"));
  QVERIFY(colorIn(f.c, -150, 1000, -10, 0, kBlack, 100));
  QVERIFY(!colorIn(f.c, 5, 5, 995, 995, kBlack, 100));
  // after "Store" the stored curves appear
  f.form->cmdStore_Click();
  f.redraw();
  QVERIFY(colorIn(f.c, 5, 5, 995, 995, kRed, 0));
}

void TestPlotDraw::tickCountZero() {
  PlotFixture f;
  // A heater sweep whose span rounds to 0 V: no tick count can be chosen.
  f.form->cboMeasType->setCurrentIndex(8);
  f.form->session().setup.dblVar1Start = 0.2;
  f.form->session().setup.dblVar1Stop = 0.4;
  f.redraw();
  // one division: ticks at both ends, no vertical grid line, and a count the next commit takes
  QCOMPARE(int(f.form->session().plot.intPlotXticks), 1);
  QCOMPARE(f.form->txtXmajor->text(), QStringLiteral("1"));
  QCOMPARE(f.c->colorAt(1000, -4), kBlack);
  QCOMPARE(f.c->colorAt(0, -4), kBlack);
  QVERIFY(!colorIn(f.c, 5, 5, 995, 5, kGreen, 0));
  f.ui.clear();
  TypeAndEnter(f.form->txtXmin, f.form->txtXmin->text());
  QCOMPARE(f.ui.warnings(), QStringList());
}

void TestPlotDraw::legendOf21Curves() {
  PlotFixture f;
  WriteAnodeCurves(*f.form, 21, 2);
  f.form->session().setup.intVar2Count = 21;
  for (int k = 0; k < 21; ++k) f.form->session().setup.dblVar2List[size_t(k)] = -k;
  f.redraw();
  // The entries close up: the 21st (" -20 ", black as the colours start again) is printed on
  // the canvas, clear of its bottom edge, where 60 units a line would have put the 16th.
  QVERIFY(colorIn(f.c, 1175, -150, 1300, -195, kBlack, 100));
  // ... and each entry still has a band of its own: between two entries there is a white row.
  const double pitch = 970.0 / 21;
  for (int n : {1, 10, 20}) {
    const double gap = 820 - pitch * n - pitch + 2; // just above the next entry's top
    QVERIFY(!colorIn(f.c, 1175, gap, 1300, gap, kBlack, 100));
  }
}

void TestPlotDraw::loadLineAndPmax() {
  PlotFixture f;
  f.form->chkGrid->setChecked(false);
  f.form->session().setup.dblVar1Stop = 300; // X 0..300 in Track mode
  f.form->txtRload->setText(QStringLiteral("10"));
  f.redraw();
  QCOMPARE(f.form->session().plot.dblPlotXmax, 300.0);
  // 30 mA at 0 V down to 0 mA at 300 V, green
  QVERIFY(colorNear(f.c, intScale(160, 0, 300), intScale(14, 0, 40), kGreen));
  QVERIFY(colorNear(f.c, 0, intScale(30, 0, 40), kGreen));
  QVERIFY(!colorNear(f.c, intScale(160, 0, 300), intScale(20, 0, 40), kGreen, 4));
  QVERIFY(colorIn(f.c, 1150, 40, 1300, -80, kGreen)); // "Rload (k):" and its value

  // 1 W: the hyperbola enters at 25 V (1000 mW / 40 mA), red, and runs to 300 V
  f.form->txtPmax->setText(QStringLiteral("1"));
  f.redraw();
  QVERIFY(colorNear(f.c, intScale(50, 0, 300), intScale(20, 0, 40), kRed));
  QVERIFY(colorNear(f.c, intScale(250, 0, 300), intScale(4, 0, 40), kRed));
  QVERIFY(colorIn(f.c, 1150, 180, 1300, 100, kRed));

  // 0, or text that is not a number: nothing drawn, nothing said
  const QStringList bad = {QStringLiteral("0"), QStringLiteral("abc"), QString(), QStringLiteral("1e999")};
  for (const QString &t : bad) {
    f.form->txtRload->setText(t);
    f.form->txtPmax->setText(t);
    TypeAndEnter(f.form->txtRload, t); // commits through ReadFields as a user would
    QVERIFY2(!colorIn(f.c, -200, 1200, 1300, -200, kGreen, 0), qPrintable(t));
    QVERIFY2(!colorIn(f.c, -200, 1200, 1300, -200, kRed, 0), qPrintable(t));
  }
  QVERIFY(f.ui.warnings().isEmpty());

  // Load line and limit only for currents against an anode or screen voltage
  f.form->txtRload->setText(QStringLiteral("10"));
  f.form->cboMeasType->setCurrentIndex(0); // grid sweep
  QVERIFY(!colorIn(f.c, 1150, 40, 1300, -80, kGreen, 0));
}

void TestPlotDraw::cursor() {
  PlotFixture f;
  f.form->chkGrid->setChecked(false);
  WriteAnodeCurves(*f.form, 2, 11);
  f.redraw();
  // Press near curve 1 (black, 5 mA at 100 V = 125) and below curve 2 (250)
  f.press(500, 140);
  QVERIFY(f.form->session().blnCursorOn);
  QVERIFY(qAbs(f.form->session().intCursorX - 500) <= 3);
  QVERIFY(colorNear(f.c, f.form->session().intCursorX, 125, kRed, 1)); // the marker, on curve 1
  QVERIFY(colorIn(f.c, f.form->session().intCursorX, 1000, f.form->session().intCursorX, 600, kGreen, 0)); // dotted line
  QVERIFY(colorIn(f.c, 950, -125, 1300, -190, kBlack, 60)); // the readout text

  // Press nearer curve 2 (red itself): the marker leaves curve 1
  f.press(500, 230);
  QVERIFY(!colorNear(f.c, f.form->session().intCursorX, 125, kRed, 1));

  // Press on a label outside the plot area: the readout goes away
  f.press(1100, 500);
  QVERIFY(!f.form->session().blnCursorOn);
  QVERIFY(!colorIn(f.c, 0, 0, 1000, 1000, kGreen, 0));

  // Left of every curve's first X: no marker and no line
  for (int r = 0; r < 22; ++r) f.form->session().dblMeasMatrix[static_cast<size_t>(r)][6] += 100; // 100..300 V
  f.form->cboXScale->setCurrentIndex(1); // Manual, 0..200 V
  f.press(100, 100);                     // 20 V
  QVERIFY(f.form->session().blnCursorOn);
  QVERIFY(!colorIn(f.c, 0, 0, 1000, 1000, kGreen, 0));
  QVERIFY(f.ui.warnings().isEmpty());

  // A new measurement type removes the readout
  f.press(500, 140);
  QVERIFY(f.form->session().blnCursorOn);
  f.form->cboMeasType->setCurrentIndex(3);
  QVERIFY(!f.form->session().blnCursorOn);
}

void TestPlotDraw::screenshot() {
  PlotFixture f;
  f.form->cboY1Scale->setCurrentIndex(0); // Auto
  f.form->cboY2Var->setCurrentIndex(2);   // Is on the right
  f.form->cboY2Scale->setCurrentIndex(0);
  f.form->session().setup.dblVar1Stop = 300;
  f.form->session().setup.intVar2Count = 4;
  f.form->session().setup.dblVar2List = {0, -2, -4, -6};
  f.form->txtTitle->setText(QStringLiteral("EL84 triode curves"));
  f.form->optTitleTop->setChecked(true);
  f.form->txtRload->setText(QStringLiteral("10"));
  f.form->txtPmax->setText(QStringLiteral("2"));
  f.form->UpdateMeasFields();
  WriteAnodeCurves(*f.form, 4, 21, 300);
  f.redraw();
  f.press(520, 560);
  QVERIFY(f.form->session().blnCursorOn);
  SaveScreenshot(f.c, QStringLiteral("plot-curves"));
  SaveScreenshot(f.form.get(), QStringLiteral("plot-main-window"));
}

QTEST_MAIN(TestPlotDraw)
#include "tst_plotdraw.moc"
