// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/CloseOnSignal.h"
#include "gui/Form1.h"

#include "VelmorVersion.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

namespace {

const char *const kUsageText =
    "Usage: velmor [QT-OPTION]...\n"
    "The desktop front-end of the Velmor tube tester: tells the instrument on a serial port\n"
    "which anode, screen, grid and heater voltages to apply, reads back the currents and draws\n"
    "the characteristic curves of vacuum tubes while they are measured.\n"
    "\n"
    "Velmor keeps its calibration file in the folder it is started in, and \"Com Port N\" is the\n"
    "link comN in that folder when there is one, otherwise the first of /dev/ttyUSB(N-1),\n"
    "/dev/ttyACM(N-1) and /dev/ttyS(N-1) that exists. From the menu it starts in ~/Velmor.\n"
    "\n"
    "  --help       show this text and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Qt's own options, such as -platform NAME, are taken as well. velmor-sim plays the\n"
    "instrument without the hardware; velmor-cli measures from scripts.\n";

} // namespace

int main(int argc, char *argv[]) {
  // Answered before Qt starts, so that neither needs a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return std::fputs(kUsageText, stdout), 0;
    if (std::strcmp(argv[i], "--version") == 0)
      return std::fputs("velmor " VELMOR_VERSION "\n" VELMOR_VERSION_NOTICE, stdout), 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmor"));
  app::CloseWindowsOnSignal();
  Form1 form;
  if (app::CloseRequested()) return 0;
  form.show();
  return QApplication::exec();
}
