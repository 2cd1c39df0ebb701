// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the few tests and benchmarks that prove the real wiring: a ui double that records boxes
// like ScriptedUi but runs on the real monotonic clock and really sleeps, a started
// velmor-sim process serving a pty linked as comN, and velmor-cli run to its end.
#include "ScriptedUi.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class RealTimeUi : public ScriptedUi {
public:
  double now() override;
  void sleepMs(int ms) override;
  // Boxes are stamped with the real clock.
  void warning(const QString &text) override;
  void information(const QString &text) override;
};

class SimProcess {
public:
  ~SimProcess();
  // Starts velmor-sim with `args` (e.g. --dir DIR --port 1 --timing 9600) and waits until it
  // prints the link path. False when it did not start or refused the arguments.
  bool start(const QStringList &args);
  QString link() const { return m_link; }
  QString errorOutput();

private:
  QProcess m_proc;
  QString m_link;
};

// velmor-cli run in `dir` to its end: its exit status (-1 when it crashed or did not end in
// time) and what it wrote.
struct CliRun {
  int exit = -1;
  QString out, err;
  QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};
CliRun RunCli(const QString &dir, const QStringList &args, int timeoutMs = 90000);
