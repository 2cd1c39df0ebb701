// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/QtSerialPort.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Per-character echo makes the driver's receive latency (16 ms on many USB adapters) the
// bottleneck of a measurement. Drivers that do not know the request (a pty, an old driver)
// refuse it; the port works without it.
void askLowLatency([[maybe_unused]] QSerialPort &port) {
#ifdef Q_OS_LINUX
  const int fd = static_cast<int>(port.handle());
  if (fd < 0) return;
  serial_struct ss{};
  if (::ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
  if (ss.flags & ASYNC_LOW_LATENCY) return;
  ss.flags |= ASYNC_LOW_LATENCY;
  (void)::ioctl(fd, TIOCSSERIAL, &ss);
#endif
}

QString openFailureReason(const QSerialPort &port, const QString &device) {
  switch (port.error()) {
  case QSerialPort::DeviceNotFoundError:
    return QStringLiteral("no such device");
  case QSerialPort::PermissionError:
#ifdef Q_OS_UNIX
    // Qt reports a busy or locked port and a missing permission alike; the access check
    // tells the two apart.
    if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0)
      return QStringLiteral("no permission to use it");
#endif
    return QStringLiteral("it is in use by another program");
  default:
    return port.errorString();
  }
}

} // namespace

QtSerialPort::QtSerialPort() = default;
QtSerialPort::~QtSerialPort() { close(); }

QStringList QtSerialPort::CandidateDevices(int portNumber, const QString &workDir) {
#ifdef Q_OS_WIN
  Q_UNUSED(workDir);
  return {QStringLiteral("COM%1").arg(portNumber)};
#else
  const int k = portNumber - 1;
  return {QDir(workDir).absoluteFilePath(QStringLiteral("com%1").arg(portNumber)),
          QStringLiteral("/dev/ttyUSB%1").arg(k), QStringLiteral("/dev/ttyACM%1").arg(k),
          QStringLiteral("/dev/ttyS%1").arg(k)};
#endif
}

QString QtSerialPort::ResolveDevice(int portNumber, const QString &workDir) {
  const QStringList candidates = CandidateDevices(portNumber, workDir);
#ifdef Q_OS_WIN
  return candidates.value(0);
#else
  for (const QString &c : candidates) {
    const QFileInfo fi(c);
    if (fi.exists() || fi.isSymLink()) return c;
  }
  return {};
#endif
}

bool QtSerialPort::open(int portNumber, QString *error) {
  if (isOpen()) return true;
  const QString name = m_fixedDevice.isEmpty() ? QStringLiteral("Com Port %1").arg(portNumber)
                                               : m_fixedDevice;
  const QString device = m_fixedDevice.isEmpty() ? ResolveDevice(portNumber, QDir::currentPath())
                                                 : QFileInfo(m_fixedDevice).absoluteFilePath();
  if (!m_fixedDevice.isEmpty() && !QFileInfo::exists(device)) {
    if (error) *error = QStringLiteral("%1 cannot be opened: no such device.").arg(name);
    return false;
  }
  if (device.isEmpty()) {
    if (error)
      *error = QStringLiteral("%1 cannot be opened: no such device (tried %2).")
                   .arg(name, CandidateDevices(portNumber, QDir::currentPath()).join(
                                  QStringLiteral(", ")));
    return false;
  }

  auto port = std::make_unique<QSerialPort>();
  port->setPortName(device);
  port->setBaudRate(QSerialPort::Baud9600);
  port->setParity(QSerialPort::NoParity);
  port->setDataBits(QSerialPort::Data8);
  port->setStopBits(QSerialPort::OneStop);
  port->setFlowControl(QSerialPort::NoFlowControl);
  if (!port->open(QIODevice::ReadWrite)) {
    if (error)
      *error = QStringLiteral("%1 cannot be opened (%2): %3.")
                   .arg(name, device, openFailureReason(*port, device));
    return false;
  }
  // A pty has no modem lines: the request fails with ENOTTY and the error would stick to the
  // port and spoil later error checks, though the port itself works.
  if (!port->setDataTerminalReady(false)) port->clearError();
  askLowLatency(*port);
  port->clearError();

  m_port = std::move(port);
  m_device = device;
  return true;
}

bool QtSerialPort::isOpen() const { return m_port && m_port->isOpen(); }

void QtSerialPort::close() {
  if (m_port) {
    if (m_port->isOpen()) m_port->close();
    m_port.reset();
  }
  m_device.clear();
}

void QtSerialPort::closeOnFatalError() {
  if (!m_port) return;
  const auto e = m_port->error();
  if (e == QSerialPort::ReadError || e == QSerialPort::ResourceError ||
      e == QSerialPort::WriteError)
    close();
  else if (e != QSerialPort::NoError)
    m_port->clearError();
}

bool QtSerialPort::writeByte(char c) {
  if (!isOpen()) return false;
  if (m_port->write(&c, 1) != 1) {
    closeOnFatalError();
    return false;
  }
  // Without an event loop Qt keeps the byte in its own buffer; hand it to the driver now.
  if (!m_port->waitForBytesWritten(1000)) closeOnFatalError();
  return isOpen();
}

int QtSerialPort::bytesWaiting() {
  if (!isOpen()) return 0;
  // Qt's buffer only fills inside a wait; a zero wait pulls what the driver already holds.
  if (m_port->bytesAvailable() == 0 && !m_port->waitForReadyRead(0)) {
    closeOnFatalError();
    if (!isOpen()) return 0;
  }
  return static_cast<int>(m_port->bytesAvailable());
}

bool QtSerialPort::readByte(char *c) {
  if (!isOpen() || m_port->bytesAvailable() == 0) return false;
  return m_port->getChar(c);
}

bool QtSerialPort::waitForByte(int ms) {
  if (!isOpen()) return false;
  if (m_port->bytesAvailable() > 0) return true;
  if (m_port->waitForReadyRead(ms > 0 ? ms : 0)) return m_port->bytesAvailable() > 0;
  closeOnFatalError();
  return false;
}
