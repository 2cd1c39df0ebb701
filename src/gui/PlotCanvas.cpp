// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/PlotCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

PlotCanvas::PlotCanvas(Canvas &canvas, QWidget *parent) : QWidget(parent), m_canvas(canvas) {
  setObjectName(QStringLiteral("picScreen"));
  setMinimumSize(kWidth, kHeight);
  resize(kWidth, kHeight);
  // A clear picks up the pixel ratio of the screen the plot is on now.
  m_canvas.setPixelRatioSource([this] { return devicePixelRatioF(); });
}

void PlotCanvas::paintEvent(QPaintEvent *) {
  // Moved to a screen of another density: drawn again for it rather than scaled.
  if (!m_canvas.followPixelRatio()) QTimer::singleShot(0, this, &PlotCanvas::needsRedraw);
  QPainter p(this);
  p.drawImage(QPointF(0, 0), m_canvas.image());
}

void PlotCanvas::resizeEvent(QResizeEvent *) {
  if (!m_canvas.setLogicalSize(size())) emit needsRedraw();
  update();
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
