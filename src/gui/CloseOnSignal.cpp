// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/CloseOnSignal.h"

#include <QApplication>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace app {
namespace {

bool closeRequested = false;

#ifdef Q_OS_UNIX
// A signal handler may only write to a descriptor; the event loop reads the other end.
int wakeFds[2] = {-1, -1};

extern "C" void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFds[0], &c, 1);
}
#endif

void closeAllWindows() {
  closeRequested = true;
  // A modal box runs its own loop inside a routine of the main window; close it first so
  // that routine can return, then the main window (which unloads the rest).
  while (QWidget *modal = QApplication::activeModalWidget()) {
    if (!modal->close()) break;
  }
  QApplication::closeAllWindows();
}

} // namespace

void CloseWindowsOnSignal() {
#ifdef Q_OS_UNIX
  if (wakeFds[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0) return;
  // A burst of signals must not block the handler on a full socket.
  ::fcntl(wakeFds[0], F_SETFL, ::fcntl(wakeFds[0], F_GETFL) | O_NONBLOCK);
  auto *notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char buf[16];
    [[maybe_unused]] const ssize_t n = ::read(wakeFds[1], buf, sizeof buf);
    closeAllWindows();
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
#endif
}

bool CloseRequested() { return closeRequested; }

} // namespace app
