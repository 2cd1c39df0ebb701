// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plot on the main window: shows the session's drawing surface at the widget's size and
// reports presses on it in the surface's user coordinates.
#include "plot/Canvas.h"

#include <QWidget>

class PlotCanvas : public QWidget {
  Q_OBJECT
public:
  PlotCanvas(Canvas &canvas, QWidget *parent);

  static constexpr int kWidth = Canvas::kWidth, kHeight = Canvas::kHeight;

  Canvas &canvas() { return m_canvas; }
  const QImage &image() const { return m_canvas.image(); }
  QColor colorAt(double x, double y) const { return m_canvas.colorAt(x, y); }
  QPointF toPixel(double x, double y) const { return m_canvas.toPixel(x, y); }
  QPointF toUser(const QPointF &p) const { return m_canvas.toUser(p); }
  void setPixelRatioOverride(double ratio) { m_canvas.setPixelRatioOverride(ratio); }
  QSize sizeHint() const override { return {kWidth, kHeight}; }
  QSize minimumSizeHint() const override { return {kWidth, kHeight}; }

signals:
  // x and y in user coordinates.
  void mousePressed(int button, double x, double y);
  // A press and release on the surface.
  void clicked();
  // The surface took a new size and could not draw its content again by itself.
  void needsRedraw();

protected:
  void paintEvent(QPaintEvent *) override;
  void resizeEvent(QResizeEvent *) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;

private:
  Canvas &m_canvas;
  bool m_pressed = false;
};
