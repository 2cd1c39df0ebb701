#include "Fixture.h"

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

AppFixture::AppFixture(std::unique_ptr<SerialPort> port,
                       const std::function<void(const QString &)> &prepare) {
  oldCwd = QDir::currentPath();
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
