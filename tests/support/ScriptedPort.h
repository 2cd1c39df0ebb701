#pragma once
// A stand-in instrument for link tests that need exact control of what comes back: it echoes
// what it is sent (or a scripted fault) and answers "10" and "50" with a scripted result. It
// runs on the ui clock: a wait with nothing to read advances the fake clock by the whole wait.
#include "link/SerialPort.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

class ScriptedPort : public SerialPort {
public:
  // --- behaviour ---
  QString openError;          // non-empty: open() fails with this reason
  bool silent = false;        // no echo, no result
  int wrongEchoAt = 0;        // 1-based position in a command whose echo is wrong (0: none)
  int cutResultAfter = -1;    // result characters sent before it stops (-1: all)
  QByteArray result = QByteArray("00") + QByteArray(32, '0') + "0000";
  std::function<QByteArray(const QByteArray &command)> resultFor; // overrides `result`

  // --- record ---
  QByteArray written;             // every byte written, in order
  std::vector<QByteArray> commands; // complete commands received
  int opens = 0;
  int lastPortNumber = 0;
  std::vector<double> writeTimes; // ui clock at each write

  void closeNow() { m_open = false; } // the peer vanishes

  bool open(int portNumber, QString *error) override;
  bool isOpen() const override { return m_open; }
  void close() override { m_open = false; }
  bool writeByte(char c) override;
  int bytesWaiting() override { return static_cast<int>(m_rx.size()); }
  bool readByte(char *c) override;
  bool waitForByte(int ms) override;

private:
  bool m_open = false;
  QByteArray m_cmd;
  std::deque<char> m_rx;
};
