#include "plot/Canvas.h"

#include "base/Numbers.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

Canvas::Canvas() {
  m_image = QImage(kWidth, kHeight, QImage::Format_RGB32);
  m_image.fill(Qt::white);
}

Canvas::~Canvas() { endPainting(); }

void Canvas::setScale(double left, double top, double right, double bottom) {
  if (left == right || top == bottom) return; // a degenerate scale would map nothing
  m_left = left;
  m_top = top;
  m_right = right;
  m_bottom = bottom;
}

void Canvas::clear(const QColor &background) {
  const double ratio = m_ratioOverride > 0 ? m_ratioOverride : m_ratioSource ? m_ratioSource() : 1.0;
  const QSize pixels(qRound(kWidth * ratio), qRound(kHeight * ratio));
  if (m_image.size() != pixels || m_image.devicePixelRatio() != ratio) {
    endPainting();
    m_image = QImage(pixels, QImage::Format_RGB32);
    m_image.setDevicePixelRatio(ratio);
  }
  m_batches.clear(); // covered by the background anyway
  endPainting();
  m_image.fill(background);
}

QPainter &Canvas::painter() const {
  if (!m_painter) {
    m_painter = std::make_unique<QPainter>(&m_image);
    // Aliased lines keep the plot crisp and every curve in its exact colour.
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
    m_penSet = false;
  }
  return *m_painter;
}

void Canvas::endPainting() const {
  flushLines();
  if (m_painter) {
    m_painter->end();
    m_painter.reset();
  }
  m_penSet = false;
}

QPointF Canvas::toPixel(double x, double y) const {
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

QPointF Canvas::toUser(const QPointF &p) const {
  return {m_left + p.x() * (m_right - m_left) / kWidth, m_top + p.y() * (m_bottom - m_top) / kHeight};
}

void Canvas::applyPen(const QColor &c, LineStyle style) const {
  QPainter &p = painter();
  if (m_penSet && m_penColor == c && m_penStyle == style) return;
  m_penSet = true;
  m_penColor = c;
  m_penStyle = style;
  QPen pen(c);
  pen.setWidthF(1);
  pen.setCapStyle(Qt::FlatCap);
  switch (style) {
  case Dash: pen.setStyle(Qt::DashLine); break;
  case Dot: pen.setStyle(Qt::DotLine); break;
  case DashDot: pen.setStyle(Qt::DashDotLine); break;
  case Solid: pen.setStyle(Qt::SolidLine); break;
  }
  p.setPen(pen);
}

void Canvas::flushLines() const {
  if (m_batches.empty()) return;
  QPainter &p = painter();
  for (LineBatch &b : m_batches) {
    if (b.lines.empty()) continue;
    applyPen(m_batchColor, b.style);
    p.drawLines(b.lines.data(), static_cast<int>(b.lines.size()));
    b.lines.clear();
  }
}

void Canvas::line(double x1, double y1, double x2, double y2) { line(x1, y1, x2, y2, m_fore); }

void Canvas::line(double x1, double y1, double x2, double y2, const QColor &color) {
  if (color != m_batchColor) {
    flushLines();
    m_batchColor = color;
  }
  LineBatch *batch = nullptr;
  for (LineBatch &b : m_batches)
    if (b.style == m_lineStyle) batch = &b;
  if (!batch) batch = &m_batches.emplace_back(LineBatch{m_lineStyle, {}});
  batch->lines.emplace_back(toPixel(x1, y1), toPixel(x2, y2));
}

void Canvas::circle(double x, double y, double radius) {
  flushLines();
  QPainter &p = painter();
  const double ratio = m_image.devicePixelRatio();
  const double r = std::fabs(radius * kWidth / (m_right - m_left));
  const QColor fill = m_fillStyle == FillSolid ? m_fill : QColor();
  const QPointF centre = toPixel(x, y);
  if (m_lineStyle != Solid || r * ratio > 32) {
    applyPen(m_fore, m_lineStyle);
    p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    p.drawEllipse(centre, r, r);
    p.setBrush(Qt::NoBrush);
    return;
  }
  // The same aliased circle, drawn once into a sprite and copied on the device pixel grid.
  const SpriteKey key{r, ratio, m_fore.rgba(), fill.isValid() ? fill.rgba() : 0u, fill.isValid()};
  const int half = static_cast<int>(std::ceil(r)) + 2; // logical pixels around the centre
  auto it = std::find_if(m_sprites.begin(), m_sprites.end(),
                         [&](const auto &s) { return s.first == key; });
  if (it == m_sprites.end()) {
    QImage sprite(QSize(2 * half + 1, 2 * half + 1) * ratio, QImage::Format_ARGB32_Premultiplied);
    sprite.setDevicePixelRatio(ratio);
    sprite.fill(Qt::transparent);
    QPainter sp(&sprite);
    sp.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(m_fore);
    pen.setWidthF(1);
    sp.setPen(pen);
    sp.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    sp.drawEllipse(QPointF(half, half), r, r);
    sp.end();
    m_sprites.emplace_back(key, sprite);
    it = std::prev(m_sprites.end());
  }
  p.drawImage(centre - QPointF(half, half), it->second);
}

QFont Canvas::renderFont() const {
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

void Canvas::setFontName(const QString &name) { m_fontName = name; }
void Canvas::setFontSize(double points) { m_fontSize = points; }
void Canvas::setFontBold(bool bold) { m_bold = bold; }

void Canvas::print(std::initializer_list<PrintItem> items) {
  QString text;
  for (const PrintItem &it : items) {
    if (const QString *s = std::get_if<QString>(&it))
      text += *s;
    else
      text += PrintNumber(std::get<double>(it));
  }
  flushLines();
  QPainter &p = painter();
  p.setFont(renderFont());
  applyPen(m_fore, Solid);
  const QFontMetricsF fm = p.fontMetrics();
  const QPointF topLeft = toPixel(m_curX, m_curY);
  if (!text.isEmpty()) p.drawText(QPointF(topLeft.x(), topLeft.y() + fm.ascent()), text);
  m_curX = m_left;
  m_curY += fm.lineSpacing() * (m_bottom - m_top) / kHeight;
}

const QImage &Canvas::image() const {
  endPainting();
  return m_image;
}

QColor Canvas::colorAt(double x, double y) const {
  const QImage &img = image();
  const QPointF p = toPixel(x, y) * img.devicePixelRatio();
  const int px = static_cast<int>(std::floor(p.x())), py = static_cast<int>(std::floor(p.y()));
  if (!img.valid(px, py)) return {};
  return img.pixelColor(px, py);
}
