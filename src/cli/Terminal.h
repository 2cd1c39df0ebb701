// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// velmor-cli's answers to the ui:: seam and its view of the session: messages and progress on
// standard error, no questions, and Ctrl+C or SIGTERM turned into an orderly stop.
#include "base/Ui.h"
#include "session/SessionView.h"

#include <QStringList>

class Session;

namespace cli {

// Exit statuses.
inline constexpr int kDone = 0, kFault = 1, kUsage = 2, kFileFault = 3, kRefused = 4,
                     kInterrupted = 130;

// SIGINT and SIGTERM only set a flag: the exchange in hand is never cut, the session ends its
// run at the next event pump and the command powers down.
void InstallStopSignals();
bool StopRequested();

// Text as it stands to standard output / standard error, flushed at once (a pipe sees progress).
void PrintOut(const QString &text);
void PrintErr(const QString &text);
// A usage error: the reason, and where help is ("velmor-cli COMMAND --help"; the whole program's
// help with an empty command). Returns kUsage.
int PrintUsage(const QString &why, const QString &command = {});

// The last word of an interrupted command, on a line of its own: the heater is off, and what
// was kept before the stop (labels), or that nothing was written.
void ReportInterrupted(const QStringList &kept);

class Terminal : public ui::Backend, public SessionView {
public:
  explicit Terminal(Session &session) : m_session(session) {}

  // ---- ui::Backend ----
  void warning(const QString &text) override;
  bool question(const QString &text) override;
  void information(const QString &text) override;
  QString saveFileName(const ui::FileDialogRequest &) override { return {}; }
  QString openFileName(const ui::FileDialogRequest &) override { return {}; }
  void processEvents() override;
  double now() override;
  void sleepMs(int ms) override;

  // ---- SessionView: progress while ramping and measuring ----
  void heaterLevelChanged() override;
  void pointMeasured(int n, int total) override;

  // Every message shown so far, in order.
  const QStringList &messages() const { return m_messages; }
  // One reading of the cathode's warm-up.
  void warmUpReading(double ia, bool settled);
  // Ends the progress line, if one is open.
  void endProgress();
  void setQuiet(bool quiet) { m_quiet = quiet; }

private:
  void progress(const QString &what, int percent);

  Session &m_session;
  QStringList m_messages;
  bool m_quiet = false;
  bool m_stopPassed = false; // the stop was handed to the session
  bool m_lineOpen = false;
  int m_lastTenth = -1;
  QString m_lastWhat;
};

} // namespace cli
