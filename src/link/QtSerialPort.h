// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial port of the instrument over QSerialPort, used without an event loop: every wait
// blocks in the driver with the time that remains, so a slow instrument costs no CPU.
#include "link/SerialPort.h"

#include <QString>
#include <QStringList>
#include <memory>

class QSerialPort;

class QtSerialPort : public SerialPort {
public:
  QtSerialPort();
  ~QtSerialPort() override;

  bool open(int portNumber, QString *error) override;
  // Every later open uses this device instead of the one "Com Port n" names (velmor-cli's
  // --device); empty goes back to the port number.
  void setDevice(const QString &path) { m_fixedDevice = path; }
  bool isOpen() const override;
  void close() override;
  bool writeByte(char c) override;
  int bytesWaiting() override;
  bool readByte(char *c) override;
  bool waitForByte(int ms) override;

  // The devices "Com Port n" may name, in the order they are tried: on Windows COMn; elsewhere
  // a link comN in `workDir` (absolute, since QSerialPort puts /dev/ before a bare name), then
  // /dev/ttyUSB{n-1}, /dev/ttyACM{n-1} and /dev/ttyS{n-1}.
  static QStringList CandidateDevices(int portNumber, const QString &workDir);
  // The first candidate that is present, or empty. A comN link counts even when it dangles: it
  // is the user's explicit choice, and falling through to some other device would be a surprise.
  static QString ResolveDevice(int portNumber, const QString &workDir);

  // The device of the open port (empty when closed).
  QString device() const { return m_device; }

private:
  // A vanished peer makes every wait return at once with an error; closing the port then keeps
  // the caller from spinning and makes the next command reopen it.
  void closeOnFatalError();

  std::unique_ptr<QSerialPort> m_port;
  QString m_device;
  QString m_fixedDevice;
};
