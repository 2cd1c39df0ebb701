#include "ScriptedPort.h"

#include "ui/Ui.h"

bool ScriptedPort::open(int portNumber, QString *error) {
  lastPortNumber = portNumber;
  if (!openError.isEmpty()) {
    if (error) *error = openError;
    return false;
  }
  ++opens;
  m_open = true;
  return true;
}

bool ScriptedPort::writeByte(char c) {
  if (!m_open) return false;
  written.append(c);
  writeTimes.push_back(ui::now());
  if (c == 0x27) { // reset: a partial command is dropped
    m_cmd.clear();
    return true;
  }
  if (silent) return true;
  m_cmd.append(c);
  const int pos = static_cast<int>(m_cmd.size());
  m_rx.push_back(pos == wrongEchoAt ? static_cast<char>(c == 'X' ? 'Y' : 'X') : c);
  if (pos == 18) {
    commands.push_back(m_cmd);
    if (m_cmd.startsWith("10") || m_cmd.startsWith("50")) {
      QByteArray r = resultFor ? resultFor(m_cmd) : result;
      if (cutResultAfter >= 0) r.truncate(cutResultAfter);
      for (char b : r) m_rx.push_back(b);
    }
    m_cmd.clear();
  }
  return true;
}

bool ScriptedPort::readByte(char *c) {
  if (m_rx.empty()) return false;
  *c = m_rx.front();
  m_rx.pop_front();
  return true;
}

bool ScriptedPort::waitForByte(int ms) {
  if (!m_rx.empty()) return true;
  if (!m_open) return false;
  ui::sleepMs(ms);
  return false;
}
