// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window program's answers to the ui:: seam: QMessageBox titled "Velmor", Qt's own
// (non-native) file dialog, QCoreApplication::processEvents, a steady clock and QThread::msleep.
#include "base/Ui.h"

class QWidget;

namespace ui {

class QtBackend : public Backend {
public:
  void warning(const QString &text) override;
  bool question(const QString &text) override;
  void information(const QString &text) override;
  QString saveFileName(const FileDialogRequest &req) override;
  QString openFileName(const FileDialogRequest &req) override;
  void processEvents() override;
  double now() override;
  void sleepMs(int ms) override;
};

// The boxes and dialogs, installed unless another backend is (tests).
void installWindowsBackend();

// The boxes' and dialogs' parent when no window of the program is active (the main window).
void setDialogParent(QWidget *parent);

} // namespace ui
