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
  req.filter = QStringLiteral("bitmap (*.bmp);;PNG image (*.png)");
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
  const char *format = file.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? "PNG" : "BMP";
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QString err;
  if (m_owner->picScreen->image().save(&buffer, format) && WriteFileBytes(file, data, &err))
    return true;
  // The window stays open, so the user can pick another name with "Save As ...".
  ui::warning(QStringLiteral("The plot could not be saved as \"%1\".")
                  .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
  return false;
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
