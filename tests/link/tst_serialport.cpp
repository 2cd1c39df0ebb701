// SPDX-License-Identifier: GPL-3.0-or-later
// The QSerialPort adapter on a pseudo-terminal that the test itself holds the other end of,
// reached through a comN link in the working directory as the program reaches a real port.
#include "Fixture.h"
#include "link/Ping.h"
#include "link/QtSerialPort.h"
#include "gui/FrmCom.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The instrument's end of a pty, linked as comN in a directory.
struct PtyPeer {
  int master = -1;
  QString slave;
  PtyPeer() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = QString::fromLocal8Bit(::ptsname(master));
  }
  ~PtyPeer() { hangUp(); }
  void hangUp() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  QByteArray read(int timeoutMs = 1000) {
    QByteArray got;
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, got.isEmpty() ? timeoutMs : 50) > 0 && (p.revents & POLLIN)) {
      char buf[64];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<int>(n));
    }
    return got;
  }
  void write(const QByteArray &b) { QCOMPARE(::write(master, b.constData(), b.size()), b.size()); }
};

// Runs a test in a fresh working directory (the adapter looks for comN there).
struct WorkDir {
  QTemporaryDir dir;
  QString old = QDir::currentPath();
  WorkDir() { QDir::setCurrent(dir.path()); }
  ~WorkDir() { QDir::setCurrent(old); }
  QString link(int n, const QString &target) {
    const QString path = dir.filePath(QStringLiteral("com%1").arg(n));
    QFile::link(target, path);
    return path;
  }
};

} // namespace

class TestSerialPort : public QObject {
  Q_OBJECT
private slots:
  void devicesOfAPortNumber();
  void bytesBothWays();
  void openFailuresSayWhy();
  void vanishedPeerClosesThePort();
  void openFailureIsAConnectionFault();
  void sendEscIsExactlyOneApostrophe();
};

void TestSerialPort::devicesOfAPortNumber() {
  WorkDir w;
  QCOMPARE(QtSerialPort::CandidateDevices(2, w.dir.path()),
           QStringList({w.dir.filePath("com2"), "/dev/ttyUSB1", "/dev/ttyACM1", "/dev/ttyS1"}));
  const QString live = w.link(3, QStringLiteral("/dev/null"));
  const QString dangling = w.link(4, w.dir.filePath(QStringLiteral("gone")));
  QCOMPARE(QtSerialPort::ResolveDevice(3, w.dir.path()), live);
  QVERIFY(QDir::isAbsolutePath(live));
  // A dangling link is still the user's choice: it is not silently replaced by /dev/ttyS3.
  QCOMPARE(QtSerialPort::ResolveDevice(4, w.dir.path()), dangling);
}

void TestSerialPort::bytesBothWays() {
  WorkDir w;
  PtyPeer peer;
  QVERIFY(!peer.slave.isEmpty());
  const QString link = w.link(1, peer.slave);
  QtSerialPort port;
  QString error;
  // A pty refuses the modem-control and low-latency requests; the port must open regardless.
  QVERIFY2(port.open(1, &error), qPrintable(error));
  QCOMPARE(port.device(), link);
  QVERIFY(port.writeByte('A'));
  QVERIFY(port.writeByte('\''));
  QCOMPARE(peer.read(), QByteArray("A'"));

  QVERIFY(!port.waitForByte(30)); // nothing yet: a time-out, the port stays usable
  QVERIFY(port.isOpen());
  peer.write("xy");
  QVERIFY(port.waitForByte(1000));
  QCOMPARE(port.bytesWaiting(), 2);
  char c = 0;
  QVERIFY(port.readByte(&c) && c == 'x');
  QVERIFY(port.readByte(&c) && c == 'y');
  QVERIFY(!port.readByte(&c));

  // The count includes bytes the driver holds even when no wait has run since they came.
  peer.write("z");
  QTRY_COMPARE_WITH_TIMEOUT(port.bytesWaiting(), 1, 1000);
  port.close();
  QVERIFY(!port.isOpen());
  QVERIFY(!port.writeByte('B'));
}

void TestSerialPort::openFailuresSayWhy() {
  WorkDir w;
  QtSerialPort port;
  QString error;
  const QString dangling = w.link(2, w.dir.filePath(QStringLiteral("unplugged")));
  QVERIFY(!port.open(2, &error));
  QCOMPARE(error, QStringLiteral("Com Port 2 cannot be opened (%1): no such device.").arg(dangling));

  // Port 9 names no link here and, on a machine without that many serial devices, nothing in /dev.
  if (QtSerialPort::ResolveDevice(9, w.dir.path()).isEmpty()) {
    QVERIFY(!port.open(9, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Com Port 9 cannot be opened: no such device (tried ")),
             qPrintable(error));
    QVERIFY(error.contains(QStringLiteral("/dev/ttyUSB8")));
  }

  PtyPeer peer;
  w.link(3, peer.slave);
  QtSerialPort first;
  QVERIFY(first.open(3, &error));
  QVERIFY(!port.open(3, &error));
  QVERIFY2(error.startsWith(QStringLiteral("Com Port 3 cannot be opened (")), qPrintable(error));
  QVERIFY2(error.endsWith(QStringLiteral("in use by another program.")), qPrintable(error));
  QVERIFY(!port.isOpen());
}

void TestSerialPort::vanishedPeerClosesThePort() {
  WorkDir w;
  PtyPeer peer;
  w.link(1, peer.slave);
  QtSerialPort port;
  QString error;
  QVERIFY(port.open(1, &error));
  peer.hangUp();
  // The wait ends with an error instead of its time-out, and the port is closed so that the
  // link does not spin on it and the next command reopens it.
  QVERIFY(!port.waitForByte(3000));
  QVERIFY(!port.isOpen());
  QCOMPARE(port.bytesWaiting(), 0);
}

// Through the main window: the adapter's reason is shown once, then the caller's own message.
void TestSerialPort::openFailureIsAConnectionFault() {
  AppFixture app({}, [](const QString &dir) {
    QFile::link(dir + QStringLiteral("/nothing-here"), dir + QStringLiteral("/com1"));
  });
  app.ui.clear();
  app.form->DoPing();
  const QStringList w = app.ui.warnings();
  QCOMPARE(w.size(), 2);
  QVERIFY2(w[0].startsWith(QStringLiteral("Com Port 1 cannot be opened (")) &&
               w[0].endsWith(QStringLiteral("com1): no such device.")),
           qPrintable(w[0]));
  QCOMPARE(w[1], kFixConnectionMessage);
  QCOMPARE(app.form->session().intMeasStat, int16_t(0));
}

// "Send esc" in the debug window: one byte 0x27 on the wire, nothing read, the run state back
// to 0 and the start button ready for "Heater on!" again.
void TestSerialPort::sendEscIsExactlyOneApostrophe() {
  PtyPeer peer;
  AppFixture app({}, [&](const QString &dir) {
    QFile::link(peer.slave, dir + QStringLiteral("/com1"));
  });
  app.ui.clear();
  app.form->session().intMeasStat = 4;
  app.form->CommandUpdate();
  app.form->frmCom()->cmdEsc->click();
  QCOMPARE(peer.read(300), QByteArray(1, '\x27'));
  peer.write("9"); // a byte from the instrument: the escape neither reads nor discards it
  app.form->frmCom()->cmdEsc->click();
  QCOMPARE(peer.read(300), QByteArray(1, '\x27'));
  QVERIFY(app.ui.boxes.empty());
  QCOMPARE(app.form->session().intMeasStat, int16_t(0));
  QCOMPARE(app.form->cmdMeasStart->text(), QStringLiteral("Heater on!"));
  QVERIFY(app.form->portIsOpen());
  QCOMPARE(app.form->serialPort()->bytesWaiting(), 1);
}

QTEST_MAIN(TestSerialPort)
#include "tst_serialport.moc"
