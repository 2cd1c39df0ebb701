// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plot's drawing surface: a retained image drawn in user coordinates, by default (-200, 1200) at the
// top-left corner and (1300, -200) at the bottom-right. Lines, circles and text keep the
// current colours, styles and font until they are changed, as on a picture box.
// The surface may take any size: the user scale stretches over it, while fonts and line widths
// keep their size. What was drawn since the last clear is also kept as a list of drawing calls,
// so it can be drawn again at another size, density or onto a vector device (an SVG file).
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <variant>
#include <vector>

class Canvas {
public:
  enum LineStyle { Solid, Dash, Dot, DashDot };
  enum FillStyle { FillSolid, FillTransparent };
  // A printed item: a text as it stands, or a number in print form.
  using PrintItem = std::variant<QString, double>;

  Canvas();
  ~Canvas();
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;

  // The size the plot was laid out for (the image may hold more pixels on a high-density
  // screen); the surface starts at it.
  static constexpr int kWidth = 551, kHeight = 361;

  // A new logical size: the image is made anew and what was drawn since the last clear is drawn
  // again at the new size. False when that could not be done (the list of drawing calls grew
  // too long): the caller redraws.
  bool setLogicalSize(const QSize &size);
  QSize logicalSize() const { return {m_width, m_height}; }
  // The image made anew at the screen's pixel ratio when that changed (the window moved to
  // another screen), drawn again as setLogicalSize does; false when the caller must redraw.
  bool followPixelRatio();
  // User units that one pixel of the laid-out size spans now, across and down: marks drawn in
  // user units keep their size on screen when scaled by these (1 at the laid-out size).
  double unitScaleX() const { return double(kWidth) / m_target.width; }
  double unitScaleY() const { return double(kHeight) / m_target.height; }

  // Draws everything drawn since the last clear onto `device`, `size` logical pixels at
  // `ratio` device pixels each; `vector` keeps lines of one curve as one polyline and circles
  // as circles (SVG). False when the list is incomplete (see setLogicalSize).
  bool replayOnto(QPaintDevice &device, const QSize &size, double ratio, bool vector);
  // Sends the drawing calls that follow to `device` instead of the image (nothing recorded),
  // until endExternal(): a fresh redraw onto a file when no replay is possible.
  void beginExternal(QPaintDevice &device, const QSize &size, double ratio, bool vector);
  void endExternal();
  bool replayable() const { return m_recordComplete; }

  void setScale(double left, double top, double right, double bottom);
  // Paints the whole surface; also picks up the screen's current pixel ratio.
  void clear(const QColor &background = Qt::white);

  void line(double x1, double y1, double x2, double y2);
  void line(double x1, double y1, double x2, double y2, const QColor &color);
  // Radius in X units; outline in the foreground colour, filled when the fill style is solid.
  void circle(double x, double y, double radius);

  void setForeColor(const QColor &c) { m_fore = c; }
  QColor foreColor() const { return m_fore; }
  void setFillColor(const QColor &c) { m_fill = c; }
  QColor fillColor() const { return m_fill; }
  void setFillStyle(FillStyle s) { m_fillStyle = s; }
  FillStyle fillStyle() const { return m_fillStyle; }
  void setLineStyle(LineStyle s) { m_lineStyle = s; }
  LineStyle lineStyle() const { return m_lineStyle; }

  void setPrintPos(double x, double y) {
    m_curX = x;
    m_curY = y;
  }
  double currentX() const { return m_curX; }
  double currentY() const { return m_curY; }
  // Draws the items from the print position (top-left of the text) and moves the print
  // position to the start of the next line.
  void print(std::initializer_list<PrintItem> items);

  void setFontName(const QString &name);
  QString fontName() const { return m_fontName; }
  void setFontSize(double points);
  double fontSize() const { return m_fontSize; }
  void setFontBold(bool bold);
  bool fontBold() const { return m_bold; }

  // User coordinates to logical pixels of the surface, on the device pixel grid.
  QPointF toPixel(double x, double y) const;
  QPointF toUser(const QPointF &logicalPixel) const;

  // Everything drawn since the last clear; its devicePixelRatio tells its density.
  const QImage &image() const;
  // For tests: the colour of the surface at user coordinates (x, y).
  QColor colorAt(double x, double y) const;

  // The pixel ratio of the screen that shows the surface, asked at each clear (1 when none
  // is set: an image for a file).
  void setPixelRatioSource(std::function<double()> source) { m_ratioSource = std::move(source); }
  // Tests: forces the pixel ratio the next clear() uses (0 = follow the screen).
  void setPixelRatioOverride(double ratio) { m_ratioOverride = ratio; }

private:
  struct Target {
    QPaintDevice *device = nullptr; // nullptr: the image
    int width = kWidth, height = kHeight;
    double ratio = 1;
    bool vector = false;
  };
  // One recorded drawing call, in user coordinates.
  struct Op {
    enum Kind : uint8_t { Line, Circle, Text } kind;
    LineStyle style;
    bool filled;
    QRgb color, fill;
    double x1, y1, x2, y2; // a circle: centre and radius; a text: its top-left corner
    int text;              // index into m_texts
  };
  struct TextRec {
    QString text, font;
    double size;
    bool bold;
  };
  void record(const Op &op);
  void replayOps();
  bool remake(const QSize &size, double ratio);
  void drawLine(double x1, double y1, double x2, double y2, const QColor &color);
  void drawCircle(double x, double y, double radius, const QColor &fore, const QColor &fill);
  // Draws a text with its top-left at user (x, y); returns the font's line spacing in pixels.
  double drawText(double x, double y, const QString &text, const QFont &font, const QColor &color);
  static QFont renderFont(const QString &name, double size, bool bold);
  QPainter &painter() const;
  void endPainting() const;
  void applyPen(const QColor &c, LineStyle style) const;
  void flushLines() const;
  QFont renderFont() const;

  mutable QImage m_image;
  int m_width = kWidth, m_height = kHeight;
  Target m_target; // where drawing goes now: the image, or a device for a while
  std::vector<Op> m_ops;
  std::vector<TextRec> m_texts;
  bool m_recording = true;
  bool m_recordComplete = true;
  QColor m_background = Qt::white;
  // The drawing state in force before an external device took the drawing.
  struct State {
    QColor fore, fill;
    FillStyle fillStyle;
    LineStyle lineStyle;
    double curX, curY;
    QString fontName;
    double fontSize;
    bool bold;
  } m_saved{};
  // Kept open between drawing calls: a painter per line would cost more than the line.
  mutable std::unique_ptr<QPainter> m_painter;
  double m_left = -200, m_top = 1200, m_right = 1300, m_bottom = -200;
  QColor m_fore = Qt::black, m_fill = Qt::black;
  FillStyle m_fillStyle = FillTransparent;
  LineStyle m_lineStyle = Solid;
  double m_curX = 0, m_curY = 0;
  QString m_fontName = QStringLiteral("MS Sans Serif");
  double m_fontSize = 8.25;
  bool m_bold = false;
  double m_ratioOverride = 0;
  std::function<double()> m_ratioSource;
  // What the open painter holds, so unchanged pens are not set again.
  mutable bool m_penSet = false;
  mutable QColor m_penColor;
  mutable LineStyle m_penStyle = Solid;
  // Lines of one colour wait here, one list per style, and go to the painter together: the
  // raster engine's set-up per call costs more than a short line. Lines of one colour cover
  // the same pixels in any order, so only a change of colour (or any other drawing) flushes.
  struct LineBatch {
    LineStyle style;
    std::vector<QLineF> lines;
  };
  mutable QColor m_batchColor;
  mutable std::vector<LineBatch> m_batches;
  // Small circles drawn once and then copied: a curve has a marker at every point.
  struct SpriteKey {
    double radius, ratio;
    QRgb outline, fill;
    bool filled;
    bool operator==(const SpriteKey &) const = default;
  };
  // A plot uses a handful of marker looks; a linear search beats hashing a text key.
  mutable std::vector<std::pair<SpriteKey, QImage>> m_sprites;
};
