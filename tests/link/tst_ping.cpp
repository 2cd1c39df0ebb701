// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkFixture.h"
#include "SimPort.h"
#include "link/CommandStrings.h"
#include "link/EchoLink.h"
#include "link/Ping.h"

#include <QPushButton>
#include <QTest>

namespace {
velmorsim::Options supply(double volts) {
  velmorsim::Options o;
  o.supplyVolts = volts;
  return o;
}
velmorsim::Options withFaults(const velmorsim::Faults &faults) {
  velmorsim::Options o;
  o.faults = faults;
  return o;
}
using Link = LinkFixture<SimPort>;
const QString kTooLow = QStringLiteral("Supply voltage too low, Vsup set to default 19.0 V");
const QString kTooHigh = QStringLiteral("Supply voltage too high, Vsup set to default 19.0 V");
} // namespace

class TestPing : public QObject {
  Q_OBJECT
private slots:
  void supplyCheck_data();
  void supplyCheck();
  void pingReadsTheSupply_data();
  void pingReadsTheSupply();
  void pingKeepsTheLastMeasuredPoint();
  void failedExchangeGoesToGroundState_data();
  void failedExchangeGoesToGroundState();
};

void TestPing::supplyCheck_data() {
  QTest::addColumn<double>("measured");
  QTest::addColumn<double>("vsup");
  QTest::addColumn<QString>("warning");
  QTest::newRow("18.66") << 18.66 << 18.66 << QString();
  QTest::newRow("17.0 included") << 17.0 << 17.0 << QString();
  QTest::newRow("22.0 included") << 22.0 << 22.0 << QString();
  QTest::newRow("16.9") << 16.9 << 19.0 << kTooLow;
  QTest::newRow("22.1") << 22.1 << 19.0 << kTooHigh;
  QTest::newRow("nothing measured") << 0.0 << 19.0 << kTooLow;
}

void TestPing::supplyCheck() {
  QFETCH(double, measured);
  QFETCH(double, vsup);
  QFETCH(QString, warning);
  const SupplyVerdict v = CheckSupply(measured);
  QCOMPARE(v.vsup, vsup);
  QCOMPARE(v.warning, warning);
}

// The whole ping against the simulated instrument: settings, "50", the result decoded into the
// scratch row and the supply it reports taken or refused.
void TestPing::pingReadsTheSupply_data() {
  QTest::addColumn<double>("instrumentSupply");
  QTest::addColumn<double>("vsup");
  QTest::addColumn<QString>("warning");
  QTest::newRow("18.66") << 18.66 << 18.663 << QString();
  QTest::newRow("17.0") << 17.0 << 17.007 << QString();
  QTest::newRow("22.0") << 22.0 << 21.999 << QString();
  QTest::newRow("16.9") << 16.9 << 19.0 << kTooLow;
  QTest::newRow("22.1") << 22.1 << 19.0 << kTooHigh;
}

void TestPing::pingReadsTheSupply() {
  QFETCH(double, instrumentSupply);
  QFETCH(double, vsup);
  QFETCH(QString, warning);
  Link l(supply(instrumentSupply));
  l.f().session().intMeasStat = 4;
  l.com().cmdPing->click();
  QVERIFY2(qAbs(l.f().session().dblVsup - vsup) < 1e-3, qPrintable(QString::number(l.f().session().dblVsup)));
  QCOMPARE(l.app.ui.warnings(), warning.isEmpty() ? QStringList() : QStringList{warning});
  QCOMPARE(l.port->commands(),
           (std::vector<std::string>{"00000000008F400808", kPingCommand.toStdString()}));
  QCOMPARE(l.f().session().intMeasStat, int16_t(4)); // a ping in any state leaves the run state alone
  QVERIFY(l.f().portIsOpen());
}

void TestPing::pingKeepsTheLastMeasuredPoint() {
  Link l(supply(18.66));
  // a full block: row 999 holds a measured point
  const MatrixRow point{10, 1.25, 0.5, 6.3, -2, 200, 250};
  l.f().session().dblMeasMatrix[999] = point;
  l.com().cmdPing->click();
  QVERIFY(l.app.ui.warnings().isEmpty());
  QVERIFY(qAbs(l.f().session().dblVsup - 18.663) < 1e-3);
  QVERIFY(l.f().session().dblMeasMatrix[999] == point);
}

void TestPing::failedExchangeGoesToGroundState_data() {
  QTest::addColumn<int>("noEchoFrom");
  QTest::addColumn<int>("cutResultAfter");
  QTest::addColumn<QString>("first");
  QTest::addColumn<int>("bytesSent");
  QTest::newRow("no instrument") << 1 << -1 << comm::kNoEchoMessage << 1;
  QTest::newRow("silent after the settings") << 19 << -1 << comm::kNoEchoMessage << 19;
  QTest::newRow("result cut") << 0 << 20 << comm::kInterruptedMessage << 36;
}

void TestPing::failedExchangeGoesToGroundState() {
  QFETCH(int, noEchoFrom);
  QFETCH(int, cutResultAfter);
  QFETCH(QString, first);
  QFETCH(int, bytesSent);
  Link l(withFaults({.noEchoFrom = noEchoFrom, .cutResultAfter = cutResultAfter}));
  l.f().session().intMeasStat = 1;
  l.f().session().dblVsup = 18.5;
  l.f().DoPing();
  QCOMPARE(l.app.ui.warnings(), (QStringList{first, kFixConnectionMessage}));
  QCOMPARE(l.f().session().intMeasStat, int16_t(0));
  QVERIFY(!l.f().portIsOpen());
  QCOMPARE(l.port->written.size(), bytesSent);
  QCOMPARE(l.f().session().dblVsup, 18.5); // nothing measured, nothing changed
}

QTEST_MAIN(TestPing)
#include "tst_ping.moc"
