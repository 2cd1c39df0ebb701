// SPDX-License-Identifier: GPL-3.0-or-later
// The composition of set-points from the set-up, the limits every composed row must respect,
// and the "Store" / reset actions on the blocks.
#include "Fixture.h"
#include "measure/MeasMatrix.h"
#include "measure/SetupState.h"

#include <QTest>
#include <cmath>

namespace {
// The defaults go in first because the later assignments overwrite their sweep, steps and
// constants; the type's limits stay as ApplyTypeDefaults left them. The steps are written without
// a bounds check, so the list must fit dblVar2List.
SetupState Setup(int type, double start, double stop, int nintv, std::initializer_list<double> steps,
                 double c1 = 0, double c2 = 0) {
  SetupState s;
  s.intMeasType = static_cast<int16_t>(type);
  ApplyTypeDefaults(s, type, 19.5);
  s.dblVar1Start = start;
  s.dblVar1Stop = stop;
  s.intVar1Nintv = static_cast<int16_t>(nintv);
  s.intVar2Count = 0;
  for (double v : steps) s.dblVar2List[static_cast<size_t>(s.intVar2Count++)] = v;
  s.dblConst1 = c1;
  s.dblConst2 = c2;
  return s;
}
// Counts rows up to the first 0 in column 0, which marks the end of a block. A full block has no
// such row, so kBlockRows must bound the loop or it would run on into rows that belong to another
// block.
int ComposedRows(const MeasMatrix &m) {
  int n = 0;
  while (n < kBlockRows && m[static_cast<size_t>(n)][0] != 0) ++n;
  return n;
}
} // namespace

// Qt Test runs each private slot as a test and calls a slot ending in _data first to fill the
// table for the slot of the same name. The names must match in pairs, and each QFETCH must use the
// name and type of an added column.
class TestMeasMatrix : public QObject {
  Q_OBJECT
private slots:
  void typeColumns_data();
  void typeColumns();
  void curvesAndEndMarker();
  void sweepSpacing_data();
  void sweepSpacing();
  void fullBlockDropsTheRest();
  void typeOutsideRangeWritesNothing();
  void composedRowsStayWithinLimits_data();
  void composedRowsStayWithinLimits();
  void rowLimitsRejectEachColumn();
  void externalHeaterLimit_data();
  void externalHeaterLimit();
  void clampVar2List_data();
  void clampVar2List();
  void storeAndReset();
};

// Each type puts S (swept), P (stepped), C1 and C2 into its own columns. Distinct values
// per role show a swapped column at once.
void TestMeasMatrix::typeColumns_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("roles"); // columns 3 Vf, 4 Vg, 5 Vs, 6 Va
  // Character c of a string stands for column c + 3, with 1 and 2 for the constants. Type 0,
  // "2S1P", puts Const2 in column 3, the sweep in 4, Const1 in 5 and the stepped value in 6. A
  // letter that occurs twice, as in "1SPP", drives two columns with the same value.
  const char *roles[10] = {"2S1P", "1SPP", "2P1S", "21PS", "1PSS",
                           "2PS1", "21SP", "21PS", "SP21", "S12P"};
  for (int t = 0; t < 10; ++t)
    QTest::addRow("type %d", t) << t << QString::fromLatin1(roles[t]);
}

void TestMeasMatrix::typeColumns() {
  QFETCH(int, type);
  QFETCH(QString, roles);
  const double S = 3, P = 7, C1 = 11, C2 = 13;
  // One interval is enough, since only row 0 is read and its swept value is the start. The numbers
  // ignore the type's limits, and ComposeMatrix must write them unchanged: limits are checked
  // elsewhere.
  SetupState s = Setup(type, S, S + 1, 1, {P}, C1, C2);
  MeasMatrix m = NewMatrix();
  ComposeMatrix(m, s, false);
  // Column 0 holds the curve number, negative until the point is measured, so the first row of the
  // first curve starts at -1.
  QCOMPARE(m[0][0], -1.0);
  for (int c = 0; c < 4; ++c) {
    const QChar r = roles[c];
    const double want = r == 'S' ? S : r == 'P' ? P : r == '1' ? C1 : C2;
    QCOMPARE(m[0][static_cast<size_t>(c + 3)], want);
  }
}

void TestMeasMatrix::curvesAndEndMarker() {
  SetupState s = Setup(0, -10, 0, 10, {100, 200}, 250, 6.3);
  MeasMatrix m = NewMatrix();
  m[5][1] = 42; // columns 1 and 2 keep what they held
  ComposeMatrix(m, s, false);
  // Ten intervals give 11 points, both ends included, and two stepped values give two curves: 22
  // rows.
  QCOMPARE(ComposedRows(m), 22);
  for (int r = 0; r < 22; ++r) {
    const auto &row = m[static_cast<size_t>(r)];
    const int k = r < 11 ? 1 : 2;
    QCOMPARE(row[0], -double(k));
    // The sweep starts again for each curve. Row 13 belongs to curve 2 and is its third point: -10
    // + 13 % 11 = -8.
    QCOMPARE(row[4], -10.0 + (r % 11));
    QCOMPARE(row[6], k == 1 ? 100.0 : 200.0);
    QCOMPARE(row[5], 250.0);
    QCOMPARE(row[3], 6.3);
  }
  QCOMPARE(m[22][0], 0.0);
  QCOMPARE(m[5][1], 42.0);
}

void TestMeasMatrix::sweepSpacing_data() {
  QTest::addColumn<bool>("log");
  QTest::addColumn<double>("start");
  QTest::addColumn<double>("stop");
  QTest::addColumn<int>("nintv");
  QTest::addColumn<int>("row");
  QTest::addColumn<double>("value");
  // The log rows expect start + (stop - start + 1)^(k / nintv) - 1. Adding 1 to the distance makes
  // point 0 equal start, and the last point is 2 + 199 - 1 = 200. Only the distance enters the
  // power, so ranges that are negative or end at 0 work too.
  QTest::newRow("log second point") << true << 2.0 << 200.0 << 10 << 1 << 2.0 + std::pow(199, 0.1) - 1;
  QTest::newRow("log sixth point") << true << 2.0 << 200.0 << 10 << 5 << 2.0 + std::sqrt(199.0) - 1; // 15.107
  QTest::newRow("log last point") << true << 2.0 << 200.0 << 10 << 10 << 200.0;
  QTest::newRow("log negative range") << true << -50.0 << 0.0 << 10 << 10 << 0.0;
  // Even steps of 198 / 10 = 19.8, so point 3 is 2 + 59.4 = 61.4.
  QTest::newRow("linear") << false << 2.0 << 200.0 << 10 << 3 << 61.4;
  // Without care the last point lands at 5.000000000000001: beyond Stop.
  QTest::newRow("log rounding at stop") << true << 2.0 << 5.0 << 47 << 47 << 5.0;
  QTest::newRow("log rounding at 0 V grid") << true << -10.0 << 0.0 << 7 << 7 << 0.0;
}

void TestMeasMatrix::sweepSpacing() {
  QFETCH(bool, log);
  QFETCH(double, start);
  QFETCH(double, stop);
  QFETCH(int, nintv);
  QFETCH(int, row);
  QFETCH(double, value);
  // Type 2 sweeps column 6 and has one stepped value, so row r is simply point r of the sweep.
  SetupState s = Setup(2, start, stop, nintv, {-1}, 200, 6.3);
  MeasMatrix m = NewMatrix();
  ComposeMatrix(m, s, log);
  const double got = m[static_cast<size_t>(row)][6];
  QVERIFY2(std::abs(got - value) < 1e-4, qPrintable(QString::number(got, 'g', 17)));
  for (int r = 0; r <= nintv; ++r) {
    const double v = m[static_cast<size_t>(r)][6];
    // No tolerance here: the comparison above would accept an overshoot of a rounding error, but
    // the limits would reject such a row.
    QVERIFY2(v >= start && v <= stop, qPrintable(QString::number(v, 'g', 17)));
  }
}

void TestMeasMatrix::fullBlockDropsTheRest() {
  // Ten curves of 101 points make 1010 rows, ten more than the block holds. Curve 9 fills rows 808
  // to 908, and curve 10 is cut off at row 999, its point 90, at -1 V.
  SetupState s = Setup(0, -10, 0, 100, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 200, 6.3);
  MeasMatrix m = NewMatrix();
  // A mark in the stored block, which shows whether the surplus rows spill over.
  m[kStoredBlock][0] = 3;
  ComposeMatrix(m, s, false);
  QCOMPARE(ComposedRows(m), kBlockRows); // no 0 row
  QCOMPARE(m[908][0], -9.0);
  QCOMPARE(m[909][0], -10.0);
  QCOMPARE(m[999][0], -10.0);
  QCOMPARE(m[999][4], -10.0 + 90 * 0.1);
  QCOMPARE(m[kStoredBlock][0], 3.0);
}

void TestMeasMatrix::typeOutsideRangeWritesNothing() {
  SetupState s = Setup(0, -10, 0, 10, {100});
  // Set after the defaults, so that ApplyTypeDefaults still sees a valid type.
  s.intMeasType = 10;
  MeasMatrix m = NewMatrix();
  m[0][0] = -1;
  ComposeMatrix(m, s, false);
  // The old -1 has become 0: an unknown type leaves an empty block, not the rows of an earlier
  // composition.
  QCOMPARE(m[0][0], 0.0);
}

// The type's defaults, and its extreme corners, compose rows inside its limits.
void TestMeasMatrix::composedRowsStayWithinLimits_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("log");
  for (int t = 0; t < 10; ++t) {
    QTest::addRow("type %d linear", t) << t << false;
    QTest::addRow("type %d log", t) << t << true;
  }
}

void TestMeasMatrix::composedRowsStayWithinLimits() {
  QFETCH(int, type);
  QFETCH(bool, log);
  SetupState s;
  s.intMeasType = static_cast<int16_t>(type);
  ApplyTypeDefaults(s, type, 19.5);
  // Sweeping from limit to limit leaves no margin, so any rounding beyond an end makes a row fail.
  // 97 intervals give 98 points per curve.
  s.dblVar1Start = s.dblVar1Min;
  s.dblVar1Stop = s.dblVar1Max;
  s.intVar1Nintv = 97;
  s.dblVar2List[0] = s.dblVar2Min;
  s.dblVar2List[1] = s.dblVar2Max;
  s.intVar2Count = 2;
  MeasMatrix m = NewMatrix();
  ComposeMatrix(m, s, log);
  QCOMPARE(ComposedRows(m), 2 * 98);
  for (int r = 0; r < 2 * 98; ++r)
    QVERIFY2(RowWithinLimits(m[static_cast<size_t>(r)], s), qPrintable(QString::number(r)));
}

// A setup file can hold any external heater voltage; the checks before a run replace one
// outside 1..40 V by 19.5 V, and the heater's limit must follow, not the file's voltage.
void TestMeasMatrix::externalHeaterLimit_data() {
  QTest::addColumn<double>("external");
  QTest::addColumn<double>("limit");
  QTest::newRow("12.6 V") << 12.6 << 12.6;
  QTest::newRow("40 V") << 40.0 << 40.0;
  QTest::newRow("1 V") << 1.0 << 1.0;
  QTest::newRow("100 V from a file") << 100.0 << 19.5;
  QTest::newRow("0.5 V from a file") << 0.5 << 19.5;
  QTest::newRow("-12 V from a file") << -12.0 << 19.5;
}

void TestMeasMatrix::externalHeaterLimit() {
  QFETCH(double, external);
  QFETCH(double, limit);
  for (int type : {0, 1}) { // the heater is Const2 of type 0 and Const1 of type 1
    SetupState s;
    s.intMeasType = static_cast<int16_t>(type);
    ApplyTypeDefaults(s, type, external);
    (type == 0 ? s.dblConst2 : s.dblConst1) = 90; // as the file left it
    double vheat = external;
    // One correction can call for another, so the check repeats until it reports nothing more; the
    // 32 passes keep a check that never settles from hanging the test.
    for (int pass = 0; pass < 32 && CheckMeasFields(s, vheat, type == 0); ++pass) {
    }
    MeasMatrix m = NewMatrix();
    ComposeMatrix(m, s, false);
    QCOMPARE(SetpointLimits(s)->at(0).hi, limit);
    QVERIFY2(m[0][3] <= limit, qPrintable(QStringLiteral("type %1: heater %2 V").arg(type).arg(m[0][3])));
  }
}

void TestMeasMatrix::rowLimitsRejectEachColumn() {
  for (int type = 0; type < 10; ++type) {
    SetupState s;
    s.intMeasType = static_cast<int16_t>(type);
    ApplyTypeDefaults(s, type, 19.5);
    MeasMatrix m = NewMatrix();
    ComposeMatrix(m, s, false);
    // The unchanged row has to pass first, or the rejections below would not prove that the
    // altered column caused them.
    QVERIFY(RowWithinLimits(m[0], s));
    for (int c = 3; c <= 6; ++c) {
      // NaN compares false with everything, so a check that only looks for values below or above
      // the limits would let it through.
      for (double bad : {1000.0, -1000.0, std::nan("")}) {
        MatrixRow row = m[0];
        row[static_cast<size_t>(c)] = bad;
        QVERIFY2(!RowWithinLimits(row, s), qPrintable(QStringLiteral("type %1 column %2 value %3")
                                                           .arg(type).arg(c).arg(bad)));
      }
    }
    // Without a valid type there are no limits to check against, so the row that passed above must
    // now be refused.
    s.intMeasType = -1;
    QVERIFY(!RowWithinLimits(m[0], s));
  }
}

void TestMeasMatrix::clampVar2List_data() {
  QTest::addColumn<QList<double>>("in");
  QTest::addColumn<int>("count");
  QTest::addColumn<QList<double>>("out");
  QTest::addColumn<QStringList>("messages");
  // type 0: 2 .. 300 V, default 200
  QTest::newRow("inside") << QList<double>{100, 300} << 2 << QList<double>{100, 300} << QStringList{};
  // 400 and 500 are both cut to 300, yet the message appears once.
  QTest::newRow("below and above")
      << QList<double>{1, 150, 400, 500} << 4 << QList<double>{2, 150, 300, 300}
      << QStringList{"Stepping var has to be larger than 2", "Stepping var has to be smaller than 300"};
  QTest::newRow("not a number") << QList<double>{std::nan("")} << 1 << QList<double>{200}
                                << QStringList{"Stepping var contains non-numeric values"};
  QTest::newRow("empty") << QList<double>{} << 0 << QList<double>{200}
                         << QStringList{"The stepping list is empty; the default value is used"};
  QTest::newRow("count beyond the list") << QList<double>{100} << 40 << QList<double>{}
                                         << QStringList{"At most 21 stepping values can be measured; the rest are ignored"};
}

void TestMeasMatrix::clampVar2List() {
  QFETCH(QList<double>, in);
  QFETCH(int, count);
  QFETCH(QList<double>, out);
  QFETCH(QStringList, messages);
  SetupState s;
  ApplyTypeDefaults(s, 0, 19.5);
  // Valid filler for the slots that a count beyond the given values brings into use.
  s.dblVar2List.fill(100);
  for (int i = 0; i < in.size(); ++i) s.dblVar2List[static_cast<size_t>(i)] = in[i];
  s.intVar2Count = static_cast<int16_t>(count);
  QCOMPARE(ClampVar2List(s), messages);
  // Also guards the loop below, because a failed QVERIFY returns before a bad count can index the
  // list.
  QVERIFY(s.intVar2Count >= 1 && s.intVar2Count <= kVar2Capacity);
  for (int i = 0; i < out.size(); ++i) QCOMPARE(s.dblVar2List[static_cast<size_t>(i)], out[i]);
  for (int i = 0; i < s.intVar2Count; ++i) {
    const double v = s.dblVar2List[static_cast<size_t>(i)];
    QVERIFY(v >= s.dblVar2Min && v <= s.dblVar2Max);
  }
}

// "Store" copies the block as it stands; a reset empties the current and fit blocks only.
void TestMeasMatrix::storeAndReset() {
  AppFixture f;
  Form1 &w = *f.form;
  w.ComposeMatrix();
  // Measuring turns the curve number in column 0 positive; column 1 takes a reading.
  w.session().dblMeasMatrix[0][0] = 1; // one measured point
  w.session().dblMeasMatrix[0][1] = 2.5;
  w.cmdStore_Click();
  QCOMPARE(w.session().dblMeasMatrix[kStoredBlock][0], 1.0);
  QCOMPARE(w.session().dblMeasMatrix[kStoredBlock][1], 2.5);
  QCOMPARE(w.session().dblMeasMatrix[kStoredBlock + 1][0], -1.0); // composed, not measured
  // The default set-up composes 11 points, so row 11 of the copy must carry the end marker.
  QCOMPARE(w.session().dblMeasMatrix[kStoredBlock + 11][0], 0.0);
  w.session().dblMeasMatrix[kFitBlock][0] = 1;
  w.session().blnComplianceError = true;
  w.session().blnCursorOn = true;
  w.ResetMatrix();
  // The reset composes the set-points afresh, so the rows are back at -1, unmeasured, rather than
  // 0.
  QCOMPARE(w.session().dblMeasMatrix[0][0], -1.0);
  QCOMPARE(w.session().dblMeasMatrix[kFitBlock][0], -1.0);
  QCOMPARE(w.session().dblMeasMatrix[kStoredBlock][0], 1.0);
  QVERIFY(!w.session().blnComplianceError);
  QVERIFY(!w.session().blnCursorOn);
}

// The class is defined in a .cpp file, so its generated moc code has to be included after the
// definition.
QTEST_MAIN(TestMeasMatrix)
#include "tst_measmatrix.moc"
