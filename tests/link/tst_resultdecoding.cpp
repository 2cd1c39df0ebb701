// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fixture.h"
#include "SimPort.h"
#include "link/ResultDecoding.h"
#include "gui/FrmCom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {
// status, then Ia, Ia comp, Is, Is comp, Va, Vs, Vpower, Vneg, then the two gain indices.
QString result(const QString &status, const QStringList &fields, const QString &gains) {
  return status + fields.join(QString()) + gains;
}
const QStringList kZero = {"0000", "0000", "0000", "0000", "0000", "0000", "0000", "0000"};
QStringList with(QStringList f, int k, const QString &v) {
  f[k] = v;
  return f;
}
} // namespace

class TestResultDecoding : public QObject {
  Q_OBJECT
private slots:
  void decode_data();
  void decode();
  void intoTheRowAndDebugWindow();
};

// All calibration factors 1, supply 19.0 V.
void TestResultDecoding::decode_data() {
  QTest::addColumn<QString>("res");
  QTest::addColumn<int>("avg"); // cboAverage position
  QTest::addColumn<QString>("what");
  QTest::addColumn<double>("expected");

  QTest::newRow("Ia 0100 at gain index 03") << result("00", with(kZero, 0, "0100"), "0300") << 0
                                           << "ia" << 7.0225;
  QTest::newRow("Is 0100 at gain index 02") << result("00", with(kZero, 2, "0100"), "0002") << 0
                                           << "is" << 14.045;
  QTest::newRow("Ia divided by fixed 4X") << result("00", with(kZero, 0, "0100"), "0000") << 2
                                         << "ia" << 17.556;
  QTest::newRow("Va 0300") << result("00", with(kZero, 4, "0300"), "0000") << 0 << "va" << 243.941;
  QTest::newRow("Vpower 0320") << result("00", with(kZero, 6, "0320"), "0000") << 0 << "vpower"
                               << 18.663;
  QTest::newRow("Vneg 0000") << result("00", kZero, "0000") << 0 << "vneg" << -117.5;
  QTest::newRow("Vneg 0400") << result("00", with(kZero, 7, "0400"), "0000") << 0 << "vneg" << 5.0;
  QTest::newRow("automatic: larger index 05") << result("00", kZero, "0502") << 6 << "avg" << 2.0;
  QTest::newRow("automatic: index 07") << result("00", kZero, "0007") << 6 << "avg" << 8.0;
  QTest::newRow("automatic: index 03") << result("00", kZero, "0300") << 6 << "avg" << 1.0;
  QTest::newRow("fixed 32X ignores the indices") << result("00", kZero, "0700") << 5 << "avg"
                                                << 32.0;
  QTest::newRow("status 11 compliance") << result("11", kZero, "0000") << 0 << "compliance" << 1.0;
  QTest::newRow("status 10") << result("10", kZero, "0000") << 0 << "compliance" << 0.0;
  QTest::newRow("status 01") << result("01", kZero, "0000") << 0 << "compliance" << 0.0;
  QTest::newRow("FFFF is -1") << result("00", with(kZero, 0, "FFFF"), "0000") << 0 << "raw0" << -1.0;
  QTest::newRow("lower-case digits") << result("00", with(kZero, 0, "00ff"), "0000") << 0 << "raw0"
                                     << 255.0;
  // Garbled or cut results are decoded without reading outside the text or the tables.
  QTest::newRow("non-hex digit counts as 0") << result("00", with(kZero, 0, "01G0"), "0000") << 0
                                             << "raw0" << 256.0;
  QTest::newRow("gain index 09 held to 7") << result("00", kZero, "0900") << 0 << "iagain" << 200.0;
  QTest::newRow("gain index 99 held to 7") << result("00", kZero, "0099") << 6 << "avg" << 8.0;
  QTest::newRow("gain index ' 3' reads 3") << result("00", kZero, " 300") << 0 << "iagain" << 10.0;
  QTest::newRow("short text") << QString("0001") << 6 << "raw0" << 256.0;
}

void TestResultDecoding::decode() {
  QFETCH(QString, res);
  QFETCH(int, avg);
  QFETCH(QString, what);
  QFETCH(double, expected);
  DecodeInputs in;
  in.averagePosition = avg;
  const DecodedResult r = DecodeResult(res, in);
  const double got = what == "ia"       ? r.ia
                     : what == "is"     ? r.is
                     : what == "va"     ? r.value[4]
                     : what == "vpower" ? r.value[6]
                     : what == "vneg"   ? r.value[7]
                     : what == "avg"    ? r.averaging
                     : what == "compliance"  ? double(r.complianceError)
                     : what == "raw0"   ? double(r.raw[0])
                     : what == "iagain" ? r.iaGain
                                        : qQNaN();
  QVERIFY2(qAbs(got - expected) < 5e-4, qPrintable(QString::number(got, 'g', 10)));
}

// The routine writes currents (and corrected voltages) into the row, the supply reading, the
// compliance flag and every box of the debug window.
void TestResultDecoding::intoTheRowAndDebugWindow() {
  AppFixture app(std::make_unique<SimPort>());
  Form1 &f = *app.form;
  FrmCom &com = *f.frmCom();
  f.cboAverage->setCurrentIndex(0);
  const QString res = result("00", {"0100", "0102", "0000", "0000", "0300", "0200", "0320", "0000"},
                             "0300");
  auto &row = f.session().dblMeasMatrix[7];
  row = {1, 0, 0, 6.3, -2, 150, 250};

  com.chkcorrection->setChecked(false);
  f.DeComposeString(7, res);
  QVERIFY(qAbs(row[1] - 7.0225) < 1e-4);
  QCOMPARE(row[6], 250.0); // set-points kept
  QCOMPARE(row[5], 150.0);
  QCOMPARE((std::array<double, 3>{row[0], row[3], row[4]}), (std::array<double, 3>{1, 6.3, -2}));
  QVERIFY(qAbs(f.session().dblVsupMeas - 18.663) < 1e-3);
  QCOMPARE(com.lblStr[4]->text(), QStringLiteral("0300"));
  QCOMPARE(com.lblInt[4]->text(), QStringLiteral("768"));
  QCOMPARE(com.lblVal[4]->text(), QStringLiteral("243.9"));
  QCOMPARE(com.lblVal[0]->text(), QStringLiteral("70.2")); // after averaging, before the gain
  QCOMPARE(com.lblVal[7]->text(), QStringLiteral("-117.5"));
  QCOMPARE(com.lblIaRetGainHex->text(), QStringLiteral("03"));
  QCOMPARE(com.lblIaRetGainDec->text(), QStringLiteral("10"));
  QCOMPARE(com.lblActualAverage->text(), QStringLiteral("1"));
  QCOMPARE(com.lblStat->text(), QStringLiteral("00"));
  QVERIFY(!f.session().blnComplianceError);

  com.chkcorrection->setChecked(true);
  f.DeComposeString(7, res);
  QVERIFY2(qAbs(row[6] - 243.216) < 1e-3, qPrintable(QString::number(row[6])));
  QVERIFY(qAbs(row[5] - (156.294 - 0.6)) < 1e-3); // no screen current: no drop

  // One compliance error marks the whole measurement: later clean results keep the flag.
  f.DeComposeString(7, QStringLiteral("11") + res.mid(2));
  QVERIFY(f.session().blnComplianceError);
  f.DeComposeString(7, res);
  QVERIFY(f.session().blnComplianceError);
}

QTEST_MAIN(TestResultDecoding)
#include "tst_resultdecoding.moc"
