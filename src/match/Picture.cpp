// SPDX-License-Identifier: GPL-3.0-or-later
#include "match/Picture.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>

namespace match {

namespace {

// A step of 1, 2 or 5 times a power of ten that cuts the span into about `parts`.
double NiceStep(double span, int parts) {
  if (!(span > 0)) return 1;
  const double raw = span / parts, mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * mag >= raw) return m * mag;
  return 10 * mag;
}

QString Tick(double v, double step) {
  const int decimals = std::clamp(int(-std::floor(std::log10(step))), 0, 4);
  return QString::number(v, 'f', decimals);
}

} // namespace

Scatter ScatterOf(const std::vector<Tube> &lot, const Result &result, const Options &options) {
  Scatter s;
  s.tolIaPercent = options.tolIaPercent;
  s.tolGmPercent = options.tolGmPercent;
  std::map<QString, int> groupOf;
  for (size_t g = 0; g < result.groups.size(); ++g) {
    s.groups << result.groups[g].name;
    for (const QString &l : result.groups[g].labels) groupOf[l] = int(g);
  }
  std::map<QString, bool> out;
  for (const Excluded &e : result.excluded) out[e.label] = true;
  for (const Tube &t : lot) {
    const auto g = groupOf.find(t.label);
    const int group = g != groupOf.end() ? g->second : out.count(t.label) ? -2 : -1;
    for (size_t k = 0; k < t.sections.size(); ++k)
      if (std::isfinite(t.sections[k].ia) && std::isfinite(t.sections[k].gm) && t.sections[k].ia > 0 && t.sections[k].gm > 0)
        s.points.push_back({t.sections[k].ia, t.sections[k].gm, t.label, group, int(k)});
  }
  return s;
}

QColor GroupColor(int group) {
  if (group < 0) return QColor(150, 150, 150);
  static const QColor colors[] = {QColor(0, 90, 200),   QColor(220, 60, 30),  QColor(0, 150, 60),  QColor(150, 60, 190),
                                  QColor(230, 140, 0),  QColor(0, 160, 170),  QColor(190, 40, 120), QColor(110, 90, 30),
                                  QColor(60, 60, 230),  QColor(120, 170, 20)};
  return colors[size_t(group) % (sizeof colors / sizeof colors[0])];
}

void DrawScatter(QPainter &p, const QRectF &area, const Scatter &s) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.fillRect(area, Qt::white);
  QFont font = p.font();
  font.setPointSizeF(8);
  p.setFont(font);
  const QFontMetricsF fm(font);
  const QRectF plot = area.adjusted(58, 26, -16, -44);

  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  for (const ScatterPoint &pt : s.points) {
    x0 = std::min(x0, pt.ia), x1 = std::max(x1, pt.ia);
    y0 = std::min(y0, pt.gm), y1 = std::max(y1, pt.gm);
  }
  if (s.points.empty()) x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  // Room for the tolerance boxes at the edges.
  const double padX = std::max((x1 - x0) * 0.08, x1 * s.tolIaPercent / 200 + 1e-9);
  const double padY = std::max((y1 - y0) * 0.08, y1 * s.tolGmPercent / 200 + 1e-9);
  x0 -= padX, x1 += padX, y0 -= padY, y1 += padY;
  auto X = [&](double v) { return plot.left() + (v - x0) / (x1 - x0) * plot.width(); };
  auto Y = [&](double v) { return plot.bottom() - (v - y0) / (y1 - y0) * plot.height(); };

  // Axes and grid.
  p.setPen(QPen(QColor(225, 225, 225), 0));
  const double sx = NiceStep(x1 - x0, 6), sy = NiceStep(y1 - y0, 6);
  for (double v = std::ceil(x0 / sx) * sx; v <= x1; v += sx) p.drawLine(QPointF(X(v), plot.top()), QPointF(X(v), plot.bottom()));
  for (double v = std::ceil(y0 / sy) * sy; v <= y1; v += sy) p.drawLine(QPointF(plot.left(), Y(v)), QPointF(plot.right(), Y(v)));
  p.setPen(QPen(Qt::black, 1));
  p.drawRect(plot);
  for (double v = std::ceil(x0 / sx) * sx; v <= x1; v += sx) {
    const QString t = Tick(v, sx);
    p.drawText(QPointF(X(v) - fm.horizontalAdvance(t) / 2, plot.bottom() + fm.height() + 2), t);
  }
  for (double v = std::ceil(y0 / sy) * sy; v <= y1; v += sy) {
    const QString t = Tick(v, sy);
    p.drawText(QPointF(plot.left() - fm.horizontalAdvance(t) - 4, Y(v) + fm.ascent() / 2 - 1), t);
  }
  const QString xTitle = QStringLiteral("Ia (mA)");
  p.drawText(QPointF(plot.center().x() - fm.horizontalAdvance(xTitle) / 2, area.bottom() - 6), xTitle);
  p.save();
  p.translate(area.left() + 14, plot.center().y());
  p.rotate(-90);
  const QString yTitle = QStringLiteral("gm (mA/V)");
  p.drawText(QPointF(-fm.horizontalAdvance(yTitle) / 2, 0), yTitle);
  p.restore();
  p.setClipRect(plot);

  // Per group and section: its tolerance box around the members' mean, and the members joined.
  std::map<std::pair<int, int>, std::vector<const ScatterPoint *>> groups;
  for (const ScatterPoint &pt : s.points)
    if (pt.group >= 0) groups[{pt.group, pt.section}].push_back(&pt);
  for (const auto &[key, members] : groups) {
    const QColor c = GroupColor(key.first);
    double ia = 0, gm = 0;
    for (const ScatterPoint *pt : members) ia += pt->ia, gm += pt->gm;
    ia /= double(members.size()), gm /= double(members.size());
    const double hw = ia * s.tolIaPercent / 200, hh = gm * s.tolGmPercent / 200;
    QColor fill = c;
    fill.setAlpha(28);
    p.setBrush(fill);
    p.setPen(QPen(c, 1, Qt::DashLine));
    p.drawRect(QRectF(QPointF(X(ia - hw), Y(gm + hh)), QPointF(X(ia + hw), Y(gm - hh))));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, 1.5));
    QPolygonF poly;
    for (const ScatterPoint *pt : members) poly << QPointF(X(pt->ia), Y(pt->gm));
    if (members.size() > 2) poly << poly.front();
    p.drawPolyline(poly);
  }
  // The points, grey first so that the groups lie on top.
  for (int pass = 0; pass < 2; ++pass)
    for (const ScatterPoint &pt : s.points) {
      if ((pt.group >= 0) != (pass == 1)) continue;
      const QColor c = GroupColor(pt.group);
      p.setPen(QPen(c.darker(120), 1));
      p.setBrush(pt.group == -2 ? QBrush(Qt::white) : QBrush(c));
      const QPointF at(X(pt.ia), Y(pt.gm));
      if (pt.section == 0) p.drawEllipse(at, 3.5, 3.5);
      else p.drawRect(QRectF(at - QPointF(3.5, 3.5), QSizeF(7, 7)));
      p.setPen(pt.group >= 0 ? c.darker(150) : QColor(120, 120, 120));
      p.drawText(at + QPointF(5, -4), pt.label + (pt.section ? QStringLiteral("/2") : QString()));
    }
  p.setClipping(false);

  // Legend along the top: the groups, then the grey ones.
  double x = plot.left();
  auto entry = [&](const QString &text, const QColor &c, bool open) {
    p.setPen(QPen(c.darker(120), 1));
    p.setBrush(open ? QBrush(Qt::white) : QBrush(c));
    p.drawEllipse(QPointF(x + 4, area.top() + 12), 3.5, 3.5);
    p.setPen(Qt::black);
    p.drawText(QPointF(x + 11, area.top() + 12 + fm.ascent() / 2 - 1), text);
    x += 22 + fm.horizontalAdvance(text);
  };
  for (int g = 0; g < int(s.groups.size()) && x < plot.right() - 160; ++g) entry(s.groups[g], GroupColor(g), false);
  entry(QStringLiteral("left over"), GroupColor(-1), false);
  entry(QStringLiteral("left out"), GroupColor(-2), true);
  p.restore();
}

} // namespace match
