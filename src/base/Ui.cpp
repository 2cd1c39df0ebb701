// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Ui.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

namespace ui {
namespace {
PlainBackend g_plain;
Backend *g_current = nullptr;

void toStderr(const QString &text) {
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
}
} // namespace

void install(Backend *backend) { g_current = backend; }
bool installed() { return g_current != nullptr; }
Backend &backend() { return g_current ? *g_current : static_cast<Backend &>(g_plain); }

double steadySeconds() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

void PlainBackend::warning(const QString &text) { toStderr(text); }
bool PlainBackend::question(const QString &text) {
  toStderr(text);
  return false;
}
void PlainBackend::information(const QString &text) { toStderr(text); }
void PlainBackend::processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
double PlainBackend::now() { return steadySeconds(); }
void PlainBackend::sleepMs(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

} // namespace ui
