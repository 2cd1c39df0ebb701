// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FrmSavePlot.h"

#include "gui/Form1.h"
#include "files/TextFile.h"
#include "gui/PlotCanvas.h"
#include "base/Ui.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSvgGenerator>

QString PlotFileName(const QString &title) {
  // The title names a file in the working folder: a slash would make it a path into another
  // folder, so it goes; everything else a Linux file name can hold stays as typed.
  QString name = title;
  for (QChar &ch : name)
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7f || ch == QLatin1Char('/')) ch = QLatin1Char('_');
  return name + QStringLiteral(".bmp");
}

FrmSavePlot::FrmSavePlot(Form1 *owner) : QWidget(owner, Qt::Window), m_owner(owner) {
  setObjectName(QStringLiteral("frmSavePlot"));
  setWindowTitle(QStringLiteral("Save Plot"));
  setFixedSize(361, 122); // 5415 x 1830 twips
  QFont f = font();
  f.setFamily(QStringLiteral("sans-serif"));
  f.setPointSizeF(9.75);
  setFont(f);

  fraSavePlot = new QGroupBox(QStringLiteral("Save Plot"), this);
  fraSavePlot->setObjectName(QStringLiteral("fraSavePlot"));
  fraSavePlot->setGeometry(8, 4, 345, 110);
  cmdSavePlot1 = new QPushButton(QStringLiteral("Save As ..."), fraSavePlot);
  cmdSavePlot1->setObjectName(QStringLiteral("cmdSavePlot1"));
  cmdSavePlot1->setGeometry(12, 26, 150, 32);
  cmdSavePlot2 = new QPushButton(QStringLiteral("Save"), fraSavePlot);
  cmdSavePlot2->setObjectName(QStringLiteral("cmdSavePlot2"));
  cmdSavePlot2->setGeometry(182, 26, 150, 32);
  lblFileName = new QLabel(fraSavePlot);
  lblFileName->setObjectName(QStringLiteral("lblFileName"));
  lblFileName->setGeometry(12, 70, 320, 28);

  strPlotFileName = PlotFileName(owner->txtTitle->text());
  lblFileName->setText(QStringLiteral("Save As:  ") + strPlotFileName);

  connect(cmdSavePlot1, &QPushButton::clicked, this, &FrmSavePlot::cmdSavePlot1_Click);
  connect(cmdSavePlot2, &QPushButton::clicked, this, &FrmSavePlot::cmdSavePlot2_Click);
}

void FrmSavePlot::cmdSavePlot1_Click() {
  ui::FileDialogRequest req;
  req.title = QStringLiteral("Save Plot");
  req.directory = QDir::currentPath();
  req.filter = QStringLiteral("bitmap (*.bmp);;PNG image (*.png);;PNG image, twice the size (*.2x.png);;"
                              "PNG image, four times the size (*.4x.png);;SVG drawing (*.svg)");
  req.defaultSuffix = QStringLiteral("bmp");
  req.confirmOverwrite = true;
  const QString file = ui::saveFileName(req);
  if (file.isEmpty()) return;
  if (writeImage(file)) unload();
}

void FrmSavePlot::cmdSavePlot2_Click() {
  if (writeImage(strPlotFileName)) unload();
}

bool FrmSavePlot::writeImage(const QString &file) {
  QString err;
  if (WritePlotFile(m_owner->session(), file, m_owner->picScreen->image(), &err)) return true;
  // The window stays open, so the user can pick another name with "Save As ...".
  ui::warning(QStringLiteral("The plot could not be saved as \"%1\".")
                  .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
  return false;
}

QByteArray PlotFileBytes(Session &session, const QString &file, const QImage &onScreen) {
  const QString lower = file.toLower();
  const QSize size = session.canvas.logicalSize();
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (lower.endsWith(QLatin1String(".svg"))) {
    // Drawn again by the same calls as the screen, as vectors: lines, circles and text.
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(QImage(1, 1, QImage::Format_RGB32).logicalDpiX()); // points as on screen
    svg.setTitle(session.plotChoices.txtTitle);
    session.RenderPlot(svg, size, 1, true);
    return data;
  }
  int factor = 0;
  if (lower.endsWith(QLatin1String(".2x.png"))) factor = 2;
  if (lower.endsWith(QLatin1String(".4x.png"))) factor = 4;
  QImage image = onScreen;
  if (factor) {
    // For print: the same plot with every pixel split into factor x factor.
    image = QImage(size * factor, QImage::Format_RGB32);
    image.setDevicePixelRatio(factor);
    session.RenderPlot(image, size, factor, false);
  }
  const char *format = lower.endsWith(QLatin1String(".png")) ? "PNG" : "BMP";
  if (!image.save(&buffer, format)) return {};
  return data;
}

bool WritePlotFile(Session &session, const QString &file, const QImage &onScreen, QString *error) {
  const QByteArray data = PlotFileBytes(session, file, onScreen);
  return !data.isEmpty() && WriteFileBytes(file, data, error);
}

void FrmSavePlot::closeEvent(QCloseEvent *e) {
  // Closed with its close box it is unloaded as after a save: the next "Save Plot" takes the
  // title of that moment.
  e->accept();
  if (!m_unloaded) unload();
}

void FrmSavePlot::unload() {
  m_unloaded = true;
  hide();
  deleteLater();
}

FrmSavePlot *Form1::frmSavePlot() {
  if (!m_frmSavePlot || m_frmSavePlot->unloaded()) m_frmSavePlot = new FrmSavePlot(this);
  return m_frmSavePlot;
}

void Form1::cmdSavePlot_Click() {
  FrmSavePlot *w = frmSavePlot();
  w->show();
  w->raise();
  w->activateWindow();
}
