// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stop-and-wait exchange with the instrument, free of any window so that it can be driven
// by a test port or a benchmark: every command character waits for its echo, every result
// character for its arrival, each against a time-out on the ui clock.
#include "link/SerialPort.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace comm {

inline constexpr int kCommandLength = 18;
inline constexpr int kResultLength = 38;
inline constexpr double kEchoTimeoutSeconds = 2.0;
inline constexpr double kResultTimeoutSeconds = 10.0;
// The instrument's reset character is the apostrophe, not the ASCII escape 0x1B.
inline constexpr char kEscapeChar = 0x27;

inline const QString kWrongEchoMessage = QStringLiteral("Error, Velmor echoed the wrong character");
inline const QString kNoEchoMessage =
    QStringLiteral("Error, Velmor failed to echo character in reasonable time");
inline const QString kInterruptedMessage =
    QStringLiteral("Error, The result string from the Velmor was interrupted");

// Blocks on the port until a byte is waiting or `seconds` have passed on the ui clock. Never
// spins: each round blocks in the port for the time that remains. A port that closes under us
// (the peer vanished) ends the wait at once.
bool WaitForByte(SerialPort &port, double seconds);

enum class EchoResult { Ok, WrongEcho, NoEcho };

// Sends `command` byte by byte, each only after the previous echo came back and matched.
// `onSend` runs before a byte goes out, `onEcho` after its echo was read (also a wrong one).
EchoResult SendEchoed(SerialPort &port, const QByteArray &command,
                      const std::function<void(char)> &onSend,
                      const std::function<void(char)> &onEcho);

// Reads exactly `length` bytes into `result` (emptied first). False when one did not come in
// time; `result` then holds what arrived.
bool ReceiveResult(SerialPort &port, QByteArray &result, int length = kResultLength);

} // namespace comm
