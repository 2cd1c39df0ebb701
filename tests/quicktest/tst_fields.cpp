// SPDX-License-Identifier: GPL-3.0-or-later
// Bounding a committed quick-test field: whatever the settings held before (a setup file can
// leave them anywhere) and whatever was typed, the points the test composes keep the bounds.
#include "quicktest/Fields.h"
#include "quicktest/Points.h"

#include <QTest>

using namespace quicktest;

Q_DECLARE_METATYPE(quicktest::Part)

class TestFields : public QObject {
  Q_OBJECT
private slots:
  void committedFieldKeepsBounds_data();
  void committedFieldKeepsBounds();
};

void TestFields::committedFieldKeepsBounds_data() {
  QTest::addColumn<bool>("grid");
  QTest::addColumn<double>("centre");  // as the settings held it
  QTest::addColumn<double>("percent"); // as the settings held it
  QTest::addColumn<Part>("part");
  QTest::addColumn<double>("typed");
  QTest::addColumn<bool>("adjusted");
  QTest::addColumn<double>("wantCentre");

  QTest::newRow("plain step") << false << 250.0 << 10.0 << Part::Step << 20.0 << false << 250.0;
  QTest::newRow("plain centre") << true << -2.0 << 25.0 << Part::Centre << -4.0 << false << -4.0;
  QTest::newRow("file percent beyond 100, centre typed")
      << false << 250.0 << 500.0 << Part::Centre << 250.0 << true << 250.0;
  QTest::newRow("file centre beyond 300 V, percent typed")
      << false << 1000.0 << 10.0 << Part::Percent << 10.0 << true << 300.0;
  QTest::newRow("file grid centre below -50 V, step typed")
      << true << -80.0 << 10.0 << Part::Step << 5.0 << true << -50.0;
  QTest::newRow("file negative percent, centre typed")
      << true << -10.0 << -40.0 << Part::Centre << -10.0 << true << -10.0;
  // The step is bounded to 1.25 V exactly, but the percentage taken from it rounds up and the
  // composed low point came out at 1.9999999999999998 V, which the test then refused to send.
  QTest::newRow("step bounded to the lowest anode voltage")
      << false << 3.25 << 10.0 << Part::Step << 5.0 << true << 3.25;
  QTest::newRow("step bounded to 0 V grid") << true << -0.45 << 10.0 << Part::Step << 3.0 << true << -0.45;
}

void TestFields::committedFieldKeepsBounds() {
  QFETCH(bool, grid);
  QFETCH(double, centre);
  QFETCH(double, percent);
  QFETCH(Part, part);
  QFETCH(double, typed);
  QFETCH(bool, adjusted);
  QFETCH(double, wantCentre);

  const ColumnLimits bounds = grid ? kGridBounds : kAnodeBounds;
  Quantity q{centre, percent, StepVolts(centre, percent, grid)};
  QCOMPARE(CheckQuantity(q, part, typed, bounds, grid), adjusted);
  QCOMPARE(q.centre, wantCentre);
  QVERIFY2(kPercentBounds.contains(q.percent), qPrintable(QString::number(q.percent)));
  QVERIFY(q.step >= 0);
  QVERIFY(bounds.contains(q.centre - q.step) && bounds.contains(q.centre + q.step));

  // What the test sends: the points composed from the settings.
  TriodeSettings s;
  s.va1 = s.va2 = {250, 10};
  s.vg = {-2, 10};
  (grid ? s.vg : s.va1) = {q.centre, q.percent};
  MeasMatrix m = NewMatrix();
  ComposeTriode(m, s, 6.3);
  for (int row = 0; row < kTriodePoints; ++row)
    QVERIFY2(RowWithinLimits(m[size_t(row)], PointLimits({0, 19.5})),
             qPrintable(QStringLiteral("point %1: grid %2 V, anode %3 V")
                            .arg(row)
                            .arg(m[size_t(row)][4], 0, 'g', 17)
                            .arg(m[size_t(row)][6], 0, 'g', 17)));
}

QTEST_MAIN(TestFields)
#include "tst_fields.moc"
