// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial port over the in-process instrument simulator, on the ui clock: bytes arrive at
// the fake time of their sending, and a wait with nothing to read advances the fake clock by
// the whole wait, so 2 s and 10 s time-outs run in milliseconds.
#include "link/SerialPort.h"
#include "velmorsim/Instrument.h"

#include <QByteArray>
#include <QString>
#include <deque>

class SimPort : public SerialPort {
public:
  explicit SimPort(velmorsim::Options options = {});

  velmorsim::Instrument &instrument() { return m_inst; }
  const std::vector<std::string> &commands() const { return m_inst.commandLog(); }

  QString openError;   // non-empty: open() fails with this reason
  QByteArray written;  // every byte written, in order
  int opens = 0;
  int lastPortNumber = 0;

  bool open(int portNumber, QString *error) override;
  bool isOpen() const override { return m_open; }
  void close() override { m_open = false; }
  bool writeByte(char c) override;
  int bytesWaiting() override;
  bool readByte(char *c) override;
  bool waitForByte(int ms) override;

private:
  velmorsim::Instrument m_inst;
  bool m_open = false;
  std::deque<char> m_rx;
};
