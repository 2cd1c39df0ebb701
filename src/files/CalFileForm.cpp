// Loading and saving the calibration file from the main window's state.
#include "gui/Form1.h"
#include "files/CalFile.h"
#include "files/TextFile.h"
#include "base/Ui.h"

#include <QFileInfo>

void Form1::SaveCalFile() {
  CalData d;
  for (int k = 0; k < 10; ++k) d.factors[static_cast<size_t>(k)] = calVar(k + 1);
  d.comPort = intCOMport;
  QString err;
  if (!WriteTextFile(strCalFile, CalFileLines(d), &err))
    ui::warning(QStringLiteral("The calibration file %1 could not be written: %2")
                    .arg(QFileInfo(strCalFile).absoluteFilePath(), err));
}

void Form1::LoadCalFile() {
  if (!QFileInfo::exists(strCalFile)) {
    for (int k = 1; k <= 10; ++k) calVar(k) = 1;
    SaveCalFile();
    ui::information(QStringLiteral("A new calibration file has been created"));
  }
  QStringList lines;
  QString err;
  if (!ReadTextFile(strCalFile, &lines, &err)) {
    for (int k = 1; k <= 10; ++k) calVar(k) = 1;
    ui::warning(QStringLiteral("The calibration file %1 could not be read (%2); all calibration "
                               "factors are set to 1")
                    .arg(QFileInfo(strCalFile).absoluteFilePath(), err));
    return;
  }
  QStringList problems;
  const CalData d = ParseCalFile(lines, &problems);
  for (int k = 0; k < 10; ++k) calVar(k + 1) = d.factors[static_cast<size_t>(k)];
  if (!problems.contains(QStringLiteral("port"))) intCOMport = d.comPort;
  else intCOMport = 1;
  if (!problems.isEmpty())
    ui::warning(QStringLiteral("The calibration file %1 is damaged (%2); those values are set to 1")
                    .arg(QFileInfo(strCalFile).absoluteFilePath(), problems.join(QStringLiteral(", "))));
}
