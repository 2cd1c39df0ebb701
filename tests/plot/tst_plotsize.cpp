// SPDX-License-Identifier: GPL-3.0-or-later
// The plot at other sizes than the one it was laid out for: pixel for pixel the same at that
// size, and every mark at the same place relative to the axes when it is larger.
#include "Fixture.h"
#include "PlotTestData.h"
#include "gui/FrmSavePlot.h"
#include "gui/PlotCanvas.h"
#include "plot/PlotScale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <climits>
#include <tuple>
#include <QXmlStreamReader>

namespace {
const QString kReference = QStringLiteral(VELMOR_TEST_DATA "/plot/data/plot-551x361.png");

// Every layer of the redraw: title, logo, both Y axes, grid, legend, load line, Pmax,
// curves with markers and lines, and the cursor readout.
struct SceneFixture : AppFixture {
  SceneFixture() {
    form->cboMeasType->setCurrentIndex(2);
    form->cboY2Var->setCurrentIndex(2); // Is on the right
    form->session().setup.dblVar1Start = 0;
    form->session().setup.dblVar1Stop = 300;
    form->session().setup.intVar2Count = 4;
    form->session().setup.dblVar2List = {0, -2, -4, -6};
    form->txtTitle->setText(QStringLiteral("EL84 triode curves"));
    form->optTitleTop->setChecked(true);
    form->txtRload->setText(QStringLiteral("10"));
    form->txtPmax->setText(QStringLiteral("2"));
    form->UpdateMeasFields();
    WriteAnodeCurves(*form, 4, 21, 300);
    form->DrawPicture();
    Session &S = form->session();
    S.PlaceCursor(520, 560);
    S.blnCursorOn = true;
    form->DrawPicture();
  }
  QImage plot() const {
    return form->picScreen->image().convertToFormat(QImage::Format_RGB32);
  }
  // The plot `factor` times as wide and high as laid out: the window grows by the difference.
  void growPlot(int factor) {
    const QSize extra = QSize(551, 361) * (factor - 1);
    form->resize(form->minimumSize() + extra);
    QCOMPARE(form->picScreen->size(), QSize(551, 361) * factor);
    QCOMPARE(form->session().canvas.logicalSize(), QSize(551, 361) * factor);
  }
  // The logical pixel of every measured point of the current block on the Y1 (Ia) axis and
  // the Y2 (Is) axis, curve by curve.
  std::vector<std::vector<QPointF>> points(int yColumn, double ymin, double ymax) const {
    const Session &S = form->session();
    std::vector<std::vector<QPointF>> out;
    ForEachCurve(S.dblMeasMatrix, kCurrentBlock, [&](int, int first, int last) {
      out.emplace_back();
      for (int r = first; r <= last; ++r) {
        const auto &row = S.dblMeasMatrix[size_t(r)];
        out.back().push_back(S.canvas.toPixel(intScale(row[6], S.plot.dblPlotXmin, S.plot.dblPlotXmax),
                                              intScale(row[size_t(yColumn)], ymin, ymax)));
      }
    });
    return out;
  }
};

// Within a pixel across and down.
bool within1(const QPointF &a, const QPointF &b) { return qAbs(a.x() - b.x()) <= 1 && qAbs(a.y() - b.y()) <= 1; }

bool dark(QRgb c) { return qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 110; }

// The top-left of the black ink in a window of the image (logical pixels from `at`), as an
// offset from `at`; (-1, -1) when there is none.
QPoint inkFrom(const QImage &img, QPointF at, QSize window) {
  int left = INT_MAX, top = INT_MAX;
  const QPoint a = at.toPoint();
  for (int y = a.y(); y < a.y() + window.height(); ++y)
    for (int x = a.x() - 2; x < a.x() + window.width(); ++x)
      if (img.valid(x, y) && dark(img.pixel(x, y))) {
        left = std::min(left, x - a.x());
        top = std::min(top, y - a.y());
      }
  return left == INT_MAX ? QPoint(-1, -1) : QPoint(left, top);
}
} // namespace

class TestPlotSize : public QObject {
  Q_OBJECT
private slots:
  void sameAsBeforeAtTheLaidOutSize();
  void twiceTheSize();
  void redrawnAsItWasAfterAResize();
  void anotherScreenDensity();
  void svgHoldsEveryCurveAsOneLine();
  void printSizes();
  void tooMuchKeptToDrawAgain();
};

void TestPlotSize::sameAsBeforeAtTheLaidOutSize() {
  SceneFixture f;
  const QImage now = f.plot();
  QCOMPARE(now.size(), QSize(551, 361));
  if (qEnvironmentVariableIsSet("VELMOR_WRITE_REFERENCE")) {
    QVERIFY(now.save(kReference));
    QSKIP("reference written");
  }
  const QImage ref = QImage(kReference).convertToFormat(QImage::Format_RGB32);
  QVERIFY2(!ref.isNull(), qPrintable(kReference));
  if (now != ref) {
    now.save(QStringLiteral(VELMOR_ARTIFACTS "/plot-551x361-now.png"));
    int differ = 0;
    for (int y = 0; y < ref.height(); ++y)
      for (int x = 0; x < ref.width(); ++x) differ += ref.pixel(x, y) != now.pixel(x, y);
    QFAIL(qPrintable(QStringLiteral("%1 pixels differ from the reference").arg(differ)));
  }
}

void TestPlotSize::twiceTheSize() {
  SceneFixture f;
  const Session &S = f.form->session();
  const QImage one = f.plot();
  const int n = S.plot.intPlotXticks, m = S.plot.intPlotY1ticks;
  struct Mark {
    QString what;
    double x, y;
  };
  std::vector<Mark> labels;
  for (int i = 0; i <= n; ++i) labels.push_back({QStringLiteral("X label %1").arg(i), 1000.0 * i / n - 15, -20});
  for (int i = 0; i <= m; ++i) labels.push_back({QStringLiteral("Y1 label %1").arg(i), -100, 980.0 * i / m + 30});
  std::vector<QPointF> labelAt1;
  std::vector<QPoint> inkAt1;
  for (const Mark &l : labels) {
    labelAt1.push_back(S.canvas.toPixel(l.x, l.y));
    inkAt1.push_back(inkFrom(one, labelAt1.back(), {40, 14}));
    QVERIFY2(inkAt1.back().x() >= 0, qPrintable(l.what));
  }
  const auto curvesAt1 = f.points(1, S.plot.dblPlotY1min, S.plot.dblPlotY1max);

  f.growPlot(2);
  f.form->DrawPicture();
  const QImage two = f.plot();
  QCOMPARE(two.size(), QSize(1102, 722));
  // Texts keep their size in points: each starts at twice its place, its ink as far from there.
  for (size_t i = 0; i < labels.size(); ++i) {
    const QPointF at = S.canvas.toPixel(labels[i].x, labels[i].y);
    QVERIFY2(within1(at, 2 * labelAt1[i]), qPrintable(labels[i].what));
    const QPoint ink = inkFrom(two, at, {40, 14});
    QVERIFY2((ink - inkAt1[i]).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1: ink at %2,%3, was %4,%5").arg(labels[i].what).arg(ink.x()).arg(ink.y())
                            .arg(inkAt1[i].x()).arg(inkAt1[i].y())));
  }
  // Ticks below the X axis.
  for (int i = 1; i <= n; ++i) { // the markers at the origin cover the first
    const QPoint axis = S.canvas.toPixel(1000.0 * i / n, 0).toPoint(), end = S.canvas.toPixel(1000.0 * i / n, -5).toPoint();
    bool tick = false;
    for (int y = axis.y() + 1; y <= end.y(); ++y)
      for (int dx = -1; dx <= 1; ++dx) tick = tick || dark(two.pixel(axis.x() + dx, y));
    QVERIFY2(tick, qPrintable(QStringLiteral("tick %1").arg(i)));
  }
  // Every point of every curve: the curve runs through twice its place.
  const auto curvesAt2 = f.points(1, S.plot.dblPlotY1min, S.plot.dblPlotY1max);
  QCOMPARE(curvesAt2.size(), curvesAt1.size());
  for (size_t k = 0; k < curvesAt2.size(); ++k)
    for (size_t j = 1; j < curvesAt2[k].size(); ++j) { // every curve starts at the origin
      const QPointF p = curvesAt2[k][j];
      QVERIFY(within1(p, 2 * curvesAt1[k][j]));
      const QColor want = QColor::fromRgb(CurveColor(int(k) + 1));
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx)
          found = two.pixelColor(p.toPoint() + QPoint(dx, dy)) == want;
      QVERIFY2(found, qPrintable(QStringLiteral("curve %1 point %2").arg(k + 1).arg(j)));
    }
  SaveScreenshot(f.form->picScreen, QStringLiteral("plot-2x"));
}

void TestPlotSize::redrawnAsItWasAfterAResize() {
  // Curves kept on the plot ("Keep Plot") stay through a change of size, and the plot is the
  // same as before once the window is back at its laid-out size.
  SceneFixture f;
  const QImage before = f.plot();
  f.growPlot(2);
  f.form->resize(f.form->minimumSize());
  QCOMPARE(f.plot(), before);

  f.form->chkKeepPlot->setChecked(true);
  f.form->session().dblMeasMatrix[0][0] = -1; // the block emptied: only the kept plot shows curves
  f.form->DrawPicture();
  f.growPlot(2);
  QCOMPARE(f.plot().size(), QSize(1102, 722));
  const QImage grown = f.plot();
  // The first Ia curve's top point (300 V, 15 mA on 0..60) is still drawn at its place.
  const Session &S = f.form->session();
  const QPointF top = S.canvas.toPixel(intScale(300, S.plot.dblPlotXmin, S.plot.dblPlotXmax),
                                       intScale(15, S.plot.dblPlotY1min, S.plot.dblPlotY1max));
  bool found = false;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) found = found || grown.pixel(top.toPoint() + QPoint(dx, dy)) == qRgb(0, 0, 0);
  QVERIFY(found);
}

void TestPlotSize::anotherScreenDensity() {
  // Moved to a 2x screen: the plot is drawn again with twice the pixels, exactly as a fresh
  // redraw there draws it.
  SceneFixture f;
  f.form->picScreen->setPixelRatioOverride(2);
  QVERIFY(f.form->session().canvas.followPixelRatio());
  const QImage again = f.form->picScreen->image();
  QCOMPARE(again.size(), QSize(1102, 722));
  QCOMPARE(again.devicePixelRatio(), 2.0);
  f.form->DrawPicture();
  QCOMPARE(again, f.form->picScreen->image());
}

void TestPlotSize::svgHoldsEveryCurveAsOneLine() {
  SceneFixture f;
  Session &S = f.form->session();
  const QByteArray svg = PlotFileBytes(S, QStringLiteral("p.svg"), f.plot());
  QSvgRenderer renderer(svg);
  QVERIFY(renderer.isValid());
  QCOMPARE(renderer.viewBox(), QRect(0, 0, 551, 361));
  {
    // For looking at: the drawing as an SVG viewer shows it.
    QImage look(QSize(551, 361) * 2, QImage::Format_RGB32);
    look.fill(Qt::white);
    QPainter p(&look);
    renderer.render(&p);
    p.end();
    look.save(QStringLiteral(VELMOR_ARTIFACTS "/plot-export-svg-rendered.png"));
  }
  QFile out(QStringLiteral(VELMOR_ARTIFACTS "/plot-export.svg"));
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.write(svg);
  out.close();

  // Every polyline with the stroke in force around it.
  struct Line {
    QString stroke;
    std::vector<QPointF> points;
  };
  std::vector<Line> lines;
  QXmlStreamReader xml(svg);
  std::vector<QString> strokes{QString()};
  int texts = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto a = xml.attributes();
      strokes.push_back(a.hasAttribute(QStringLiteral("stroke")) ? a.value(QStringLiteral("stroke")).toString() : strokes.back());
      if (xml.name() == QLatin1String("text")) ++texts;
      if (xml.name() == QLatin1String("polyline")) {
        Line l{strokes.back(), {}};
        const QStringList nums = a.value(QStringLiteral("points")).toString().split(QRegularExpression(QStringLiteral("[ ,]+")), Qt::SkipEmptyParts);
        for (int i = 0; i + 1 < nums.size(); i += 2) l.points.emplace_back(nums[i].toDouble(), nums[i + 1].toDouble());
        lines.push_back(l);
      }
    } else if (xml.isEndElement()) {
      strokes.pop_back();
    }
  }
  QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
  QVERIFY(texts > 10); // axis labels, titles, legend: text, not pixels

  auto same = [](const std::vector<QPointF> &a, const std::vector<QPointF> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if ((a[i] - b[i]).manhattanLength() > 0.01) return false;
    return true;
  };
  for (const auto &[column, mn, mx] : {std::tuple{1, S.plot.dblPlotY1min, S.plot.dblPlotY1max},
                                       std::tuple{2, S.plot.dblPlotY2min, S.plot.dblPlotY2max}}) {
    // The user scale on 551 x 361, not rounded to pixels: a vector file keeps the exact places.
    std::vector<std::vector<QPointF>> curves;
    ForEachCurve(S.dblMeasMatrix, kCurrentBlock, [&](int, int first, int last) {
      curves.emplace_back();
      for (int r = first; r <= last; ++r) {
        const auto &row = S.dblMeasMatrix[size_t(r)];
        const double u = intScale(row[6], S.plot.dblPlotXmin, S.plot.dblPlotXmax), v = intScale(row[size_t(column)], mn, mx);
        curves.back().emplace_back((u + 200) * 551 / 1500, (1200 - v) * 361 / 1400);
      }
    });
    QCOMPARE(int(curves.size()), 4);
    for (size_t k = 0; k < curves.size(); ++k) {
      const QString colour = QColor::fromRgb(CurveColor(int(k) + 1)).name();
      const auto n = std::count_if(lines.begin(), lines.end(), [&](const Line &l) {
        return l.stroke.compare(colour, Qt::CaseInsensitive) == 0 && same(l.points, curves[k]);
      });
      QVERIFY2(n == 1, qPrintable(QStringLiteral("column %1 curve %2: %3 lines").arg(column).arg(k + 1).arg(n)));
    }
  }
}

void TestPlotSize::printSizes() {
  SceneFixture f;
  Session &S = f.form->session();
  for (int factor : {2, 4}) {
    const QByteArray png = PlotFileBytes(S, QStringLiteral("p.%1x.png").arg(factor), f.plot());
    QImage img;
    QVERIFY(img.loadFromData(png, "PNG"));
    QCOMPARE(img.size(), QSize(551, 361) * factor);
    img = img.convertToFormat(QImage::Format_RGB32);
    img.save(QStringLiteral(VELMOR_ARTIFACTS "/plot-export-%1x.png").arg(factor));
    // The same plot, finer: every curve point in its colour at factor times its place.
    const auto curves = f.points(1, S.plot.dblPlotY1min, S.plot.dblPlotY1max);
    for (size_t k = 0; k < curves.size(); ++k)
      for (const QPointF &p : std::vector<QPointF>(curves[k].begin() + 1, curves[k].end())) {
        bool found = false;
        for (int dy = -2; dy <= 2 && !found; ++dy)
          for (int dx = -2; dx <= 2 && !found; ++dx)
            found = img.pixel((p * factor).toPoint() + QPoint(dx, dy)) == CurveColor(int(k) + 1);
        QVERIFY2(found, qPrintable(QStringLiteral("%1x: curve %2 at %3,%4").arg(factor).arg(k + 1).arg(p.x()).arg(p.y())));
      }
  }
  // The plain PNG is the plot as on screen.
  QImage plain;
  QVERIFY(plain.loadFromData(PlotFileBytes(S, QStringLiteral("p.png"), f.plot()), "PNG"));
  QCOMPARE(plain.convertToFormat(QImage::Format_RGB32), f.plot());
}

void TestPlotSize::tooMuchKeptToDrawAgain() {
  // Hours of runs kept on one plot: the list of drawing calls stops at its bound; a change of
  // size then asks for a redraw, and an export draws the plot as it stands now.
  SceneFixture f;
  Session &S = f.form->session();
  f.form->chkKeepPlot->setChecked(true);
  for (int i = 0; i < 400001; ++i) S.canvas.line(0, 0, 1, 1);
  QVERIFY(!S.canvas.replayable());
  QSignalSpy redraw(f.form->picScreen, &PlotCanvas::needsRedraw);
  f.growPlot(2);
  QCOMPARE(redraw.size(), 1);
  // The redraw it asked for has drawn the scene at the new size.
  const auto curves = f.points(1, S.plot.dblPlotY1min, S.plot.dblPlotY1max);
  const QImage now = f.plot();
  const QPointF mid = (curves[3][9] + curves[3][10]) / 2; // on the last curve's line
  bool found = false;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) found = found || now.pixel(mid.toPoint() + QPoint(dx, dy)) == CurveColor(4);
  QVERIFY(found);

  const QByteArray svg = PlotFileBytes(S, QStringLiteral("p.svg"), f.plot());
  QVERIFY(QSvgRenderer(svg).isValid());
  QVERIFY(svg.contains("<polyline"));
  QVERIFY(f.form->chkKeepPlot->isChecked()); // left as the user set it
  // A clear starts a complete list again.
  f.form->chkKeepPlot->setChecked(false);
  f.form->DrawPicture();
  QVERIFY(S.canvas.replayable());
}

QTEST_MAIN(TestPlotSize)
#include "tst_plotsize.moc"
