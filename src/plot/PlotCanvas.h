#pragma once
// The plot surface: a retained image drawn in user coordinates (-200, 1200)-(1300, -200).
#include <QImage>
#include <QWidget>

class PlotCanvas : public QWidget {
  Q_OBJECT
public:
  explicit PlotCanvas(QWidget *parent = nullptr);
  QImage &image() { return m_image; }
  const QImage &image() const { return m_image; }
  QSize sizeHint() const override { return m_image.size() / m_image.devicePixelRatio(); }

signals:
  // x and y in user coordinates.
  void mousePressed(int button, double x, double y);

protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *e) override;

private:
  QImage m_image;
};
