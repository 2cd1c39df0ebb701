// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A started main window in a fresh working directory, with the scripted ui installed.
#include "ScriptedUi.h"
#include "gui/Form1.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

class QWidget;

struct AppFixture {
  QTemporaryDir dir;
  QTemporaryDir settingsDir; // where the windows' places are kept, apart from the working files
  QString oldCwd;
  ScriptedUi ui;
  std::unique_ptr<Form1> form;

  // Changes into a fresh directory; `prepare` may write files there before start-up.
  explicit AppFixture(std::unique_ptr<SerialPort> port = nullptr,
                      const std::function<void(const QString &dir)> &prepare = {});
  ~AppFixture();
  QString path(const QString &name) const { return dir.filePath(name); }
};

// Writes a PNG of the widget to the artifacts folder; returns its path.
QString SaveScreenshot(QWidget *w, const QString &name);

// Types text into a line edit and commits it as a user would with Enter.
void TypeAndEnter(class QLineEdit *e, const QString &text);

// The field loses the focus as when the user tabs or clicks elsewhere.
void LeaveField(class QLineEdit *e);

// The texts of the named line edits in the form "name:text name:text", for comparing against
// an expected string of the same form ("txtXmin:0 txtXmax:200").
QString FieldTexts(QWidget *w, const QString &namesLike);
