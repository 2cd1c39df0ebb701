// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/WindowPlacement.h"
#include "Fixture.h"

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace {
// A main window made outside a fixture keeps its places in a folder of this process too.
struct ProcessSettings {
  QTemporaryDir dir;
  ProcessSettings() { placement::setSettingsFile(dir.filePath(QStringLiteral("velmor.ini"))); }
} g_processSettings;
} // namespace

AppFixture::AppFixture(std::unique_ptr<SerialPort> port,
                       const std::function<void(const QString &)> &prepare) {
  oldCwd = QDir::currentPath();
  // Each fixture starts without remembered window places, and leaves the user's alone.
  placement::setSettingsFile(settingsDir.filePath(QStringLiteral("velmor.ini")));
  QDir::setCurrent(dir.path());
  if (prepare) prepare(dir.path());
  form = std::make_unique<Form1>(std::move(port));
}

AppFixture::~AppFixture() {
  form.reset();
  QDir::setCurrent(oldCwd);
}

QString SaveScreenshot(QWidget *w, const QString &name) {
  QDir().mkpath(QStringLiteral(VELMOR_ARTIFACTS));
  const QString file = QStringLiteral(VELMOR_ARTIFACTS "/") + name + QStringLiteral(".png");
  // Layouts waiting for the event loop (the status bar's labels) are done first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  w->grab().save(file);
  return file;
}

void TypeAndEnter(QLineEdit *e, const QString &text) {
  e->setText(text);
  QTest::keyClick(e, Qt::Key_Return);
}

void LeaveField(QLineEdit *e) {
  QFocusEvent ev(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(e, &ev);
}

QString FieldTexts(QWidget *w, const QString &namesLike) {
  QStringList out;
  for (const QString &pair : namesLike.split(QLatin1Char(' '))) {
    const QString name = pair.section(QLatin1Char(':'), 0, 0);
    const auto *e = w->findChild<QLineEdit *>(name);
    out << name + QLatin1Char(':') + (e ? e->text() : QStringLiteral("<missing>"));
  }
  return out.join(QLatin1Char(' '));
}
