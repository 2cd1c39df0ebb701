// The load line, the dissipation limit, the legend and the cursor readout on the plot.
#include "gui/Form1.h"
#include "base/Numbers.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotOverlay.h"
#include "plot/PlotScale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {
constexpr QRgb kBlack = 0xff000000u, kRed = 0xffff0000u, kGreen = 0xff00ff00u;
}

void Form1::PlotRload(double dblXmin, double dblXmax, double dblYmin, double dblYmax) {
  // Text that is not a number means no load line, as 0 does.
  const double R = ReadNumber(txtRload->text()).value_or(0);
  if (!(R > 0.001)) return;
  PlotCanvas &c = *picScreen;
  const QRgb color = chkColor->isChecked() ? kGreen : kBlack;
  for (const PlotSegment &s : LoadLineSegments(setup.dblVar1Stop, R, dblXmin, dblXmax, dblYmin, dblYmax))
    DrawSegment(intScale(s.x1, dblXmin, dblXmax), intScale(s.y1, dblYmin, dblYmax),
                intScale(s.x2, dblXmin, dblXmax), intScale(s.y2, dblYmin, dblYmax), 1, color);
  c.setForeColor(QColor::fromRgb(color));
  c.setPrintPos(1150, 40);
  c.print({QStringLiteral("Rload (k):")});
  c.setPrintPos(1150, -20);
  c.print({txtRload->text()});
  c.setForeColor(Qt::black);
}

void Form1::PlotPmax(double dblXmin, double dblXmax, double dblYmin, double dblYmax) {
  const double P = ReadNumber(txtPmax->text()).value_or(0) * 1000; // mW, so P / V is in mA
  if (!(P > 0.000001)) return;
  PlotCanvas &c = *picScreen;
  const QRgb color = chkColor->isChecked() ? kRed : kBlack;
  for (const PlotSegment &s : PmaxSegments(P, dblXmin, dblXmax, dblYmin, dblYmax))
    DrawSegment(intScale(s.x1, dblXmin, dblXmax), intScale(s.y1, dblYmin, dblYmax),
                intScale(s.x2, dblXmin, dblXmax), intScale(s.y2, dblYmin, dblYmax), 1, color);
  c.setForeColor(QColor::fromRgb(color));
  c.setPrintPos(1150, 180);
  c.print({QStringLiteral("Pmax (W):")});
  c.setPrintPos(1150, 120);
  c.print({txtPmax->text()});
  c.setForeColor(Qt::black);
}

void Form1::PlotLegend() {
  PlotCanvas &c = *picScreen;
  if (!lblNameConst2->isHidden()) {
    c.setPrintPos(1175, 1000);
    c.print({lblNameConst1->text() + QStringLiteral(" =")});
    c.setPrintPos(1175, 930);
    c.print({Decimals(setup.dblConst1, 1)});
  }
  c.setPrintPos(1175, 830);
  c.print({lblNameVar2->text()});
  // 60 units a line hold 16 entries above the canvas's bottom edge; a longer list (up to 21
  // stepping values) closes up so that its last entry stays on the canvas.
  int curves = 0;
  ForEachCurve(dblMeasMatrix, kCurrentBlock, [&](int n, int, int) { curves = n; });
  const double pitch = std::min(60.0, (820.0 + 150.0) / std::max(curves, 1));
  ForEachCurve(dblMeasMatrix, kCurrentBlock, [&](int n, int first, int last) {
    if (last == first) return; // a single point names no curve yet
    if (n > static_cast<int>(setup.dblVar2List.size())) return;
    c.setPrintPos(1175, 820 - pitch * n);
    c.setForeColor(QColor::fromRgb(chkColor->isChecked() ? CurveColor(n) : kBlack));
    c.print({Decimals(setup.dblVar2List[static_cast<size_t>(n - 1)], 1)});
    c.setForeColor(Qt::black);
  });
}

void Form1::PlotCursor(int16_t intY1Row, int16_t intY1Col, int16_t intY2Row, int16_t intY2Col) {
  auto goOf = [](QComboBox *var) {
    const int i = var->currentIndex();
    return i >= 1 && i <= 7 ? i : 0;
  };
  const CursorAxis y1{intY1Row, intY1Col, plot.dblPlotY1min, plot.dblPlotY1max, goOf(cboY1Var)};
  const CursorAxis y2{intY2Row, intY2Col, plot.dblPlotY2min, plot.dblPlotY2max, goOf(cboY2Var)};
  const auto r = CursorPick(dblMeasMatrix, setup.intSweepCol, plot.dblPlotXmin, plot.dblPlotXmax,
                            intCursorX, intCursorY, y1, y2);
  if (!r) return;
  PlotCanvas &c = *picScreen;
  const bool color = chkColor->isChecked();
  c.setFillStyle(PlotCanvas::FillSolid);
  c.setFillColor(color ? QColor(255, 0, 0) : QColor(Qt::black));
  c.setForeColor(Qt::black);
  c.circle(intCursorX, r->B, 8);
  c.setFillColor(Qt::white);
  c.setLineStyle(PlotCanvas::Dot);
  c.line(intCursorX, 0, intCursorX, 1000, color ? QColor(0, 255, 0) : QColor(Qt::black));
  c.setLineStyle(PlotCanvas::Solid);
  c.setPrintPos(950, -125);
  c.print({QStringLiteral("X= "), Decimals(r->t, 1), r->label(), Decimals(r->A, 1)});
}
