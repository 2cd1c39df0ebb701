// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fixture.h"
#include "LinkFixture.h"
#include "SimPort.h"
#include "link/CommandStrings.h"
#include "gui/FrmCom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>

class TestCommandStrings : public QObject {
  Q_OBJECT
private slots:
  void counts_data();
  void counts();
  void settings_data();
  void settings();
  void pointCommandAndDebugBoxes();
  void settingsGoOnTheWire();
  void heaterCommandWithExternalSupply();
};

// All calibration factors 1, supply 19.0 V.
void TestCommandStrings::counts_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<double>("volts");
  QTest::addColumn<double>("vref");
  QTest::addColumn<QString>("hex");
  QTest::newRow("anode 200 V") << "anode" << 200.0 << 19.0 << "027F";
  QTest::newRow("anode 300 V") << "anode" << 300.0 << 19.0 << "03A3";
  QTest::newRow("anode 2 V") << "anode" << 2.0 << 19.0 << "003D";
  QTest::newRow("screen 200 V") << "screen" << 200.0 << 19.0 << "027F";
  QTest::newRow("grid 0 V") << "grid" << 0.0 << 19.0 << "0000";
  QTest::newRow("grid -1 V") << "grid" << -1.0 << 19.0 << "0014";
  QTest::newRow("grid -10 V") << "grid" << -10.0 << 19.0 << "00CC";
  QTest::newRow("grid -50 V") << "grid" << -50.0 << 19.0 << "03FF";
  QTest::newRow("heater 6.3 V") << "heater" << 6.3 << 19.0 << "0070";
  QTest::newRow("heater 19 V") << "heater" << 19.0 << 19.0 << "0400";
  QTest::newRow("heater 0 V") << "heater" << 0.0 << 19.0 << "0000";
  QTest::newRow("heater 12.6 V ext 19.5") << "heater" << 12.6 << 19.5 << "01AB";
  // Positive grid voltages would give negative counts: two's complement on the wire.
  QTest::newRow("grid +0.05 V") << "grid" << 0.05 << 19.0 << "FFFE";
}

void TestCommandStrings::counts() {
  QFETCH(QString, field);
  QFETCH(double, volts);
  QFETCH(double, vref);
  QFETCH(QString, hex);
  int16_t c = 0;
  if (field == "anode") c = AnodeCount(volts, 19.0, 1.0);
  else if (field == "screen") c = ScreenCount(volts, 19.0, 1.0);
  else if (field == "grid") c = GridCount(volts, 1.0);
  else c = HeaterCount(volts, vref);
  QCOMPARE(FormatCount(c), hex);
}

void TestCommandStrings::settings_data() {
  QTest::addColumn<int>("ia");
  QTest::addColumn<int>("is");
  QTest::addColumn<int>("avg");
  QTest::addColumn<int>("compliance");
  QTest::addColumn<QString>("command");
  QTest::newRow("start-up choices") << 8 << 8 << 6 << 0 << "00000000008F400808";
  QTest::newRow("off, none, 100 mA, 1 mA") << 7 << 1 << 0 << 8 << "000000000000010107";
  QTest::newRow("175 mA, 16X, 200 mA, 5 mA") << 5 << 0 << 4 << 1 << "00000000008C100005";
  QTest::newRow("75 mA, 32X") << 2 << 3 << 5 << 5 << "000000000081200302";
}

void TestCommandStrings::settings() {
  QFETCH(int, ia);
  QFETCH(int, is);
  QFETCH(int, avg);
  QFETCH(int, compliance);
  QFETCH(QString, command);
  QCOMPARE(SettingsCommand(ia, is, avg, compliance), command);
}

using Link = LinkFixture<SimPort>;

void TestCommandStrings::pointCommandAndDebugBoxes() {
  Link l;
  auto &row = l.f().session().dblMeasMatrix[5];
  row[3] = 6.3;
  row[4] = -10;
  row[5] = 200;
  row[6] = 200;
  const auto before = row;
  QString cmd;
  l.f().ComposeMeasString(5, cmd, QStringLiteral("10"));
  QCOMPARE(cmd, QStringLiteral("10027F027F00CC0070"));
  QCOMPARE(row, before);
  const QStringList shown = {l.com().lblValueVa->text(),   l.com().lblIntegerVa->text(),
                             l.com().lblStringVa->text(),  l.com().lblValueVg->text(),
                             l.com().lblIntegerVg->text(), l.com().lblStringVg->text(),
                             l.com().lblValueVf->text(),   l.com().lblIntegerVf->text(),
                             l.com().lblStringVf->text()};
  QCOMPARE(shown, QStringList({"200", "639", "027F", "-10", "204", "00CC", "6.3", "112", "0070"}));

  // The supply voltage is read at each call: a ping that changed it shows in the next command.
  row[6] = 199.97;
  l.f().session().dblVsup = 18.0;
  l.f().ComposeMeasString(5, cmd, QStringLiteral("20"));
  QVERIFY(cmd.startsWith(QStringLiteral("20027C")));
  QCOMPARE(l.com().lblValueVa->text(), QStringLiteral("199.9")); // truncated, not rounded
  QVERIFY(l.port->written.isEmpty());                            // composing sends nothing
}

void TestCommandStrings::settingsGoOnTheWire() {
  Link l;
  bool fault = false;
  l.f().SndSettings(fault);
  QVERIFY(!fault);
  QCOMPARE(l.port->written, QByteArray("00000000008F400808"));
  QCOMPARE(QStringList({l.com().lblIaGain->text(), l.com().lblIsGain->text(),
                        l.com().lblAverage->text(), l.com().lblCompliance->text()}),
           QStringList({"08", "08", "40", "8F"}));

  l.f().cboCompliance->setCurrentIndex(8);
  l.f().cboAverage->setCurrentIndex(0);
  l.f().cboIsRange->setCurrentIndex(1);
  l.f().cboIaRange->setCurrentIndex(7);
  l.port->written.clear();
  l.f().SndSettings(fault);
  QCOMPARE(l.port->written, QByteArray("000000000000010107"));
  QVERIFY(l.app.ui.boxes.empty());
}

void TestCommandStrings::heaterCommandWithExternalSupply() {
  Link l;
  bool fault = false;
  l.f().SetFilament(0.0, fault);
  QCOMPARE(l.port->written, QByteArray("400000000000000000"));

  l.app.ui.answers.push_back(true); // the restart question of the external supply option
  l.f().chkExtVheat->setChecked(true);
  QCOMPARE(l.f().session().dblVheat, 19.5);
  l.port->written.clear();
  l.f().SetFilament(12.6, fault);
  QVERIFY(!fault);
  QCOMPARE(l.port->written, QByteArray("4000000000000001AB"));
  const QStringList shown = {l.com().lblValueVa->text(), l.com().lblIntegerVs->text(),
                             l.com().lblStringVg->text(), l.com().lblValueVf->text(),
                             l.com().lblIntegerVf->text(), l.com().lblStringVf->text()};
  QCOMPARE(shown, QStringList({"0", "0", "0000", "12.6", "427", "01AB"}));
}

QTEST_MAIN(TestCommandStrings)
#include "tst_commandstrings.moc"
