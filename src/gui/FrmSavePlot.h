#pragma once
// The small window that saves the plot as a bitmap, under a chosen name or under the title.
#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;
class Form1;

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
