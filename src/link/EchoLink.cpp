// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/EchoLink.h"

#include "base/Ui.h"

#include <cmath>

namespace comm {

bool WaitForByte(SerialPort &port, double seconds) {
  // The port's own wait answers at once when a byte is already buffered, so it is asked first
  // instead of a separate count that would cost one more system call per character.
  // A port's wait that ends without a byte has used up the time it was given. Counting that
  // time as well as the clock ends the wait even when the clock does not move with the port
  // (a real port under a test's fake clock) instead of waiting again forever.
  const double start = ui::now();
  double given = 0;
  double remaining = seconds;
  for (;;) {
    const int ms = std::max(1, static_cast<int>(std::ceil(remaining * 1000.0)));
    if (port.waitForByte(ms)) return true;
    if (!port.isOpen()) return false;
    given += ms / 1000.0;
    remaining = seconds - std::max(ui::now() - start, given);
    if (remaining <= 0) return false;
  }
}

EchoResult SendEchoed(SerialPort &port, const QByteArray &command,
                      const std::function<void(char)> &onSend,
                      const std::function<void(char)> &onEcho) {
  for (const char c : command) {
    if (onSend) onSend(c);
    port.writeByte(c);
    char echo = 0;
    if (!WaitForByte(port, kEchoTimeoutSeconds) || !port.readByte(&echo)) return EchoResult::NoEcho;
    if (onEcho) onEcho(echo);
    if (echo != c) return EchoResult::WrongEcho;
  }
  return EchoResult::Ok;
}

bool ReceiveResult(SerialPort &port, QByteArray &result, int length) {
  result.clear();
  for (int k = 0; k < length; ++k) {
    char c = 0;
    if (!WaitForByte(port, kResultTimeoutSeconds) || !port.readByte(&c)) return false;
    result.append(c);
  }
  return true;
}

} // namespace comm
