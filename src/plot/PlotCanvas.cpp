#include "plot/PlotCanvas.h"

#include "app/Numbers.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>

PlotCanvas::PlotCanvas(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("picScreen"));
  setFixedSize(kWidth, kHeight);
  m_image = QImage(kWidth, kHeight, QImage::Format_RGB32);
  m_image.fill(Qt::white);
}

PlotCanvas::~PlotCanvas() { endPainting(); }

void PlotCanvas::setScale(double left, double top, double right, double bottom) {
  if (left == right || top == bottom) return; // a degenerate scale would map nothing
  m_left = left;
  m_top = top;
  m_right = right;
  m_bottom = bottom;
}

void PlotCanvas::clear(const QColor &background) {
  const double ratio = m_ratioOverride > 0 ? m_ratioOverride : devicePixelRatioF();
  const QSize pixels(qRound(kWidth * ratio), qRound(kHeight * ratio));
  if (m_image.size() != pixels || m_image.devicePixelRatio() != ratio) {
    endPainting();
    m_image = QImage(pixels, QImage::Format_RGB32);
    m_image.setDevicePixelRatio(ratio);
  }
  endPainting();
  m_image.fill(background);
  update();
}

QPainter &PlotCanvas::painter() {
  if (!m_painter) {
    m_painter = std::make_unique<QPainter>(&m_image);
    // Aliased lines keep the plot crisp and every curve in its exact colour.
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
  }
  return *m_painter;
}

void PlotCanvas::endPainting() const {
  if (m_painter) {
    m_painter->end();
    m_painter.reset();
  }
}

QPointF PlotCanvas::toPixel(double x, double y) const {
  const double r = m_image.devicePixelRatio();
  const double fx = (x - m_left) * kWidth / (m_right - m_left);
  const double fy = (y - m_top) * kHeight / (m_bottom - m_top);
  auto snap = [r](double v) {
    // Far-off points (a huge value on a log scale) would overflow the rasteriser's integers.
    v = std::clamp(v, -100000.0, 100000.0);
    return std::round(v * r) / r;
  };
  return {snap(fx), snap(fy)};
}

QPointF PlotCanvas::toUser(const QPointF &p) const {
  return {m_left + p.x() * (m_right - m_left) / kWidth, m_top + p.y() * (m_bottom - m_top) / kHeight};
}

void PlotCanvas::applyPen(const QColor &c) {
  QPen pen(c);
  pen.setWidthF(1);
  pen.setCapStyle(Qt::FlatCap);
  switch (m_lineStyle) {
  case Dash: pen.setStyle(Qt::DashLine); break;
  case Dot: pen.setStyle(Qt::DotLine); break;
  case DashDot: pen.setStyle(Qt::DashDotLine); break;
  case Solid: pen.setStyle(Qt::SolidLine); break;
  }
  painter().setPen(pen);
}

void PlotCanvas::line(double x1, double y1, double x2, double y2) { line(x1, y1, x2, y2, m_fore); }

void PlotCanvas::line(double x1, double y1, double x2, double y2, const QColor &color) {
  applyPen(color);
  painter().drawLine(toPixel(x1, y1), toPixel(x2, y2));
}

void PlotCanvas::circle(double x, double y, double radius) {
  QPainter &p = painter();
  applyPen(m_fore);
  p.setBrush(m_fillStyle == FillSolid ? QBrush(m_fill) : QBrush(Qt::NoBrush));
  const double r = std::fabs(radius * kWidth / (m_right - m_left));
  p.drawEllipse(toPixel(x, y), r, r);
  p.setBrush(Qt::NoBrush);
}

QFont PlotCanvas::renderFont() const {
  // The program names fonts that Linux does not have; the system's sans-serif stands in.
  QString family = m_fontName;
  if (family.compare(QStringLiteral("MS Sans Serif"), Qt::CaseInsensitive) == 0 ||
      family.compare(QStringLiteral("Comic Sans Ms"), Qt::CaseInsensitive) == 0)
    family = QStringLiteral("sans-serif");
  QFont f(family);
  f.setStyleHint(QFont::SansSerif);
  // The margins were laid out for a narrow face; a condensed cut keeps the legend inside them.
  f.setStretch(QFont::SemiCondensed);
  f.setPointSizeF(m_fontSize > 0 ? m_fontSize : 8.25);
  f.setBold(m_bold);
  return f;
}

void PlotCanvas::setFontName(const QString &name) { m_fontName = name; }
void PlotCanvas::setFontSize(double points) { m_fontSize = points; }
void PlotCanvas::setFontBold(bool bold) { m_bold = bold; }

void PlotCanvas::print(std::initializer_list<PrintItem> items) {
  QString text;
  for (const PrintItem &it : items) {
    if (const QString *s = std::get_if<QString>(&it))
      text += *s;
    else
      text += PrintNumber(std::get<double>(it));
  }
  QPainter &p = painter();
  p.setFont(renderFont());
  p.setPen(m_fore);
  const QFontMetricsF fm = p.fontMetrics();
  const QPointF topLeft = toPixel(m_curX, m_curY);
  if (!text.isEmpty()) p.drawText(QPointF(topLeft.x(), topLeft.y() + fm.ascent()), text);
  m_curX = m_left;
  m_curY += fm.lineSpacing() * (m_bottom - m_top) / kHeight;
}

const QImage &PlotCanvas::image() const {
  endPainting();
  return m_image;
}

QColor PlotCanvas::colorAt(double x, double y) const {
  const QImage &img = image();
  const QPointF p = toPixel(x, y) * img.devicePixelRatio();
  const int px = static_cast<int>(std::floor(p.x())), py = static_cast<int>(std::floor(p.y()));
  if (!img.valid(px, py)) return {};
  return img.pixelColor(px, py);
}

void PlotCanvas::paintEvent(QPaintEvent *) {
  endPainting();
  QPainter p(this);
  p.drawImage(QPointF(0, 0), m_image);
}

void PlotCanvas::mousePressEvent(QMouseEvent *e) {
  m_pressed = true;
  const QPointF u = toUser(e->position());
  emit mousePressed(static_cast<int>(e->button()), u.x(), u.y());
}

void PlotCanvas::mouseReleaseEvent(QMouseEvent *e) {
  const bool click = m_pressed && rect().contains(e->position().toPoint());
  m_pressed = false;
  if (click) emit clicked();
}
