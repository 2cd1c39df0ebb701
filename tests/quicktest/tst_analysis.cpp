// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of both analyses from the points alone: the worked examples, then every display
// rule as a table of cases (ranges, units, signs, percentages and differences of zero).
#include "quicktest/Analysis.h"

#include <QTest>

using namespace quicktest;

namespace {
// "12.5 kohm", "> 1M -" (unit kept), "N.A. -"
QString Shown(const Figure &f) { return f.value + QLatin1Char(' ') + f.unit.value_or(QStringLiteral("-")); }

// A triode section's five points in the columns of `section` (1: Ia/Va, 2: Is/Vs).
void SetTriodeSection(MeasMatrix &m, int section, const std::array<double, 5> &v,
                      const std::array<double, 5> &i, const std::array<double, 5> &g) {
  // A matrix row holds the mark in column 0, then Ia, Is, heater, Vg, Vs and Va in 1 to 6. The
  // second triode section sits in the screen's columns, so it takes its current from 2 and its
  // voltage from 5. Any section number other than 1 is treated as 2.
  const size_t ic = section == 1 ? 1 : 2, vc = section == 1 ? 6 : 5;
  for (size_t r = 0; r < 5; ++r) {
    // Column 0 gets 1, the value a row carries after a run has measured it.
    m[r][0] = 1;
    m[r][ic] = i[r];
    m[r][vc] = v[r];
    // Both sections share the one grid column. A call for the other section overwrites it, so a
    // test that fills both passes the same grid voltages twice.
    m[r][4] = g[r];
  }
}

// Worked example of the pentode: rows 0..6 as (Ia, Is, Va, Vs, Vg).
MeasMatrix PentodeExample() {
  MeasMatrix m = NewMatrix();
  // Rows 0 to 2 step the grid around the working point in row 1, rows 3 and 4 step the anode, rows
  // 5 and 6 the screen.
  const double rows[7][5] = {{8.75, 1.75, 250, 250, -11}, {10, 2, 250, 250, -10},
                             {11.25, 2.25, 250, 250, -9}, {9.75, 2, 225, 250, -10},
                             {10.25, 2, 275, 250, -10},   {9, 1.5, 250, 225, -10},
                             {11, 2.5, 250, 275, -10}};
  for (size_t r = 0; r < 7; ++r) {
    // The table lists Va before Vs, but the matrix keeps Vs in column 5 and Va in column 6, hence
    // index 3 before index 2. Column 3 is the heater voltage.
    m[r] = {1, rows[r][0], rows[r][1], 6.3, rows[r][4], rows[r][3], rows[r][2]};
  }
  return m;
}
} // namespace

// Qt Test calls a slot ending in _data first and then the slot of the same name once per row, so a
// column added in the one must be fetched in the other under the same name and type.
class TestAnalysis : public QObject {
  Q_OBJECT
private slots:
  void triodeWorkedExample();
  void triodeRules_data();
  void triodeRules();
  void sectionsAreIndependent();
  void pentodeWorkedExample();
  void pentodeRules_data();
  void pentodeRules();
};

void TestAnalysis::triodeWorkedExample() {
  MeasMatrix m = NewMatrix();
  // Ra comes from rows 0 and 4: 50 V / (12 - 8) mA = 12.5 kohm. gm comes from rows 1 and 3: (11.5
  // - 8.5) mA / 2 V = 1.5 mA/V. Their product 18.75 is shown as mu 18.
  SetTriodeSection(m, 1, {225, 250, 250, 250, 275}, {8, 8.5, 10, 11.5, 12}, {-10, -11, -10, -9, -10});
  SetTriodeSection(m, 2, {225, 250, 250, 250, 275}, {8, 8.5, 10, 11.5, 12}, {-10, -11, -10, -9, -10});
  // The nominal current of both sections is 8 mA, so the 10 mA of row 2 make 125 %.
  const auto r = AnalyzeTriode(m, 8, 8);
  for (const TriodeSection &s : r) {
    QCOMPARE(s.current, QStringLiteral("10"));
    QCOMPARE(s.voltage, QStringLiteral("250"));
    QCOMPARE(s.percent.text, QStringLiteral("125"));
    // The bar is the percentage times 0.66666: 125 x 0.66666 = 83.3325.
    QCOMPARE(s.percent.bar, 83.3325f);
    QCOMPARE(Shown(s.ra), QStringLiteral("12.5 kohm"));
    QCOMPARE(Shown(s.gm), QStringLiteral("1.5 mA/V"));
    QCOMPARE(s.mu, QStringLiteral("18"));
  }
}

// Section 1 of a triode: anode voltages and currents of rows 0 and 4, grid voltages and
// currents of rows 1 and 3, working-point current of row 2 and the nominal current.
void TestAnalysis::triodeRules_data() {
  QTest::addColumn<double>("va0");
  QTest::addColumn<double>("va4");
  QTest::addColumn<double>("ia0");
  QTest::addColumn<double>("ia4");
  QTest::addColumn<double>("g1");
  QTest::addColumn<double>("g3");
  QTest::addColumn<double>("ia1");
  QTest::addColumn<double>("ia3");
  QTest::addColumn<double>("ia2");
  QTest::addColumn<double>("nominal");
  QTest::addColumn<QString>("ra");
  QTest::addColumn<QString>("gm");
  QTest::addColumn<QString>("mu");
  QTest::addColumn<QString>("percent");
  QTest::addColumn<float>("bar");
  // The longest bar, 99.999, belongs to 150 %; larger percentages stay at this length.
  const float full = float(150 * 0.66666);
  // 9.997 V / 10 mA is 999.7 ohm. Decimals are cut and not rounded, so it must not turn into 1000
  // ohm.
  QTest::newRow("999.7 ohm") << 0.0 << 9.997 << 0.0 << 10.0 << -11.0 << -9.0 << 8.5 << 11.5 << 1.0 << 1.0
                             << "999 ohm" << "1.5 mA/V" << "1" << "100" << 66.666f;
  QTest::newRow("1000 ohm") << 0.0 << 10.0 << 0.0 << 10.0 << -11.0 << -9.0 << 8.5 << 11.5 << 1.0 << 1.0
                            << "1 kohm" << "1.5 mA/V" << "1" << "100" << 66.666f;
  // 50 V / 0.04 mA is 1250 kohm, beyond the range. The text then carries no unit, and mu has no
  // number to be formed from.
  QTest::newRow("above 1 Mohm") << 225.0 << 275.0 << 8.0 << 8.04 << -11.0 << -9.0 << 8.5 << 11.5 << 1.0 << 1.0
                                << "> 1M -" << "1.5 mA/V" << "N.A." << "100" << 66.666f;
  // 50 V over a difference of 0 mA counts as above the range, not as an error.
  QTest::newRow("no current change") << 225.0 << 275.0 << 8.0 << 8.0 << -11.0 << -9.0 << 8.5 << 11.5 << 1.0 << 1.0
                                     << "> 1M -" << "1.5 mA/V" << "N.A." << "100" << 66.666f;
  // The limit itself still belongs to the range. 8.05 - 8 is a shade more than 0.05 in binary, so
  // the quotient falls just short of 1000; cutting the bare double would give 999 and 1499 here.
  QTest::newRow("exactly 1 Mohm") << 225.0 << 275.0 << 8.0 << 8.05 << -11.0 << -9.0 << 8.5 << 11.5 << 1.0 << 1.0
                                  << "1000 kohm" << "1.5 mA/V" << "1500" << "100" << 66.666f;
  QTest::newRow("no voltage change") << 250.0 << 250.0 << 8.0 << 12.0 << -11.0 << -9.0 << 8.5 << 11.5 << 1.0 << 1.0
                                     << "0 ohm" << "1.5 mA/V" << "0" << "100" << 66.666f;
  // mu is rounded down, not towards zero: -12.5 x 1.5 = -18.75 becomes -19, while +18.75 becomes
  // 18.
  QTest::newRow("negative Ra") << 225.0 << 275.0 << 12.0 << 8.0 << -11.0 << -9.0 << 8.5 << 11.5 << 1.0 << 1.0
                               << "-12.5 kohm" << "1.5 mA/V" << "-19" << "100" << 66.666f;
  // The unit follows the magnitude: 50 V / -100 mA is -0.5 kohm and is shown in ohm. mu is -0.75,
  // rounded down to -1.
  QTest::newRow("negative Ra in ohm") << 225.0 << 275.0 << 200.0 << 100.0 << -11.0 << -9.0 << 8.5 << 11.5 << 1.0 << 1.0
                                      << "-500 ohm" << "1.5 mA/V" << "-1" << "100" << 66.666f;
  // 0.5 mA / 2 V is below 1 mA/V, so the figure changes to uA/V.
  QTest::newRow("gm 0.25") << 225.0 << 275.0 << 8.0 << 12.0 << -11.0 << -9.0 << 8.5 << 9.0 << 1.0 << 1.0
                           << "12.5 kohm" << "250 uA/V" << "3" << "100" << 66.666f;
  // 4.912 mA / 2 V = 2.456 mA/V is cut to two decimals. mu uses a finer value than the text: 12.5
  // x 2.456 = 30.7, shown as 30.
  QTest::newRow("gm 2.456") << 225.0 << 275.0 << 8.0 << 12.0 << -11.0 << -9.0 << 8.5 << 13.412 << 1.0 << 1.0
                            << "12.5 kohm" << "2.45 mA/V" << "30" << "100" << 66.666f;
  QTest::newRow("gm negative") << 225.0 << 275.0 << 8.0 << 12.0 << -11.0 << -9.0 << 9.0 << 8.5 << 1.0 << 1.0
                               << "12.5 kohm" << "-250 uA/V" << "-4" << "100" << 66.666f;
  // 401 mA / 2 V = 200.5 mA/V passes the upper limit of 200, and mu is lost with it.
  QTest::newRow("gm above 200") << 225.0 << 275.0 << 8.0 << 12.0 << -11.0 << -9.0 << 0.0 << 401.0 << 1.0 << 1.0
                                << "12.5 kohm" << "> 200 -" << "N.A." << "100" << 66.666f;
  // 3 mA over no grid step is treated like a gm above the range.
  QTest::newRow("gm without grid step") << 225.0 << 275.0 << 8.0 << 12.0 << -10.0 << -10.0 << 8.5 << 11.5 << 1.0 << 1.0
                                        << "12.5 kohm" << "> 200 -" << "N.A." << "100" << 66.666f;
  QTest::newRow("no current change on the grid") << 225.0 << 275.0 << 8.0 << 12.0 << -11.0 << -9.0 << 8.5 << 8.5 << 1.0 << 1.0
                                                 << "12.5 kohm" << "0 uA/V" << "0" << "100" << 66.666f;
  // Left open by the rules: nothing to divide at all.
  QTest::newRow("Ra: both differences 0") << 250.0 << 250.0 << 8.0 << 8.0 << -11.0 << -9.0 << 8.5 << 11.5 << 1.0 << 1.0
                                          << "N.A. -" << "1.5 mA/V" << "N.A." << "100" << 66.666f;
  // 0 / 0 has no value in either direction, so it reads N.A. and not "> 200".
  QTest::newRow("gm: both differences 0") << 225.0 << 275.0 << 8.0 << 12.0 << -10.0 << -10.0 << 8.5 << 8.5 << 1.0 << 1.0
                                          << "12.5 kohm" << "N.A. -" << "N.A." << "100" << 66.666f;
  // Above 150 % the text gives way to ">>>"; the next row shows that exactly 150 is still written
  // as a number.
  QTest::newRow("1.6 x nominal") << 225.0 << 275.0 << 8.0 << 12.0 << -11.0 << -9.0 << 8.5 << 11.5 << 1.6 << 1.0
                                 << "12.5 kohm" << "1.5 mA/V" << "18" << ">>>" << full;
  QTest::newRow("1.5 x nominal") << 225.0 << 275.0 << 8.0 << 12.0 << -11.0 << -9.0 << 8.5 << 11.5 << 1.5 << 1.0
                                 << "12.5 kohm" << "1.5 mA/V" << "18" << "150" << full;
  QTest::newRow("negative current") << 225.0 << 275.0 << 8.0 << 12.0 << -11.0 << -9.0 << 8.5 << 11.5 << -0.2 << 1.0
                                    << "12.5 kohm" << "1.5 mA/V" << "18" << "0" << 0.0f;
  // Only the text is cut to 99; the bar keeps the 99.9 %.
  QTest::newRow("percent truncated") << 225.0 << 275.0 << 8.0 << 12.0 << -11.0 << -9.0 << 8.5 << 11.5 << 0.999 << 1.0
                                     << "12.5 kohm" << "1.5 mA/V" << "18" << "99" << float(99.9 * 0.66666);
  // A nominal current of 0 gives no percentage: a positive current counts as beyond the scale, and
  // no current, in the next row, as 0 %.
  QTest::newRow("nominal 0, current") << 225.0 << 275.0 << 8.0 << 12.0 << -11.0 << -9.0 << 8.5 << 11.5 << 0.5 << 0.0
                                      << "12.5 kohm" << "1.5 mA/V" << "18" << ">>>" << full;
  QTest::newRow("nominal 0, no current") << 225.0 << 275.0 << 8.0 << 12.0 << -11.0 << -9.0 << 8.5 << 11.5 << 0.0 << 0.0
                                         << "12.5 kohm" << "1.5 mA/V" << "18" << "0" << 0.0f;
}

void TestAnalysis::triodeRules() {
  QFETCH(double, va0);
  QFETCH(double, va4);
  QFETCH(double, ia0);
  QFETCH(double, ia4);
  QFETCH(double, g1);
  QFETCH(double, g3);
  QFETCH(double, ia1);
  QFETCH(double, ia3);
  QFETCH(double, ia2);
  QFETCH(double, nominal);
  QFETCH(QString, ra);
  QFETCH(QString, gm);
  QFETCH(QString, mu);
  QFETCH(QString, percent);
  QFETCH(float, bar);
  MeasMatrix m = NewMatrix();
  // Rows 1 to 3 keep 250 V and rows 0, 2 and 4 keep -10 V, so each difference depends on just the
  // values of the table.
  SetTriodeSection(m, 1, {va0, 250, 250, 250, va4}, {ia0, ia1, ia2, ia3, ia4}, {-10, g1, -10, g3, -10});
  const TriodeSection s = AnalyzeTriode(m, nominal, 1)[0];
  QCOMPARE(Shown(s.ra), ra);
  QCOMPARE(Shown(s.gm), gm);
  QCOMPARE(s.mu, mu);
  QCOMPARE(s.percent.text, percent);
  QCOMPARE(s.percent.bar, bar);
}

// Section 2 reads columns 2 and 5 only: out-of-range figures of section 1 do not leak into it.
void TestAnalysis::sectionsAreIndependent() {
  MeasMatrix m = NewMatrix();
  // Equal currents in rows 0 and 4 push Ra out of range, and 401 mA / 2 V does the same to gm.
  SetTriodeSection(m, 1, {225, 250, 250, 250, 275}, {8, 0, 10, 401, 8}, {-10, -11, -10, -9, -10});
  SetTriodeSection(m, 2, {230, 250, 250, 250, 270}, {1, 1.2, 1.5, 1.8, 2}, {-10, -11, -10, -9, -10});
  const auto r = AnalyzeTriode(m, 1, 1);
  QCOMPARE(Shown(r[0].ra), QStringLiteral("> 1M -"));
  QCOMPARE(Shown(r[0].gm), QStringLiteral("> 200 -"));
  QCOMPARE(r[0].mu, QStringLiteral("N.A."));
  QCOMPARE(r[1].current, QStringLiteral("1.5"));
  QCOMPARE(r[1].voltage, QStringLiteral("250"));
  // 40 V / 1 mA = 40 kohm and 0.6 mA / 2 V = 300 uA/V, which give mu 12.
  QCOMPARE(Shown(r[1].ra), QStringLiteral("40 kohm"));
  QCOMPARE(Shown(r[1].gm), QStringLiteral("300 uA/V"));
  QCOMPARE(r[1].mu, QStringLiteral("12"));
  QCOMPARE(r[1].percent.text, QStringLiteral("150"));
}

void TestAnalysis::pentodeWorkedExample() {
  const PentodeResult p = AnalyzePentode(PentodeExample(), 10);
  QCOMPARE(p.ia, QStringLiteral("10"));
  QCOMPARE(p.is, QStringLiteral("2"));
  QCOMPARE(p.va, QStringLiteral("250"));
  QCOMPARE(p.vs, QStringLiteral("250"));
  QCOMPARE(p.percent.text, QStringLiteral("100"));
  QCOMPARE(p.percent.bar, 66.666f);
  // Ra is 50 V / (10.25 - 9.75) mA from rows 3 and 4; gm is (11.25 - 8.75) mA / 2 V from rows 0
  // and 2; mu is their product, 125.
  QCOMPARE(Shown(p.ra), QStringLiteral("100 kohm"));
  QCOMPARE(Shown(p.iaVs), QStringLiteral("40 uA/V"));
  QCOMPARE(Shown(p.gm), QStringLiteral("1.25 mA/V"));
  QCOMPARE(Shown(p.isVa), QStringLiteral("0 uA/V"));
  QCOMPARE(Shown(p.vsIs), QStringLiteral("50 kohm"));
  QCOMPARE(Shown(p.isVg), QStringLiteral("250 uA/V"));
  QCOMPARE(p.mu, QStringLiteral("125"));
}

// Changes to the worked example, one matrix cell each: row, column, value.
void TestAnalysis::pentodeRules_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("col");
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("figures"); // Ra dIa/dVs gm dIs/dVa dVs/dIs dIs/dVg | mu | percent
  const char *ex = "100 kohm|40 uA/V|1.25 mA/V|0 uA/V|50 kohm|250 uA/V";
  // Writes back the value the cell already has, so this row is the unchanged example.
  QTest::newRow("worked example") << 0 << 1 << 8.75 << QString("%1|125|100").arg(ex);
  // (10009.5 - 9) mA / 50 V = 200.01 mA/V. mu rests on Ra and gm alone and stays 125.
  QTest::newRow("dIa/dVs above 200 keeps mu") << 6 << 1 << 10009.5 << "100 kohm|> 200 -|1.25 mA/V|0 uA/V|50 kohm|250 uA/V|125|100";
  // 50 V / 0.03 mA is about 1667 kohm, and mu goes with Ra.
  QTest::newRow("Ra above 1 Mohm") << 4 << 1 << 9.78 << "> 1M -|40 uA/V|1.25 mA/V|0 uA/V|50 kohm|250 uA/V|N.A.|100";
  QTest::newRow("gm above 200") << 2 << 1 << 409.0 << "100 kohm|40 uA/V|> 200 -|0 uA/V|50 kohm|250 uA/V|N.A.|100";
  QTest::newRow("dIs/dVa above 200") << 4 << 2 << 10002.5 << "100 kohm|40 uA/V|1.25 mA/V|> 200 -|50 kohm|250 uA/V|125|100";
  QTest::newRow("dVs/dIs negative") << 6 << 2 << 1.0 << "100 kohm|40 uA/V|1.25 mA/V|0 uA/V|-100 kohm|250 uA/V|125|100";
  QTest::newRow("dVs/dIs without screen current change") << 6 << 2 << 1.5 << "100 kohm|40 uA/V|1.25 mA/V|0 uA/V|> 1M -|250 uA/V|125|100";
  // One missing step hits two figures in opposite ways: 2 mA / 0 V is above the range, 0 V / 1 mA
  // is 0 ohm.
  QTest::newRow("no screen step") << 6 << 5 << 225.0 << "100 kohm|> 200 -|1.25 mA/V|0 uA/V|0 ohm|250 uA/V|125|100";
  // Row 4 now has the anode voltage of row 3: Ra is 0 V / 0.5 mA = 0, which makes mu 0, while
  // dIs/dVa is 0 / 0.
  QTest::newRow("no anode step, equal screen readings") << 4 << 6 << 225.0 << "0 ohm|40 uA/V|1.25 mA/V|N.A. -|50 kohm|250 uA/V|0|100";
  // Row 1 feeds the percentage but none of the differences, so the other figures stand.
  QTest::newRow("negative anode current") << 1 << 1 << -1.0 << QString("%1|125|0").arg(ex);
}

void TestAnalysis::pentodeRules() {
  QFETCH(int, row);
  QFETCH(int, col);
  QFETCH(double, value);
  QFETCH(QString, figures);
  MeasMatrix m = PentodeExample();
  m[size_t(row)][size_t(col)] = value;
  const PentodeResult p = AnalyzePentode(m, 10);
  const QStringList got = {Shown(p.ra), Shown(p.iaVs), Shown(p.gm), Shown(p.isVa),
                           Shown(p.vsIs), Shown(p.isVg), p.mu, p.percent.text};
  // Joined into one string, a failure shows all eight figures at once, including those that should
  // not have moved.
  QCOMPARE(got.join(QLatin1Char('|')), figures);
}

QTEST_MAIN(TestAnalysis)
#include "tst_analysis.moc"
