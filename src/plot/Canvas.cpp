// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/Canvas.h"

#include "base/Numbers.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace {
// Past this many recorded calls (a plot kept through hours of runs) the list stops growing:
// drawing it again would cost more than it is worth, and a redraw takes its place.
constexpr size_t kMaxOps = 400000;
} // namespace

Canvas::Canvas() {
  m_image = QImage(kWidth, kHeight, QImage::Format_RGB32);
  m_image.fill(Qt::white);
}

Canvas::~Canvas() { endPainting(); }

// Only later conversions change: lines already waiting in a batch are stored in pixels, while
// recorded calls hold user coordinates and are replayed with whatever scale is in force then. An
// axis may run backwards, as the default Y does from 1200 down to -200.
void Canvas::setScale(double left, double top, double right, double bottom) {
  if (left == right || top == bottom) return; // a degenerate scale would map nothing
  m_left = left;
  m_top = top;
  m_right = right;
  m_bottom = bottom;
}

void Canvas::clear(const QColor &background) {
  m_batches.clear(); // covered by the background anyway
  if (m_target.device) {
    endPainting();
    painter().fillRect(QRectF(0, 0, m_target.width, m_target.height), background);
    return;
  }
  const double ratio = m_ratioOverride > 0 ? m_ratioOverride : m_ratioSource ? m_ratioSource() : 1.0;
  const QSize pixels(qRound(m_width * ratio), qRound(m_height * ratio));
  if (m_image.size() != pixels || m_image.devicePixelRatio() != ratio) {
    endPainting();
    m_image = QImage(pixels, QImage::Format_RGB32);
    m_image.setDevicePixelRatio(ratio);
  }
  m_target = Target{nullptr, m_width, m_height, ratio, false};
  endPainting();
  m_image.fill(background);
  m_background = background;
  // The fill covers everything recorded so far, so the list starts afresh and is complete again
  // even if it had overflowed.
  m_ops.clear();
  m_texts.clear();
  m_recordComplete = true;
}

// At least 1 x 1, since toUser() and print() divide by the size of the surface.
bool Canvas::setLogicalSize(const QSize &size) {
  return remake(size.expandedTo(QSize(1, 1)), m_image.devicePixelRatio());
}

bool Canvas::followPixelRatio() {
  const double ratio = m_ratioOverride > 0 ? m_ratioOverride : m_ratioSource ? m_ratioSource() : 1.0;
  return remake(logicalSize(), ratio);
}

// Once size or ratio differs, the old pixels are gone: on false the new image holds just the
// background and the caller has to redraw. An unchanged size and ratio returns true at once and
// leaves the image alone.
bool Canvas::remake(const QSize &size, double ratio) {
  if (size == logicalSize() && ratio == m_image.devicePixelRatio()) return true;
  endPainting();
  m_width = size.width();
  m_height = size.height();
  m_image = QImage(QSize(qRound(m_width * ratio), qRound(m_height * ratio)), QImage::Format_RGB32);
  m_image.setDevicePixelRatio(ratio);
  m_image.fill(m_background);
  if (!m_target.device) m_target = Target{nullptr, m_width, m_height, ratio, false};
  if (!m_recordComplete) return false;
  replayOps();
  endPainting();
  return true;
}

bool Canvas::replayOnto(QPaintDevice &device, const QSize &size, double ratio, bool vector) {
  if (!m_recordComplete) return false;
  beginExternal(device, size, ratio, vector);
  painter().fillRect(QRectF(0, 0, size.width(), size.height()), m_background);
  replayOps();
  endExternal();
  return true;
}

void Canvas::beginExternal(QPaintDevice &device, const QSize &size, double ratio, bool vector) {
  // Lines still waiting belong to the image, so they are flushed before m_target changes;
  // afterwards painter() would open on the device.
  endPainting();
  // There is one saved state, so a second beginExternal() before endExternal() would overwrite it.
  // The user scale is not part of it, and a change made in between stays.
  m_saved = State{m_fore, m_fill, m_fillStyle, m_lineStyle, m_curX, m_curY, m_fontName, m_fontSize, m_bold};
  m_target = Target{&device, size.width(), size.height(), ratio, vector};
  m_recording = false;
}

void Canvas::endExternal() {
  // This sends the last lines to the device and closes its painter, so it comes before m_target
  // points back at the image.
  endPainting();
  m_target = Target{nullptr, m_width, m_height, m_image.devicePixelRatio(), false};
  m_recording = true;
  m_fore = m_saved.fore;
  m_fill = m_saved.fill;
  m_fillStyle = m_saved.fillStyle;
  m_lineStyle = m_saved.lineStyle;
  m_curX = m_saved.curX;
  m_curY = m_saved.curY;
  m_fontName = m_saved.fontName;
  m_fontSize = m_saved.fontSize;
  m_bold = m_saved.bold;
}

// Calls the draw functions directly, so the colours, font and print position in force are not
// touched. Just the line style goes through the member, because drawLine() and drawCircle() read
// it there, and it is put back at the end.
void Canvas::replayOps() {
  const bool recording = m_recording;
  const LineStyle style = m_lineStyle;
  m_recording = false;
  for (const Op &op : m_ops) {
    m_lineStyle = op.style;
    switch (op.kind) {
    case Op::Line: drawLine(op.x1, op.y1, op.x2, op.y2, QColor::fromRgba(op.color)); break;
    case Op::Circle:
      drawCircle(op.x1, op.y1, op.x2, QColor::fromRgba(op.color),
                 op.filled ? QColor::fromRgba(op.fill) : QColor());
      break;
    case Op::Text: {
      const TextRec &t = m_texts[static_cast<size_t>(op.text)];
      drawText(op.x1, op.y1, t.text, renderFont(t.font, t.size, t.bold), QColor::fromRgba(op.color));
      break;
    }
    }
  }
  m_lineStyle = style;
  m_recording = recording;
}

void Canvas::record(const Op &op) {
  if (!m_recording || !m_recordComplete) return;
  // The 400001st call empties both lists instead of being added, since a partial list could not
  // reproduce the plot. Nothing more is recorded until clear() sets m_recordComplete again.
  if (m_ops.size() >= kMaxOps) {
    m_recordComplete = false;
    m_ops.clear();
    m_texts.clear();
    return;
  }
  m_ops.push_back(op);
}

QPainter &Canvas::painter() const {
  if (!m_painter) {
    QPaintDevice *device = m_target.device ? m_target.device : static_cast<QPaintDevice *>(&m_image);
    m_painter = std::make_unique<QPainter>(device);
    // Aliased lines keep the plot crisp and every curve in its exact colour.
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
    m_penSet = false;
  }
  return *m_painter;
}

void Canvas::endPainting() const {
  // Flushing comes first because it needs a painter and may open one itself, which is then closed
  // below.
  flushLines();
  if (m_painter) {
    m_painter->end();
    m_painter.reset();
  }
  m_penSet = false;
}

// With the default scale on 551 x 361 pixels, (300, 1000) falls at (183.67, 51.57). At ratio 1
// this snaps to (184, 52), at ratio 2 to the half-pixel places (183.5, 51.5).
QPointF Canvas::toPixel(double x, double y) const {
  const double r = m_target.ratio;
  const double fx = (x - m_left) * m_target.width / (m_right - m_left);
  const double fy = (y - m_top) * m_target.height / (m_bottom - m_top);
  const bool grid = !m_target.vector; // a vector file keeps the exact places
  auto snap = [r, grid](double v) {
    // Far-off points (a huge value on a log scale) would overflow the rasteriser's integers.
    v = std::clamp(v, -100000.0, 100000.0);
    return grid ? std::round(v * r) / r : v;
  };
  return {snap(fx), snap(fy)};
}

// The inverse of toPixel() without its rounding, so a round trip on the surface can be off by up
// to half a device pixel: at the default scale, size and ratio, user X 0 goes to pixel 73, which
// comes back as about -1.27.
QPointF Canvas::toUser(const QPointF &p) const {
  return {m_left + p.x() * (m_right - m_left) / m_target.width,
          m_top + p.y() * (m_bottom - m_top) / m_target.height};
}

void Canvas::applyPen(const QColor &c, LineStyle style) const {
  // Fetched before the comparison: opening a painter resets m_penSet, and an early return on the
  // old pen would leave the new painter with its default.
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
    // All batches share m_batchColor, which is why drawLine() flushes before it changes the
    // colour.
    applyPen(m_batchColor, b.style);
    if (!m_target.vector) {
      p.drawLines(b.lines.data(), static_cast<int>(b.lines.size()));
    } else {
      // A curve's segments meet end to start: one polyline each, as a vector file should hold.
      QPolygonF run;
      auto emitRun = [&] {
        if (run.size() >= 2) p.drawPolyline(run);
        run.clear();
      };
      for (const QLineF &l : b.lines) {
        // Lines A-B, B-C, D-E become the polylines A-B-C and D-E. Places are unrounded here, but
        // the same user point gives the same pixel position, so the joints are found.
        if (run.isEmpty() || run.back() != l.p1()) {
          emitRun();
          run << l.p1();
        }
        run << l.p2();
      }
      emitRun();
    }
    b.lines.clear();
  }
}

void Canvas::line(double x1, double y1, double x2, double y2) { line(x1, y1, x2, y2, m_fore); }

void Canvas::line(double x1, double y1, double x2, double y2, const QColor &color) {
  record(Op{Op::Line, m_lineStyle, false, color.rgba(), 0, x1, y1, x2, y2, -1});
  drawLine(x1, y1, x2, y2, color);
}

void Canvas::drawLine(double x1, double y1, double x2, double y2, const QColor &color) {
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
  // An invalid colour stands for no fill all the way into drawCircle(). The record keeps a
  // separate flag because a fill of 0 is also a valid colour.
  const QColor fill = m_fillStyle == FillSolid ? m_fill : QColor();
  record(Op{Op::Circle, m_lineStyle, fill.isValid(), m_fore.rgba(), fill.isValid() ? fill.rgba() : 0u,
            x, y, radius, 0, -1});
  drawCircle(x, y, radius, m_fore, fill);
}

void Canvas::drawCircle(double x, double y, double radius, const QColor &fore, const QColor &fill) {
  // In a vector file the lines of the colour in hand stay together (one polyline per curve);
  // a curve's lines lie over its markers either way.
  if (!m_target.vector || fore != m_batchColor) flushLines();
  QPainter &p = painter();
  const double ratio = m_target.ratio;
  // Taken as positive, since the scale may run from right to left. By default, radius 7 gives 7 *
  // 551 / 1500 = 2.57 pixels.
  const double r = std::fabs(radius * m_target.width / (m_right - m_left));
  const QPointF centre = toPixel(x, y);
  if (m_lineStyle != Solid || r * ratio > 32 || m_target.vector) {
    applyPen(fore, m_lineStyle);
    p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    p.drawEllipse(centre, r, r);
    p.setBrush(Qt::NoBrush);
    return;
  }
  // The same aliased circle, drawn once into a sprite and copied on the device pixel grid.
  const SpriteKey key{r, ratio, fore.rgba(), fill.isValid() ? fill.rgba() : 0u, fill.isValid()};
  // For r = 2.57 this is 5, so the sprite is 11 x 11 logical pixels with its centre at (5, 5) and
  // room for the outline.
  const int half = static_cast<int>(std::ceil(r)) + 2; // logical pixels around the centre
  auto it = std::find_if(m_sprites.begin(), m_sprites.end(),
                         [&](const auto &s) { return s.first == key; });
  if (it == m_sprites.end()) {
    // The format needs alpha so that copying the sprite leaves the plot around the circle as it
    // was. A new QImage is uninitialised, hence the transparent fill.
    QImage sprite(QSize(2 * half + 1, 2 * half + 1) * ratio, QImage::Format_ARGB32_Premultiplied);
    sprite.setDevicePixelRatio(ratio);
    sprite.fill(Qt::transparent);
    QPainter sp(&sprite);
    sp.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(fore);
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

QFont Canvas::renderFont() const { return renderFont(m_fontName, m_fontSize, m_bold); }

QFont Canvas::renderFont(const QString &name, double size, bool bold) {
  // The program names fonts that Linux does not have; the system's sans-serif stands in.
  QString family = name;
  if (family.compare(QStringLiteral("MS Sans Serif"), Qt::CaseInsensitive) == 0 ||
      family.compare(QStringLiteral("Comic Sans Ms"), Qt::CaseInsensitive) == 0)
    family = QStringLiteral("sans-serif");
  QFont f(family);
  f.setStyleHint(QFont::SansSerif);
  // The margins were laid out for a narrow face; a condensed cut keeps the legend inside them.
  f.setStretch(QFont::SemiCondensed);
  f.setPointSizeF(size > 0 ? size : 8.25);
  f.setBold(bold);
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
  // The text is stored before the call that carries its index. The test matches the one in
  // record(), so no text is added while recording is off. An empty text is not recorded, yet it
  // still moves the print position.
  if (m_recording && m_recordComplete && !text.isEmpty()) {
    m_texts.push_back(TextRec{text, m_fontName, m_fontSize, m_bold});
    record(Op{Op::Text, Solid, false, m_fore.rgba(), 0, m_curX, m_curY, 0, 0,
              static_cast<int>(m_texts.size() - 1)});
  }
  const double spacing = drawText(m_curX, m_curY, text, renderFont(), m_fore);
  // X goes back to the left edge of the scale, not to where this text began. Y moves by one line
  // turned into user units: at the default scale and size, 14 pixels give 14 * -1400 / 361, about
  // -54.
  m_curX = m_left;
  m_curY += spacing * (m_bottom - m_top) / m_target.height;
}

double Canvas::drawText(double x, double y, const QString &text, const QFont &font, const QColor &color) {
  // Lines drawn before the text must be on the surface first, or they would end up over it.
  flushLines();
  QPainter &p = painter();
  p.setFont(font);
  applyPen(color, Solid);
  const QFontMetricsF fm = p.fontMetrics();
  const QPointF topLeft = toPixel(x, y);
  if (!text.isEmpty()) p.drawText(QPointF(topLeft.x(), topLeft.y() + fm.ascent()), text);
  return fm.lineSpacing();
}

const QImage &Canvas::image() const {
  endPainting();
  return m_image;
}

QColor Canvas::colorAt(double x, double y) const {
  const QImage &img = image();
  // toPixel() gives logical pixels; times the ratio they index the image's own, so 183.5 at ratio
  // 2 is column 367. Outside the image the result is an invalid colour.
  const QPointF p = toPixel(x, y) * img.devicePixelRatio();
  const int px = static_cast<int>(std::floor(p.x())), py = static_cast<int>(std::floor(p.y()));
  if (!img.valid(px, py)) return {};
  return img.pixelColor(px, py);
}
