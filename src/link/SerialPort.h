// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial port as the link needs it: open with the instrument's settings, single bytes in
// and out, and a blocking wait for the next byte.
#include <QString>

class SerialPort {
public:
  virtual ~SerialPort() = default;
  // Opens "Com Port n" at 9600,N,8,1 with DTR off. False with a readable reason otherwise.
  virtual bool open(int portNumber, QString *error) = 0;
  virtual bool isOpen() const = 0;
  virtual void close() = 0;
  virtual bool writeByte(char c) = 0;
  virtual int bytesWaiting() = 0;
  // Takes the next received byte; false when none is waiting.
  virtual bool readByte(char *c) = 0;
  // Blocks until a byte is waiting or `ms` milliseconds have passed. True when one is waiting.
  virtual bool waitForByte(int ms) = 0;
};
