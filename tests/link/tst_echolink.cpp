// The echoed exchange on the fake clock: a stand-in instrument that can echo wrongly, fall
// silent or cut its result, so every time-out runs in milliseconds.
#include "Fixture.h"
#include "LinkFixture.h"
#include "ScriptedPort.h"
#include "link/EchoLink.h"
#include "windows/FrmCom.h"

#include <QLabel>
#include <QTest>

namespace {
const QString kCommand = QStringLiteral("10027F027F00CC0070");

using Link = LinkFixture<ScriptedPort>;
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
};

void TestEchoLink::fullCommandAndResult() {
  Link l;
  l.f().intCOMport = 4;
  l.port->result = "00" + QByteArray(32, '1') + "0302";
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
  QCOMPARE(res, QString::fromLatin1(l.port->result));
  QVERIFY(l.app.ui.boxes.empty());

  // The port stays open: the next command does not reopen it, and the lines start afresh.
  l.f().SndString(QStringLiteral("300000000000000000"), fault);
  QCOMPARE(l.port->opens, 1);
  QCOMPARE(l.sendLine(), QStringLiteral("300000000000000000"));
}

void TestEchoLink::wrongEchoStopsTheCommand() {
  Link l;
  l.port->wrongEchoAt = 5;
  bool fault = false;
  l.f().SndString(kCommand, fault);
  QVERIFY(fault);
  QCOMPARE(l.port->written, QByteArray("10027")); // the sixth is never sent
  QCOMPARE(l.sendLine(), QStringLiteral("10027"));
  QCOMPARE(l.echoLine(), QStringLiteral("1002X")); // the wrong echo is shown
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
  Link l;
  l.port->silent = true;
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
  Link l;
  l.port->cutResultAfter = 20;
  bool fault = false;
  l.f().SndString(kCommand, fault);
  QVERIFY(!fault);
  const double t0 = l.app.ui.clock;
  QString res;
  l.f().RecString(res, fault);
  QVERIFY(fault);
  QCOMPARE(res.size(), 20);
  QCOMPARE(l.app.ui.warnings(), QStringList{comm::kInterruptedMessage});
  const double waited = l.app.ui.boxes.front().at - t0;
  QVERIFY2(waited >= 9.5 && waited <= 10.5, qPrintable(QString::number(waited)));
}

void TestEchoLink::escapeIsOneApostrophe() {
  Link l;
  l.f().SndEsc();
  QCOMPARE(l.port->written, QByteArray("'"));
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

void TestEchoLink::vanishedPortEndsTheWaitAtOnce() {
  Link l;
  l.port->silent = true;
  bool fault = false;
  l.f().SndString(QStringLiteral("1"), fault); // opens the port; no echo, so fault
  fault = false;
  l.app.ui.clear();
  l.port->closeNow();
  const double t0 = l.app.ui.clock;
  QVERIFY(!comm::WaitForByte(*l.port, 10.0));
  QCOMPARE(l.app.ui.clock, t0);
}

QTEST_MAIN(TestEchoLink)
#include "tst_echolink.moc"
