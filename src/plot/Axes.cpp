// The X axis, the two Y axes and the grid of the plot.
#include "gui/Form1.h"
#include "plot/PlotCanvas.h"

#include <QCheckBox>

namespace {
// A count of 0 (a sweep span that rounds to 0 V) would leave the divisions undefined: the axis
// is then drawn as one division, with its two ends labelled.
int divisions(int16_t n) { return n < 1 ? 1 : n; }
} // namespace

void Form1::Xaxis(const QString &strXname, double dblXmin, double dblXmax, int16_t intXmajor) {
  PlotCanvas &c = *picScreen;
  const int n = divisions(intXmajor);
  for (int i = 0; i <= n; ++i) c.line(1000.0 * i / n, -5, 1000.0 * i / n, 0);
  c.setPrintPos(400, -100);
  c.print({strXname});
  for (int i = 0; i <= n; ++i) {
    c.setPrintPos(1000.0 * i / n - 15, -20);
    c.print({dblXmin + i * (dblXmax - dblXmin) / n});
  }
}

void Form1::Yaxis(const QString &strYname, double dblYmin, double dblYmax, int16_t intYmajor,
                  const QString &strlorr, int16_t intGo) {
  if (intGo <= 0) return;
  PlotCanvas &c = *picScreen;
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

void Form1::DrawGrid() {
  if (!chkGrid->isChecked()) return;
  PlotCanvas &c = *picScreen;
  const QColor color = chkColor->isChecked() ? QColor(0, 255, 0) : QColor(Qt::black);
  c.setLineStyle(PlotCanvas::Solid);
  const int n = divisions(plot.intPlotXticks);
  for (int i = 1; i <= n - 1; ++i) c.line(1000.0 * i / n, 0, 1000.0 * i / n, 1000, color);
  // The horizontal lines follow Y1 even when Y1 shows nothing.
  const int m = divisions(plot.intPlotY1ticks);
  for (int i = 1; i <= m - 1; ++i) c.line(0, 1000.0 * i / m, 1000, 1000.0 * i / m, color);
}
