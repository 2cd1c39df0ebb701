// SPDX-License-Identifier: GPL-3.0-or-later
// The echoed exchange against the in-process simulator on the fake clock, with its injected
// faults (wrong echo, silence, a cut result, a vanishing port), so every time-out runs in
// milliseconds.
#include "LinkFixture.h"
#include "SimPort.h"
#include "link/EchoLink.h"

#include <QTest>

namespace {
const QString kCommand = QStringLiteral("10027F027F00CC0070");

velmorsim::Options withFaults(const velmorsim::Faults &faults) {
  velmorsim::Options o;
  o.faults = faults;
  return o;
}
using Link = LinkFixture<SimPort>;
} // namespace

class TestEchoLink : public QObject {
  Q_OBJECT
private slots:
  void fullCommandAndResult();
  void wrongEchoStopsTheCommand();
  void noInstrument();
  void resultCutShort();
  void escapeIsOneApostrophe();
  void portThatCannotBeOpened();
  void vanishedPortEndsTheWaitAtOnce();
  void waitEndsWhenTheClockStandsStill();
};

void TestEchoLink::fullCommandAndResult() {
  Link l;
  l.f().session().intCOMport = 4;
  bool fault = false;
  l.f().SndString(kCommand, fault);
  QVERIFY(!fault);
  QCOMPARE(l.port->lastPortNumber, 4);
  QCOMPARE(l.port->written, kCommand.toLatin1());
  QCOMPARE(l.sendLine(), kCommand);
  QCOMPARE(l.echoLine(), kCommand);
  QString res;
  l.f().RecString(res, fault);
  QVERIFY(!fault);
  QCOMPARE(res.size(), 38);
  QCOMPARE(res.toStdString(), l.port->instrument().lastResult());
  QVERIFY(l.app.ui.boxes.empty());

  // The port stays open: the next command does not reopen it, and the lines start afresh.
  l.f().SndString(QStringLiteral("300000000000000000"), fault);
  QCOMPARE(l.port->opens, 1);
  QCOMPARE(l.sendLine(), QStringLiteral("300000000000000000"));
  QCOMPARE(l.port->commands().size(), size_t(2));
}

void TestEchoLink::wrongEchoStopsTheCommand() {
  Link l(withFaults({.wrongEchoAt = 5}));
  bool fault = false;
  l.f().SndString(kCommand, fault);
  QVERIFY(fault);
  QCOMPARE(l.port->written, QByteArray("10027")); // the sixth is never sent
  QCOMPARE(l.sendLine(), QStringLiteral("10027"));
  QCOMPARE(l.echoLine().size(), 5); // four good echoes and the wrong one are shown
  QVERIFY(l.echoLine().startsWith(QStringLiteral("1002")));
  QVERIFY(l.echoLine().at(4) != QLatin1Char('7'));
  QCOMPARE(l.app.ui.warnings(), QStringList{comm::kWrongEchoMessage});

  // Once the flag is set nothing more is sent or read, and no second message appears.
  l.f().SndString(kCommand, fault);
  QString res = QStringLiteral("stale");
  l.f().RecString(res, fault);
  QCOMPARE(l.port->written, QByteArray("10027"));
  QVERIFY(res.isEmpty());
  QVERIFY(l.sendLine().isEmpty());
  QCOMPARE(l.app.ui.warnings().size(), 1);
}

void TestEchoLink::noInstrument() {
  Link l(withFaults({.noEchoFrom = 1}));
  const double t0 = l.app.ui.clock;
  bool fault = false;
  l.f().SndString(kCommand, fault);
  QVERIFY(fault);
  QCOMPARE(l.port->written, QByteArray("1"));
  QCOMPARE(l.app.ui.warnings(), QStringList{comm::kNoEchoMessage});
  const double waited = l.app.ui.boxes.front().at - t0;
  QVERIFY2(waited >= 1.5 && waited <= 2.5, qPrintable(QString::number(waited)));
  QVERIFY(l.echoLine().isEmpty());
}

void TestEchoLink::resultCutShort() {
  Link l(withFaults({.cutResultAfter = 20}));
  bool fault = false;
  l.f().SndString(kCommand, fault);
  QVERIFY(!fault);
  const double t0 = l.app.ui.clock;
  QString res;
  l.f().RecString(res, fault);
  QVERIFY(fault);
  QCOMPARE(res.toStdString(), l.port->instrument().lastResult().substr(0, 20));
  QCOMPARE(l.app.ui.warnings(), QStringList{comm::kInterruptedMessage});
  const double waited = l.app.ui.boxes.front().at - t0;
  QVERIFY2(waited >= 9.5 && waited <= 10.5, qPrintable(QString::number(waited)));
}

void TestEchoLink::escapeIsOneApostrophe() {
  Link l;
  bool fault = false;
  l.f().SndString(QStringLiteral("100"), fault); // a partial command the escape throws away
  l.port->written.clear();
  l.f().SndEsc();
  QCOMPARE(l.port->written, QByteArray("'"));
  QVERIFY(l.port->instrument().pendingInput().empty());
  QCOMPARE(l.port->opens, 1);
  QVERIFY(l.app.ui.boxes.empty());
}

void TestEchoLink::portThatCannotBeOpened() {
  Link l;
  l.port->openError = QStringLiteral("Com Port 2 cannot be opened (/dev/ttyUSB1): no such device.");
  l.f().frmCom()->lblStringSend->setText(QStringLiteral("old"));
  bool fault = false;
  l.f().SndString(kCommand, fault);
  QVERIFY(fault);
  QVERIFY(l.port->written.isEmpty());
  QVERIFY(l.sendLine().isEmpty());
  QCOMPARE(l.app.ui.warnings(), QStringList{l.port->openError});
  l.f().SndString(kCommand, fault); // already failed: no second message
  QCOMPARE(l.app.ui.warnings().size(), 1);
}

// A port that disappears (an unplugged adapter) must not cost the full time-out or a spinning
// wait; the next command tries to open it again and says why it cannot.
void TestEchoLink::vanishedPortEndsTheWaitAtOnce() {
  Link l(withFaults({.vanishAfter = 1}));
  bool fault = false;
  l.f().SndString(QStringLiteral("00000000008F400808"), fault);
  QVERIFY(!fault);
  const double t0 = l.app.ui.clock;
  l.f().SndString(kCommand, fault);
  QVERIFY(fault);
  QCOMPARE(l.app.ui.warnings(), QStringList{comm::kNoEchoMessage});
  QVERIFY(l.app.ui.clock - t0 < 0.5);
  QVERIFY(!l.f().portIsOpen());
  fault = false;
  l.f().SndString(kCommand, fault);
  QVERIFY(fault);
  QVERIFY(l.app.ui.warnings().last().contains(QStringLiteral("no such device")));
}

// A real port under a fake clock: its waits take real time but the clock never moves. The
// echo wait must still end after the time it gave the port, not ask again forever.
void TestEchoLink::waitEndsWhenTheClockStandsStill() {
  struct SilentPort : SerialPort {
    int waits = 0, givenMs = 0;
    bool open(int, QString *) override { return true; }
    bool isOpen() const override { return true; }
    void close() override {}
    bool writeByte(char) override { return true; }
    int bytesWaiting() override { return 0; }
    bool readByte(char *) override { return false; }
    bool waitForByte(int ms) override {
      ++waits;
      givenMs += ms;
      return waits > 1000; // a byte at last, so a looping wait cannot hang the test
    }
  } port;
  ScriptedUi ui;
  QVERIFY(!comm::WaitForByte(port, comm::kEchoTimeoutSeconds));
  QCOMPARE(port.waits, 1);
  QCOMPARE(port.givenMs, 2000);
}

QTEST_MAIN(TestEchoLink)
#include "tst_echolink.moc"
