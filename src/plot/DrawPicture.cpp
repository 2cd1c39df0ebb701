// The plot's redraw: controls, scale modes, texts, frame, axes, overlays, curves and cursor,
// always in this order so that later layers lie on top of earlier ones.
#include "gui/Form1.h"
#include "base/Numbers.h"
#include "plot/FitCurves.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotScale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {
constexpr QRgb kBlack = 0xff000000u, kRed = 0xffff0000u, kBlue = 0xff0000ffu;

bool showsFit(int yVar) { return yVar >= 3 && yVar <= 5; }

// A redraw converts a curve colour for every point but meets only a few colours in a row;
// the conversion is kept for the last one.
const QColor &colorOf(QRgb rgb) {
  static QRgb last = kBlack;
  static QColor color = QColor::fromRgb(kBlack);
  if (rgb != last) {
    last = rgb;
    color = QColor::fromRgb(rgb);
  }
  // The caller gets the shared object itself, and a later call with another colour changes it, so
  // the reference must be used or copied before then.
  return color;
}
const QColor &black() {
  static const QColor c(Qt::black);
  return c;
}
const QColor &white() {
  static const QColor c(Qt::white);
  return c;
}
// 0 means nothing to draw: it covers variable 0, the -1 of a combo box without a selection and an
// index above 7. drawcurve() leaves at once on it.
int16_t goIndex(int yVar) { return static_cast<int16_t>(yVar >= 1 && yVar <= 7 ? yVar : 0); }
} // namespace

void Form1::DrawPicture() {
  if (!blnFormReady) return;
  show();
  // 1. The controls of an axis whose variable is "none" have nothing to set.
  struct Axis {
    QComboBox *var, *marker, *line, *scale;
    QLineEdit *mn, *mx, *major;
    QLabel *unit;
  };
  for (const Axis &a : {Axis{cboY1Var, cboY1Marker, cboY1Line, cboY1Scale, txtY1min, txtY1max,
                             txtY1major, lblY1Unit},
                        Axis{cboY2Var, cboY2Marker, cboY2Line, cboY2Scale, txtY2min, txtY2max,
                             txtY2major, lblY2Unit}}) {
    const int idx = a.var->currentIndex();
    const bool on = goIndex(idx) > 0;
    for (QWidget *w : std::initializer_list<QWidget *>{a.marker, a.line, a.scale, a.mn, a.mx, a.major})
      w->setEnabled(on);
    a.unit->setText(on ? QString::fromLatin1(kYVariables[idx].unit) : QString());
  }
  const int y1 = cboY1Var->currentIndex(), y2 = cboY2Var->currentIndex();
  const YVariable v1 = YVariableAt(y1, setup.intSweepCol), v2 = YVariableAt(y2, setup.intSweepCol);

  // 2. The fitted curves, before the scale modes: they are tabulated over the X range the
  //    user saw. Never while measuring: the block is still growing.
  if (dblMeasMatrix[kCurrentBlock][0] != -1 && (showsFit(y1) || showsFit(y2)) && intMeasStat != 5)
    FitCurves(dblMeasMatrix, kCurrentBlock, FitDegree(plot, txtDegree->text()), plot.dblPlotXmin,
              plot.dblPlotXmax, setup.intSweepCol);

  // 3. Scale modes.
  ScaleInputs in;
  in.xMode = cboXScale->currentIndex();
  in.y1Mode = cboY1Scale->currentIndex();
  in.y2Mode = cboY2Scale->currentIndex();
  in.y1Var = y1;
  in.y2Var = y2;
  in.iaRange = cboIaRange->currentIndex();
  in.isRange = cboIsRange->currentIndex();
  in.dblVar1Start = setup.dblVar1Start;
  in.dblVar1Stop = setup.dblVar1Stop;
  in.intMeasType = setup.intMeasType;
  in.intSweepCol = setup.intSweepCol;
  // The axes and curves below read their limits and tick counts from plot, so the modes have to be
  // settled before anything is drawn.
  ApplyScaleModes(plot, dblMeasMatrix, in);
  UpdateGraphFields();

  PlotCanvas &c = *picScreen;
  if (!chkKeepPlot->isChecked()) c.clear(Qt::white); // 4
  c.setScale(-200, 1200, 1300, -200);                 // 5
  Logo();                                              // 6
  PlotCompliance();
  PlotTitle();
  // The frame encloses the data area, 0 to 1000 both ways. The rest of the scale, -200 to 1300
  // across and -200 to 1200 upwards, is margin for texts.
  c.line(0, 0, 1000, 0); // 7. the frame
  c.line(0, 0, 0, 1000);
  c.line(1000, 0, 1000, 1000);
  c.line(0, 1000, 1000, 1000);
  DrawGrid(); // 8
  Xaxis(setup.strXAxisTitle, plot.dblPlotXmin, plot.dblPlotXmax, plot.intPlotXticks);
  Yaxis(QString::fromLatin1(v1.axisTitle), plot.dblPlotY1min, plot.dblPlotY1max, plot.intPlotY1ticks,
        QStringLiteral("left"), goIndex(y1));
  Yaxis(QString::fromLatin1(v2.axisTitle), plot.dblPlotY2min, plot.dblPlotY2max, plot.intPlotY2ticks,
        QStringLiteral("right"), goIndex(y2));
  PlotLegend(); // 9
  // 10. Load line and dissipation limit only make sense for currents against an anode or
  //     screen voltage.
  if (v1.firstRow == kCurrentBlock && (setup.intSweepCol == 5 || setup.intSweepCol == 6)) {
    // Both take the limits of the left axis, and the test above looks at Y1 alone, so a current
    // shown just on Y2 brings no overlay.
    PlotPmax(plot.dblPlotXmin, plot.dblPlotXmax, plot.dblPlotY1min, plot.dblPlotY1max);
    PlotRload(plot.dblPlotXmin, plot.dblPlotXmax, plot.dblPlotY1min, plot.dblPlotY1max);
  }
  // 11. The curves.
  drawcurve(static_cast<int16_t>(v1.firstRow), setup.intSweepCol, static_cast<int16_t>(v1.column),
            plot.dblPlotXmin, plot.dblPlotXmax, plot.dblPlotY1min, plot.dblPlotY1max,
            static_cast<int16_t>(cboY1Marker->currentIndex()),
            static_cast<int16_t>(cboY1Line->currentIndex()), goIndex(y1));
  // The X column and limits are the same as for Y1, but the Y limits are the right axis's own.
  // Drawn second, these curves lie over the first ones where they cross.
  drawcurve(static_cast<int16_t>(v2.firstRow), setup.intSweepCol, static_cast<int16_t>(v2.column),
            plot.dblPlotXmin, plot.dblPlotXmax, plot.dblPlotY2min, plot.dblPlotY2max,
            static_cast<int16_t>(cboY2Marker->currentIndex()),
            static_cast<int16_t>(cboY2Line->currentIndex()), goIndex(y2));
  PlotModel();
  // 12. The cursor readout.
  if (blnCursorOn)
    PlotCursor(static_cast<int16_t>(v1.firstRow), static_cast<int16_t>(v1.column),
               static_cast<int16_t>(v2.firstRow), static_cast<int16_t>(v2.column));
  c.update();
}

// Each curve is walked from first to last, both included. A point's marker is drawn before the
// segment that ends there, so lines lie over the markers; a curve of one point is a marker alone.
void Form1::drawcurve(int16_t intRow, int16_t intXcol, int16_t intYcol, double dblXmin,
                      double dblXmax, double dblYmin, double dblYmax, int16_t intMarker,
                      int16_t intline, int16_t intGo) {
  if (intGo <= 0) return;
  if (intXcol < 0 || intXcol > 6 || intYcol < 0 || intYcol > 6) return;
  const auto xc = static_cast<size_t>(intXcol), yc = static_cast<size_t>(intYcol);
  ForEachCurve(dblMeasMatrix, intRow, [&](int k, int first, int last) {
    const QRgb color = CurveColor(k);
    auto px = [&](int r) { return intScale(dblMeasMatrix[static_cast<size_t>(r)][xc], dblXmin, dblXmax); };
    auto py = [&](int r) { return intScale(dblMeasMatrix[static_cast<size_t>(r)][yc], dblYmin, dblYmax); };
    int16_t x = px(first), y = py(first);
    MyMarker(x, y, intMarker, color);
    for (int r = first + 1; r <= last; ++r) {
      // The scaled end of one segment is carried over as the start of the next, so neighbours meet
      // exactly and no point is converted twice.
      const int16_t nx = px(r), ny = py(r);
      MyMarker(nx, ny, intMarker, color);
      DrawSegment(x, y, nx, ny, intline, color);
      x = nx;
      y = ny;
    }
  });
}

void Form1::MyMarker(int16_t intX, int16_t intY, int16_t intMarker, uint32_t lngColor) {
  PlotCanvas &c = *picScreen;
  c.setLineStyle(PlotCanvas::Solid);
  const QColor &color = colorOf(chkColor->isChecked() ? lngColor : kBlack);
  switch (intMarker) {
  case 1:
  case 2:
    c.setForeColor(color);
    c.setFillStyle(PlotCanvas::FillSolid);
    // Markers 1 and 2 differ just in the fill: white hides what lies beneath, and the outline
    // keeps the colour chosen above.
    c.setFillColor(intMarker == 1 ? white() : black());
    c.circle(intX, intY, 7);
    break;
  case 3:
    c.setForeColor(color);
    // The box is 14 units wide but 20 high because the units differ in size: at 551 x 361 pixels
    // that is 14 * 551 / 1500 = 5.14 by 20 * 361 / 1400 = 5.16 pixels, close to a square. The
    // cross of marker 4 fills the same box.
    c.line(intX - 7, intY - 10, intX + 7, intY - 10);
    c.line(intX + 7, intY - 10, intX + 7, intY + 10);
    c.line(intX + 7, intY + 10, intX - 7, intY + 10);
    c.line(intX - 7, intY + 10, intX - 7, intY - 10);
    break;
  case 4:
    c.setForeColor(color);
    c.line(intX - 7, intY + 10, intX + 7, intY - 10);
    c.line(intX - 7, intY - 10, intX + 7, intY + 10);
    break;
  default: break;
  }
  c.setForeColor(black());
}

void Form1::DrawSegment(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t intline,
                        uint32_t lngColor) {
  PlotCanvas &c = *picScreen;
  c.setForeColor(colorOf(chkColor->isChecked() ? lngColor : kBlack));
  c.setLineStyle(PlotCanvas::Solid);
  switch (intline) {
  case 2: c.setLineStyle(PlotCanvas::Dot); break;
  case 3: c.setLineStyle(PlotCanvas::Dash); break;
  case 4: c.setLineStyle(PlotCanvas::DashDot); break;
  default: break;
  }
  // 0 draws nothing; 1, or a code not listed above, keeps the solid style.
  if (intline != 0) c.line(x1, y1, x2, y2);
  c.setForeColor(black());
  // Back to solid, because DrawPicture() draws the frame in whatever style is in force.
  c.setLineStyle(PlotCanvas::Solid);
}

void Form1::Logo() {
  PlotCanvas &c = *picScreen;
  c.setPrintPos(640, 1130);
  // Just the size is saved and put back; the font name is set to a fixed one at the end instead of
  // being restored.
  const double size = c.fontSize();
  c.setFontName(QStringLiteral("Comic Sans Ms"));
  c.setFontSize(12);
  c.setForeColor(QColor::fromRgb(chkColor->isChecked() ? kBlue : kBlack));
  c.print({QStringLiteral("Velmor V3.10")});
  c.setFontName(QStringLiteral("MS Sans Serif"));
  c.setFontSize(size);
  c.setForeColor(Qt::black);
}

void Form1::PlotCompliance() {
  if (!blnComplianceError) return;
  PlotCanvas &c = *picScreen;
  c.setPrintPos(-100, -100);
  const double size = c.fontSize();
  c.setFontSize(12);
  // A warning, so red even when colours are off.
  c.setForeColor(QColor::fromRgb(kRed));
  c.print({QStringLiteral("Compliance Error")});
  c.setFontSize(size);
  c.setForeColor(Qt::black);
}

// The title goes above the frame (Y 1110) or just inside its top edge (Y 960); with neither choice
// the method leaves before the font is touched. Bold is switched off afterwards, whatever it was
// before.
void Form1::PlotTitle() {
  PlotCanvas &c = *picScreen;
  if (optTitleTop->isChecked())
    c.setPrintPos(50, 1110);
  else if (optTitleGraph->isChecked())
    c.setPrintPos(45, 960);
  else
    return;
  const double size = c.fontSize();
  c.setFontBold(true);
  c.setFontSize(11);
  c.print({txtTitle->text()});
  c.setFontBold(false);
  c.setFontSize(size);
}

void Form1::picScreen_MouseDown(int, double x, double y) {
  intCursorX = ToInt16Clamped(x);
  intCursorY = ToInt16Clamped(y);
  ReadFields();
  // The frame's edge counts as inside: with Y in range, X 1000 turns the cursor on and 1001 turns
  // it off. After a click in the margin DrawPicture() skips PlotCursor().
  blnCursorOn = intCursorX >= 0 && intCursorX <= 1000 && intCursorY >= 0 && intCursorY <= 1000;
  DrawPicture();
}

void Form1::picScreen_Click() { ReadFields(); }
