// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the main window up to its first turn of the event loop, in a folder that already
// holds a calibration file (so no box waits for a click). Time it as a whole process, e.g.
//   QT_QPA_PLATFORM=offscreen /usr/bin/time -v build/bench/bench_startup
#include "gui/Form1.h"
#include "files/CalFile.h"
#include "files/TextFile.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  WriteTextFile(QStringLiteral("Velmor_3p10.cal"), CalFileLines(CalData{}));
  Form1 form;
  form.show();
  QTimer::singleShot(0, &app, &QApplication::quit);
  return QApplication::exec();
}
