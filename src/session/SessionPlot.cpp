// SPDX-License-Identifier: GPL-3.0-or-later
// The plot's redraw: controls, scale modes, texts, frame, axes, overlays, curves and cursor,
// always in this order so that later layers lie on top of earlier ones.
#include "session/Session.h"

#include "base/Numbers.h"
#include "model/ModelFit.h"
#include "plot/FitCurves.h"
#include "plot/PlotOverlay.h"
#include "plot/PlotScale.h"

#include <algorithm>

namespace {
constexpr QRgb kBlack = 0xff000000u, kRed = 0xffff0000u, kBlue = 0xff0000ffu, kGreen = 0xff00ff00u;
constexpr int16_t kDash = 3; // line style index of the plot's line lists
// A count of 0 (a sweep span that rounds to 0 V) would leave the divisions undefined: the axis
// is then drawn as one division, with its two ends labelled.
int divisions(int16_t n) { return n < 1 ? 1 : n; }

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
int16_t goIndex(int yVar) { return static_cast<int16_t>(yVar >= 1 && yVar <= 7 ? yVar : 0); }
} // namespace

void Session::DrawPicture() {
  if (!blnFormReady) return;
  m_view->plotDrawing();
  const int y1 = plotChoices.cboY1Var, y2 = plotChoices.cboY2Var;
  const YVariable v1 = YVariableAt(y1, setup.intSweepCol), v2 = YVariableAt(y2, setup.intSweepCol);

  // 2. The fitted curves, before the scale modes: they are tabulated over the X range the
  //    user saw. Never while measuring: the block is still growing.
  if (dblMeasMatrix[kCurrentBlock][0] != -1 && (showsFit(y1) || showsFit(y2)) && intMeasStat != 5)
    FitCurrentBlock();

  // 3. Scale modes.
  ScaleInputs in;
  in.xMode = plotChoices.cboXScale;
  in.y1Mode = plotChoices.cboY1Scale;
  in.y2Mode = plotChoices.cboY2Scale;
  in.y1Var = y1;
  in.y2Var = y2;
  in.iaRange = choices.cboIaRange;
  in.isRange = choices.cboIsRange;
  in.dblVar1Start = setup.dblVar1Start;
  in.dblVar1Stop = setup.dblVar1Stop;
  in.intMeasType = setup.intMeasType;
  in.intSweepCol = setup.intSweepCol;
  ApplyScaleModes(plot, dblMeasMatrix, in);
  m_view->graphFieldsChanged();

  Canvas &c = canvas;
  if (!plotChoices.chkKeepPlot) c.clear(Qt::white); // 4
  c.setScale(-200, 1200, 1300, -200);                 // 5
  Logo();                                              // 6
  PlotCompliance();
  PlotTitle();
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
    PlotPmax(plot.dblPlotXmin, plot.dblPlotXmax, plot.dblPlotY1min, plot.dblPlotY1max);
    PlotRload(plot.dblPlotXmin, plot.dblPlotXmax, plot.dblPlotY1min, plot.dblPlotY1max);
  }
  // 11. The curves.
  drawcurve(static_cast<int16_t>(v1.firstRow), setup.intSweepCol, static_cast<int16_t>(v1.column),
            plot.dblPlotXmin, plot.dblPlotXmax, plot.dblPlotY1min, plot.dblPlotY1max,
            static_cast<int16_t>(plotChoices.cboY1Marker),
            static_cast<int16_t>(plotChoices.cboY1Line), goIndex(y1));
  drawcurve(static_cast<int16_t>(v2.firstRow), setup.intSweepCol, static_cast<int16_t>(v2.column),
            plot.dblPlotXmin, plot.dblPlotXmax, plot.dblPlotY2min, plot.dblPlotY2max,
            static_cast<int16_t>(plotChoices.cboY2Marker),
            static_cast<int16_t>(plotChoices.cboY2Line), goIndex(y2));
  PlotModel();
  PlotDesign();
  PlotMatchGroup();
  // 12. The cursor readout.
  if (blnCursorOn)
    PlotCursor(static_cast<int16_t>(v1.firstRow), static_cast<int16_t>(v1.column),
               static_cast<int16_t>(v2.firstRow), static_cast<int16_t>(v2.column));
  m_view->plotDrawn();
}

void Session::drawcurve(int16_t intRow, int16_t intXcol, int16_t intYcol, double dblXmin,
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
      const int16_t nx = px(r), ny = py(r);
      MyMarker(nx, ny, intMarker, color);
      DrawSegment(x, y, nx, ny, intline, color);
      x = nx;
      y = ny;
    }
  });
}

void Session::MyMarker(int16_t intX, int16_t intY, int16_t intMarker, uint32_t lngColor) {
  Canvas &c = canvas;
  c.setLineStyle(Canvas::Solid);
  const QColor &color = colorOf(plotChoices.chkColor ? lngColor : kBlack);
  // Markers keep their size on screen whatever the size of the plot.
  const double w = 7 * c.unitScaleX(), h = 10 * c.unitScaleY();
  switch (intMarker) {
  case 1:
  case 2:
    c.setForeColor(color);
    c.setFillStyle(Canvas::FillSolid);
    c.setFillColor(intMarker == 1 ? white() : black());
    c.circle(intX, intY, w);
    break;
  case 3:
    c.setForeColor(color);
    c.line(intX - w, intY - h, intX + w, intY - h);
    c.line(intX + w, intY - h, intX + w, intY + h);
    c.line(intX + w, intY + h, intX - w, intY + h);
    c.line(intX - w, intY + h, intX - w, intY - h);
    break;
  case 4:
    c.setForeColor(color);
    c.line(intX - w, intY + h, intX + w, intY - h);
    c.line(intX - w, intY - h, intX + w, intY + h);
    break;
  default: break;
  }
  c.setForeColor(black());
}

void Session::DrawSegment(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t intline,
                        uint32_t lngColor) {
  Canvas &c = canvas;
  c.setForeColor(colorOf(plotChoices.chkColor ? lngColor : kBlack));
  c.setLineStyle(Canvas::Solid);
  switch (intline) {
  case 2: c.setLineStyle(Canvas::Dot); break;
  case 3: c.setLineStyle(Canvas::Dash); break;
  case 4: c.setLineStyle(Canvas::DashDot); break;
  default: break;
  }
  if (intline != 0) c.line(x1, y1, x2, y2);
  c.setForeColor(black());
  c.setLineStyle(Canvas::Solid);
}

void Session::Logo() {
  Canvas &c = canvas;
  c.setPrintPos(640, 1130);
  const double size = c.fontSize();
  c.setFontName(QStringLiteral("Comic Sans Ms"));
  c.setFontSize(12);
  c.setForeColor(QColor::fromRgb(plotChoices.chkColor ? kBlue : kBlack));
  c.print({QStringLiteral("Velmor V3.10")});
  c.setFontName(QStringLiteral("MS Sans Serif"));
  c.setFontSize(size);
  c.setForeColor(Qt::black);
}

void Session::PlotCompliance() {
  if (!blnComplianceError) return;
  Canvas &c = canvas;
  c.setPrintPos(-100, -100);
  const double size = c.fontSize();
  c.setFontSize(12);
  // A warning, so red even when colours are off.
  c.setForeColor(QColor::fromRgb(kRed));
  c.print({QStringLiteral("Compliance Error")});
  c.setFontSize(size);
  c.setForeColor(Qt::black);
}

void Session::PlotTitle() {
  Canvas &c = canvas;
  if (plotChoices.optTitleTop)
    c.setPrintPos(50, 1110);
  else if (plotChoices.optTitleGraph)
    c.setPrintPos(45, 960);
  else
    return;
  const double size = c.fontSize();
  c.setFontBold(true);
  c.setFontSize(11);
  c.print({plotChoices.txtTitle});
  c.setFontBold(false);
  c.setFontSize(size);
}

void Session::PlaceCursor(double x, double y) {
  intCursorX = ToInt16Clamped(x);
  intCursorY = ToInt16Clamped(y);
}

void Session::FitCurrentBlock() {
  FitCurves(dblMeasMatrix, kCurrentBlock, FitDegree(plot, plotChoices.txtDegree), plot.dblPlotXmin,
            plot.dblPlotXmax, setup.intSweepCol);
}


void Session::Xaxis(const QString &strXname, double dblXmin, double dblXmax, int16_t intXmajor) {
  Canvas &c = canvas;
  const int n = divisions(intXmajor);
  for (int i = 0; i <= n; ++i) c.line(1000.0 * i / n, -5, 1000.0 * i / n, 0);
  c.setPrintPos(400, -100);
  c.print({strXname});
  for (int i = 0; i <= n; ++i) {
    c.setPrintPos(1000.0 * i / n - 15, -20);
    c.print({dblXmin + i * (dblXmax - dblXmin) / n});
  }
}

void Session::Yaxis(const QString &strYname, double dblYmin, double dblYmax, int16_t intYmajor,
                  const QString &strlorr, int16_t intGo) {
  if (intGo <= 0) return;
  Canvas &c = canvas;
  c.setForeColor(Qt::black);
  const bool left = strlorr == QStringLiteral("left");
  const int n = divisions(intYmajor);
  for (int i = 0; i <= n; ++i) {
    const double y = 1000.0 * i / n;
    if (left)
      c.line(-5, y, 0, y);
    else
      c.line(1000, y, 1010, y);
  }
  c.setPrintPos(left ? -110 : 1020, 1110);
  c.print({strYname});
  for (int i = 0; i <= n; ++i) {
    // 980, not 1000: the top label stays clear of the axis title.
    c.setPrintPos(left ? -100 : 1020, 980.0 * i / n + 30);
    c.print({dblYmin + i * (dblYmax - dblYmin) / n});
  }
}

void Session::DrawGrid() {
  if (!plotChoices.chkGrid) return;
  Canvas &c = canvas;
  const QColor color = plotChoices.chkColor ? QColor(0, 255, 0) : QColor(Qt::black);
  c.setLineStyle(Canvas::Solid);
  const int n = divisions(plot.intPlotXticks);
  for (int i = 1; i <= n - 1; ++i) c.line(1000.0 * i / n, 0, 1000.0 * i / n, 1000, color);
  // The horizontal lines follow Y1 even when Y1 shows nothing.
  const int m = divisions(plot.intPlotY1ticks);
  for (int i = 1; i <= m - 1; ++i) c.line(0, 1000.0 * i / m, 1000, 1000.0 * i / m, color);
}


void Session::PlotRload(double dblXmin, double dblXmax, double dblYmin, double dblYmax) {
  // Text that is not a number means no load line, as 0 does.
  const double R = ReadNumber(plotChoices.txtRload).value_or(0);
  if (!(R > 0.001)) return;
  Canvas &c = canvas;
  const QRgb color = plotChoices.chkColor ? kGreen : kBlack;
  for (const PlotSegment &s : LoadLineSegments(setup.dblVar1Stop, R, dblXmin, dblXmax, dblYmin, dblYmax))
    DrawSegment(intScale(s.x1, dblXmin, dblXmax), intScale(s.y1, dblYmin, dblYmax),
                intScale(s.x2, dblXmin, dblXmax), intScale(s.y2, dblYmin, dblYmax), 1, color);
  c.setForeColor(QColor::fromRgb(color));
  c.setPrintPos(1150, 40);
  c.print({QStringLiteral("Rload (k):")});
  c.setPrintPos(1150, -20);
  c.print({plotChoices.txtRload});
  c.setForeColor(Qt::black);
}

void Session::PlotPmax(double dblXmin, double dblXmax, double dblYmin, double dblYmax) {
  const double P = ReadNumber(plotChoices.txtPmax).value_or(0) * 1000; // mW, so P / V is in mA
  if (!(P > 0.000001)) return;
  Canvas &c = canvas;
  const QRgb color = plotChoices.chkColor ? kRed : kBlack;
  for (const PlotSegment &s : PmaxSegments(P, dblXmin, dblXmax, dblYmin, dblYmax))
    DrawSegment(intScale(s.x1, dblXmin, dblXmax), intScale(s.y1, dblYmin, dblYmax),
                intScale(s.x2, dblXmin, dblXmax), intScale(s.y2, dblYmin, dblYmax), 1, color);
  c.setForeColor(QColor::fromRgb(color));
  c.setPrintPos(1150, 180);
  c.print({QStringLiteral("Pmax (W):")});
  c.setPrintPos(1150, 120);
  c.print({plotChoices.txtPmax});
  c.setForeColor(Qt::black);
}

void Session::PlotLegend() {
  Canvas &c = canvas;
  if (names.const2Shown) {
    c.setPrintPos(1175, 1000);
    c.print({names.lblNameConst1 + QStringLiteral(" =")});
    c.setPrintPos(1175, 930);
    c.print({Decimals(setup.dblConst1, 1)});
  }
  c.setPrintPos(1175, 830);
  c.print({names.lblNameVar2});
  // 60 units a line hold 16 entries above the canvas's bottom edge; a longer list (up to 21
  // stepping values) closes up so that its last entry stays on the canvas.
  int curves = 0;
  ForEachCurve(dblMeasMatrix, kCurrentBlock, [&](int n, int, int) { curves = n; });
  const double pitch = std::min(60.0, (820.0 + 150.0) / std::max(curves, 1));
  ForEachCurve(dblMeasMatrix, kCurrentBlock, [&](int n, int first, int last) {
    if (last == first) return; // a single point names no curve yet
    if (n > static_cast<int>(setup.dblVar2List.size())) return;
    c.setPrintPos(1175, 820 - pitch * n);
    c.setForeColor(QColor::fromRgb(plotChoices.chkColor ? CurveColor(n) : kBlack));
    c.print({Decimals(setup.dblVar2List[static_cast<size_t>(n - 1)], 1)});
    c.setForeColor(Qt::black);
  });
}

void Session::PlotCursor(int16_t intY1Row, int16_t intY1Col, int16_t intY2Row, int16_t intY2Col) {
  auto goOf = [](int i) {
    return i >= 1 && i <= 7 ? i : 0;
  };
  const CursorAxis y1{intY1Row, intY1Col, plot.dblPlotY1min, plot.dblPlotY1max, goOf(plotChoices.cboY1Var)};
  const CursorAxis y2{intY2Row, intY2Col, plot.dblPlotY2min, plot.dblPlotY2max, goOf(plotChoices.cboY2Var)};
  const auto r = CursorPick(dblMeasMatrix, setup.intSweepCol, plot.dblPlotXmin, plot.dblPlotXmax,
                            intCursorX, intCursorY, y1, y2);
  if (!r) return;
  Canvas &c = canvas;
  const bool color = plotChoices.chkColor;
  c.setFillStyle(Canvas::FillSolid);
  c.setFillColor(color ? QColor(255, 0, 0) : QColor(Qt::black));
  c.setForeColor(Qt::black);
  c.circle(intCursorX, r->B, 8 * c.unitScaleX());
  c.setFillColor(Qt::white);
  c.setLineStyle(Canvas::Dot);
  c.line(intCursorX, 0, intCursorX, 1000, color ? QColor(0, 255, 0) : QColor(Qt::black));
  c.setLineStyle(Canvas::Solid);
  c.setPrintPos(950, -125);
  c.print({QStringLiteral("X= "), Decimals(r->t, 1), r->label(), Decimals(r->A, 1)});
}


void Session::PlotModel() {
  if (!blnModelPlot || !tubeModel || !model::TypeSuits(tubeModel->kind, setup.intMeasType)) return;
  const std::vector<model::ModelCurve> curves =
      model::ModelCurves(*tubeModel, dblMeasMatrix, setup.intMeasType, setup.intSweepCol, 40,
                         runRecord ? &runRecord->conversion : nullptr);
  struct Axis {
    int var;
    double mn, mx;
  };
  bool drawn = false;
  for (const Axis a : {Axis{plotChoices.cboY1Var, plot.dblPlotY1min, plot.dblPlotY1max},
                       Axis{plotChoices.cboY2Var, plot.dblPlotY2min, plot.dblPlotY2max}}) {
    // "  Ia" and, for a pentode, "  Is" of the measurement in hand.
    // "  Is" of a +Vg family is the grid current, which the triode with grid current knows.
    const bool ia = a.var == 1,
               is = a.var == 2 && (tubeModel->kind == model::Kind::Pentode ||
                                   (tubeModel->kind == model::Kind::GridTriode && model::IsPositiveGridType(setup.intMeasType)));
    if (!ia && !is) continue;
    drawn = drawn || !curves.empty();
    for (const model::ModelCurve &c : curves) {
      const std::vector<double> &y = ia ? c.ia : c.is;
      for (size_t j = 1; j < c.x.size(); ++j)
        DrawSegment(intScale(c.x[j - 1], plot.dblPlotXmin, plot.dblPlotXmax), intScale(y[j - 1], a.mn, a.mx),
                    intScale(c.x[j], plot.dblPlotXmin, plot.dblPlotXmax), intScale(y[j], a.mn, a.mx), kDash,
                    CurveColor(c.k));
    }
  }
  if (!drawn) return;
  // The legend's entry: the dashed line the model's curves are drawn in, and their name.
  Canvas &cv = canvas;
  cv.setPrintPos(1150, 270);
  cv.print({QStringLiteral("model")});
  DrawSegment(1150, 215, 1280, 215, kDash, plotChoices.chkColor ? CurveColor(1) : kBlack);
}

void Session::RenderPlot(QPaintDevice &device, const QSize &size, double ratio, bool vector) {
  if (canvas.replayOnto(device, size, ratio, vector)) return;
  // Too much was kept on the plot to draw it again: the plot as it stands now instead.
  canvas.beginExternal(device, size, ratio, vector);
  const bool keep = plotChoices.chkKeepPlot;
  plotChoices.chkKeepPlot = false;
  DrawPicture();
  plotChoices.chkKeepPlot = keep;
  canvas.endExternal();
}


void Session::PlotDesign() {
  // Over an anode family only: Ia against the anode voltage.
  if (!blnDesignPlot || !designDrawing || setup.intSweepCol != 6) return;
  const design::Drawing &d = *designDrawing;
  struct Axis {
    int var;
    double mn, mx;
  };
  const double x0 = plot.dblPlotXmin, x1 = plot.dblPlotXmax;
  for (const Axis a : {Axis{plotChoices.cboY1Var, plot.dblPlotY1min, plot.dblPlotY1max},
                       Axis{plotChoices.cboY2Var, plot.dblPlotY2min, plot.dblPlotY2max}}) {
    if (a.var != 1) continue;
    auto segment = [&](double xa, double ya, double xb, double yb, int16_t style, QRgb color) {
      if (const auto s = ClipSegment(xa, ya, xb, yb, x0, x1, a.mn, a.mx))
        DrawSegment(intScale(s->x1, x0, x1), intScale(s->y1, a.mn, a.mx), intScale(s->x2, x0, x1),
                    intScale(s->y2, a.mn, a.mx), style, color);
    };
    // A load line of R ohm through the operating point, from zero current to zero voltage.
    auto loadLine = [&](double ohm, int16_t style, QRgb color) {
      if (ohm <= 0) return segment(d.vak0, a.mn, d.vak0, a.mx, style, color);
      const double ma = 1000.0 / ohm; // mA per volt
      segment(d.vak0 + d.iaMa0 / ma, 0, 0, d.iaMa0 + d.vak0 * ma, style, color);
    };
    loadLine(d.dcOhm, 1, 0xff8000ffu); // DC: solid violet
    loadLine(d.acOhm, kDash, 0xff00a0a0u); // AC: dashed teal
    for (size_t j = 1; j < d.swingVa.size(); ++j)
      segment(d.swingVa[j - 1], d.swingIaMa[j - 1], d.swingVa[j], d.swingIaMa[j], 1, kRed);
    Canvas &c = canvas;
    c.setFillStyle(Canvas::FillSolid);
    c.setFillColor(plotChoices.chkColor ? QColor(255, 0, 0) : QColor(Qt::black));
    c.setForeColor(Qt::black);
    if (d.vak0 >= x0 && d.vak0 <= x1 && d.iaMa0 >= a.mn && d.iaMa0 <= a.mx)
      c.circle(intScale(d.vak0, x0, x1), intScale(d.iaMa0, a.mn, a.mx), 10);
    c.setFillColor(Qt::white);
  }
}
