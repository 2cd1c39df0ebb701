// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealTime.h"

#include <QThread>
#include <chrono>

double RealTimeUi::now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void RealTimeUi::sleepMs(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

void RealTimeUi::warning(const QString &text) {
  clock = now();
  ScriptedUi::warning(text);
}

void RealTimeUi::information(const QString &text) {
  clock = now();
  ScriptedUi::information(text);
}

SimProcess::~SimProcess() {
  if (m_proc.state() != QProcess::NotRunning) {
    m_proc.terminate();
    if (!m_proc.waitForFinished(3000)) m_proc.kill();
    m_proc.waitForFinished(1000);
  }
}

bool SimProcess::start(const QStringList &args) {
  m_proc.setProcessChannelMode(QProcess::SeparateChannels);
  m_proc.start(QStringLiteral(VELMOR_SIM_EXE), args);
  if (!m_proc.waitForStarted(3000)) return false;
  while (!m_proc.canReadLine()) {
    if (m_proc.state() != QProcess::Running || !m_proc.waitForReadyRead(3000)) return false;
  }
  m_link = QString::fromLocal8Bit(m_proc.readLine()).trimmed();
  return !m_link.isEmpty();
}

QString SimProcess::errorOutput() { return QString::fromLocal8Bit(m_proc.readAllStandardError()); }

CliRun RunCli(const QString &dir, const QStringList &args, int timeoutMs) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(QStringLiteral(VELMOR_CLI_EXE), args);
  p.waitForFinished(timeoutMs);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromLocal8Bit(p.readAllStandardError())};
}
