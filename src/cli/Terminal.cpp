// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Terminal.h"

#include "measure/WarmUp.h"
#include "session/Session.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace cli {
namespace {
std::atomic<bool> g_stop{false};
// A progress line waits for its end; and whether one did when the stop came (a terminal echoes
// "^C" where the cursor stands).
std::atomic<bool> g_progressOpen{false}, g_openAtStop{false};

extern "C" void onStop(int) {
  if (!g_stop.load()) g_openAtStop.store(g_progressOpen.load());
  g_stop.store(true);
}

void err(const QString &text) { PrintErr(text); }
} // namespace

void PrintOut(const QString &text) {
  std::fputs(text.toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
}
void PrintErr(const QString &text) {
  std::fputs(text.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}
int PrintUsage(const QString &why, const QString &command) {
  PrintErr(QStringLiteral("velmor-cli: %1\nTry 'velmor-cli %2--help'.\n")
               .arg(why, command.isEmpty() ? QString() : command + QLatin1Char(' ')));
  return kUsage;
}

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART; // a read or write in hand completes
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool StopRequested() { return g_stop.load(); }

void ReportInterrupted(const QStringList &kept) {
  // An open progress line ends; a terminal's "^C" at the start of a line gets its own.
  const bool newline = g_progressOpen.load() || (::isatty(STDERR_FILENO) && !g_openAtStop.load());
  const QString start = newline ? QStringLiteral("\n") : QString();
  g_progressOpen = false;
  err(start + (kept.isEmpty() ? QStringLiteral("Interrupted: heater off, nothing written.\n")
                              : QStringLiteral("Interrupted: heater off, kept %1.\n").arg(kept.join(QStringLiteral(", ")))));
}

void Terminal::warning(const QString &text) {
  endProgress();
  m_messages << text;
  err(text + QLatin1Char('\n'));
}

bool Terminal::question(const QString &text) {
  // Nobody to ask: the careful answer.
  endProgress();
  m_messages << text;
  err(text + QStringLiteral(" No\n"));
  return false;
}

void Terminal::information(const QString &text) {
  endProgress();
  m_messages << text;
  err(text + QLatin1Char('\n'));
}

void Terminal::processEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // The stop reaches the session here, between two exchanges, and only once: a second Ctrl+C
  // changes nothing about the orderly end.
  if (StopRequested() && !m_stopPassed) {
    m_stopPassed = true;
    m_session.PowerDown();
  }
}

double Terminal::now() { return ui::steadySeconds(); }

void Terminal::sleepMs(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

void Terminal::heaterLevelChanged() {
  if (m_session.intMeasStat >= kHeating && m_session.intMeasStat <= kHeatOff)
    progress(QStringLiteral("Heater"), m_session.intHeaterLevel);
}

void Terminal::pointMeasured(int n, int total) {
  if (total > 0) progress(QStringLiteral("Measuring"), n * 100 / total);
}

void Terminal::progress(const QString &what, int percent) {
  if (m_quiet) return;
  percent = std::clamp(percent, 0, 100);
  if (::isatty(STDERR_FILENO)) {
    const int filled = percent * 30 / 100;
    err(QStringLiteral("\r%1 [%2%3] %4 %")
            .arg(what, -9)
            .arg(QString(filled, QLatin1Char('#')), QString(30 - filled, QLatin1Char(' ')))
            .arg(percent, 3));
    m_lineOpen = percent < 100;
    g_progressOpen = m_lineOpen;
    if (!m_lineOpen) err(QStringLiteral("\n"));
    return;
  }
  // One line per tenth, so a log stays short.
  const int tenth = percent / 10;
  if (what == m_lastWhat && tenth == m_lastTenth) return;
  m_lastWhat = what;
  m_lastTenth = tenth;
  err(QStringLiteral("%1 %2 %\n").arg(what).arg(tenth * 10));
}

void Terminal::warmUpReading(double ia, bool settled) {
  if (m_quiet) return;
  const QString text = measure::WarmUpText(ia, settled);
  if (::isatty(STDERR_FILENO)) {
    err(QStringLiteral("\r%1\x1b[K").arg(text));
    m_lineOpen = true;
  } else {
    err(text + QLatin1Char('\n'));
  }
}

void Terminal::endProgress() {
  if (m_lineOpen) err(QStringLiteral("\n"));
  m_lineOpen = g_progressOpen = false;
}

} // namespace cli
