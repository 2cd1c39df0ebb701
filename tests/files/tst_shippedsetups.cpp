// SPDX-License-Identifier: GPL-3.0-or-later
// The example setup files shipped in data/setups/: each opens without a message, every point
// it composes lies within the limits, and it is the family or the quick test its name says.
#include "Fixture.h"
#include "files/SetupFile.h"
#include "measure/MeasMatrix.h"
#include "quicktest/Points.h"
#include "session/Session.h"

#include <QDir>
#include <QTest>

class TestShippedSetups : public QObject {
  Q_OBJECT
private slots:
  void opensAndStaysWithinTheLimits_data();
  void opensAndStaysWithinTheLimits();
};

void TestShippedSetups::opensAndStaysWithinTheLimits_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("quickKind"); // 0: a family
  QTest::addColumn<int>("curves");
  QTest::newRow("triode family") << "12AX7-anode-family.vms" << 0 << 7;
  QTest::newRow("pentode family") << "EL84-anode-family.vms" << 0 << 8;
  QTest::newRow("triode quick test") << "12AX7-quick.vms" << 1 << 0;
  QTest::newRow("pentode quick test") << "EL84-quick.vms" << 2 << 0;
}

void TestShippedSetups::opensAndStaysWithinTheLimits() {
  QFETCH(QString, file);
  QFETCH(int, quickKind);
  QFETCH(int, curves);
  const QString path = QDir(QStringLiteral(VELMOR_TEST_DATA "/../data/setups")).filePath(file);
  // Every shipped file is one of the table's.
  QCOMPARE(QDir(QStringLiteral(VELMOR_TEST_DATA "/../data/setups")).entryList({"*.vms"}, QDir::Files).size(), 4);
  ScriptedUi ui;
  Session s;
  files::SetupData d;
  QCOMPARE(ReadSetupFile(path, &d), QString());
  s.ApplySetup(d);
  QVERIFY(s.CheckSetupForRun());
  QVERIFY(!s.CheckGraphFields());
  QVERIFY2(ui.boxes.empty(), qPrintable(ui.texts().join(" | ")));
  if (quickKind == 0) {
    QCOMPARE(s.setup.intMeasType, int16_t(2)); // Ia against Va, one curve per grid voltage
    QCOMPARE(int(s.setup.intVar2Count), curves);
    s.ComposeMatrix();
    QVERIFY(s.pointCount() > 100);
    for (int r = 0; r < s.pointCount(); ++r) QVERIFY(RowWithinLimits(s.dblMeasMatrix[size_t(r)], s.setup));
  } else {
    QCOMPARE(int(s.intQTtype), quickKind);
    if (quickKind == 1) s.ComposeQTTMatrix(); else s.ComposeQTPMatrix();
    const auto lim = SetpointLimits(s.setup);
    QVERIFY(lim);
    for (int r = 0; r < s.pointCount(); ++r)
      QVERIFY(RowWithinLimits(s.dblMeasMatrix[size_t(r)], quicktest::PointLimits((*lim)[0])));
    QCOMPARE(s.dblMeasMatrix[0][3], 6.3); // the heater
  }
}

QTEST_MAIN(TestShippedSetups)
#include "tst_shippedsetups.moc"
