// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimPort.h"

#include "base/Ui.h"

SimPort::SimPort(velmorsim::Options options) : m_inst(std::move(options)) {}

bool SimPort::open(int portNumber, QString *error) {
  lastPortNumber = portNumber;
  QString why = openError;
  if (why.isEmpty() && m_inst.vanished())
    why = QStringLiteral("Com Port %1 cannot be opened: no such device.").arg(portNumber);
  if (!why.isEmpty()) {
    if (error) *error = why;
    return false;
  }
  ++opens;
  m_open = true;
  return true;
}

bool SimPort::writeByte(char c) {
  if (!m_open) return false;
  written.append(c);
  for (char r : m_inst.feed(c, ui::now())) m_rx.push_back(r);
  return true;
}

int SimPort::bytesWaiting() {
  // A vanished port still hands over what it had sent, then it is gone.
  if (m_rx.empty() && m_inst.vanished()) m_open = false;
  return m_open ? static_cast<int>(m_rx.size()) : 0;
}

bool SimPort::readByte(char *c) {
  if (!m_open || m_rx.empty()) return false;
  *c = m_rx.front();
  m_rx.pop_front();
  return true;
}

bool SimPort::waitForByte(int ms) {
  if (bytesWaiting() > 0) return true;
  if (!m_open) return false;
  ui::sleepMs(ms);
  return false;
}
