#include "plot/PlotCanvas.h"

#include <QMouseEvent>
#include <QPainter>

PlotCanvas::PlotCanvas(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("picScreen"));
  m_image = QImage(551, 361, QImage::Format_RGB32);
  m_image.fill(Qt::white);
  setFixedSize(551, 361);
}

void PlotCanvas::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.drawImage(rect(), m_image);
}

void PlotCanvas::mousePressEvent(QMouseEvent *e) {
  const double x = -200.0 + e->position().x() * 1500.0 / width();
  const double y = 1200.0 - e->position().y() * 1400.0 / height();
  emit mousePressed(static_cast<int>(e->button()), x, y);
}
