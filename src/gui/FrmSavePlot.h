// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small window that saves the plot as a bitmap, under a chosen name or under the title.
#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;
class Form1;
class QImage;
class Session;

// The bytes of a plot file, by the name's ending: ".svg" a vector drawing, ".2x.png" and
// ".4x.png" the plot drawn again at twice and four times the pixels, ".png" and anything else
// (a bitmap) the plot as on screen. Empty when it cannot be encoded.
QByteArray PlotFileBytes(Session &session, const QString &file, const QImage &onScreen);
bool WritePlotFile(Session &session, const QString &file, const QImage &onScreen, QString *error);

// The file name "Save" uses: the title with ".bmp", every character that cannot stand in a
// file name (path separators among them) and every ".." replaced by "_", so the file always
// lands in the working directory.
QString PlotFileName(const QString &title);

class FrmSavePlot : public QWidget {
  Q_OBJECT
public:
  explicit FrmSavePlot(Form1 *owner);

  QString strPlotFileName; // fixed when the window is loaded
  QGroupBox *fraSavePlot = nullptr;
  QPushButton *cmdSavePlot1 = nullptr, *cmdSavePlot2 = nullptr;
  QLabel *lblFileName = nullptr;

  // Hidden and waiting to be deleted after a save; the next "Save Plot" loads a new one.
  bool unloaded() const { return m_unloaded; }

public slots:
  void cmdSavePlot1_Click(); // "Save As ..."
  void cmdSavePlot2_Click(); // "Save"

protected:
  void closeEvent(QCloseEvent *e) override;

private:
  bool writeImage(const QString &file);
  void unload();

  Form1 *m_owner;
  bool m_unloaded = false;
};
