// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/HistoryPlot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

HistoryPlot::HistoryPlot(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void HistoryPlot::setHistory(const library::TubeHistory &h, double wornAbove) {
  m_history = h;
  m_wornAbove = wornAbove;
  update();
}

void HistoryPlot::clearHistory() {
  m_history = {};
  update();
}

void HistoryPlot::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f = font();
  f.setPointSizeF(7.5);
  p.setFont(f);
  const QFontMetrics fm(f);
  const QRectF area(fm.horizontalAdvance(QStringLiteral("150 %")) + 8, 6, width() - fm.horizontalAdvance(QStringLiteral("150 %")) - 14,
                    height() - fm.height() - 14);
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.drawRect(area);
  const auto &tests = m_history.tests;
  if (tests.empty()) {
    p.drawText(area, Qt::AlignCenter, QStringLiteral("no tests of a recipe"));
    return;
  }
  // The range: 100 % and the worn limit always in view, every figure too.
  double lo = std::min(100.0 - m_wornAbove, 90.0) - 5, hi = 110;
  for (const auto &e : tests)
    for (const auto &v : {e.iaPctOfFirst, e.gmPctOfFirst})
      if (v && std::isfinite(*v)) lo = std::min(lo, *v - 5), hi = std::max(hi, *v + 5);
  lo = std::floor(std::max(lo, 0.0) / 10) * 10;
  hi = std::ceil(hi / 10) * 10;
  const qint64 t0 = tests.front().at.toMSecsSinceEpoch(), t1 = tests.back().at.toMSecsSinceEpoch();
  auto x = [&](size_t i) {
    // Over the time kept; tests kept at one moment stand side by side.
    const double frac = t1 > t0 ? double(tests[i].at.toMSecsSinceEpoch() - t0) / double(t1 - t0)
                                : (tests.size() > 1 ? double(i) / double(tests.size() - 1) : 0.5);
    return area.left() + 6 + frac * (area.width() - 12);
  };
  auto y = [&](double v) { return area.bottom() - (v - lo) / (hi - lo) * area.height(); };
  const double step = hi - lo > 60 ? 20 : 10;
  for (double v = lo; v <= hi + 1e-9; v += step) {
    p.setPen(QColor(0xe0, 0xe0, 0xe0));
    p.drawLine(QPointF(area.left(), y(v)), QPointF(area.right(), y(v)));
    p.setPen(Qt::black);
    p.drawText(QRectF(0, y(v) - fm.height() / 2.0, area.left() - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1 %").arg(v));
  }
  p.setPen(QPen(Qt::black, 1, Qt::DashLine));
  p.drawLine(QPointF(area.left(), y(100)), QPointF(area.right(), y(100)));
  p.setPen(QPen(QColor(0xc0, 0x30, 0x30), 1, Qt::DotLine));
  p.drawLine(QPointF(area.left(), y(100 - m_wornAbove)), QPointF(area.right(), y(100 - m_wornAbove)));

  struct Series {
    QColor colour;
    QString name;
    std::optional<double> library::HistoryEntry::*value;
  };
  const Series series[2] = {{QColor(0x20, 0x50, 0xc0), QStringLiteral("gm"), &library::HistoryEntry::gmPctOfFirst},
                            {QColor(0x20, 0x90, 0x40), QStringLiteral("Ia"), &library::HistoryEntry::iaPctOfFirst}};
  double legendX = area.left() + 6;
  for (const Series &s : series) {
    QPainterPath path;
    bool started = false;
    p.setPen(QPen(s.colour, 2));
    p.setBrush(s.colour);
    for (size_t i = 0; i < tests.size(); ++i) {
      const auto &v = tests[i].*s.value;
      if (!v || !std::isfinite(*v)) continue;
      const QPointF pt(x(i), y(*v));
      started ? path.lineTo(pt) : path.moveTo(pt);
      started = true;
      p.drawEllipse(pt, 2.5, 2.5);
    }
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.drawLine(QPointF(legendX, area.bottom() + fm.height() / 2.0 + 6), QPointF(legendX + 14, area.bottom() + fm.height() / 2.0 + 6));
    p.setPen(Qt::black);
    p.drawText(QPointF(legendX + 18, area.bottom() + fm.ascent() + 6), s.name);
    legendX += 18 + fm.horizontalAdvance(s.name) + 12;
  }
  p.setPen(QColor(0x60, 0x60, 0x60));
  p.drawText(QPointF(legendX, area.bottom() + fm.ascent() + 6), QStringLiteral("in % of the first test"));
}
