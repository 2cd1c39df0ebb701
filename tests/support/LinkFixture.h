// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A started main window whose serial port is a test port the test keeps a handle on; the boxes
// of start-up (a new calibration file) are forgotten so a test sees only its own.
#include "Fixture.h"
#include "gui/FrmCom.h"

#include <QLabel>

template <class Port> struct LinkFixture {
  Port *port;
  AppFixture app;
  template <class... Args>
  explicit LinkFixture(Args &&...args)
      : port(new Port(std::forward<Args>(args)...)), app(std::unique_ptr<SerialPort>(port)) {
    app.ui.clear();
  }
  Form1 &f() { return *app.form; }
  FrmCom &com() { return *app.form->frmCom(); }
  QString sendLine() { return com().lblStringSend->text(); }
  QString echoLine() { return com().lblStringEcho->text(); }
};
