// SPDX-License-Identifier: GPL-3.0-or-later
// The plot range checks: message, corrected values, and only the first failure per commit.
#include "Fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

// Commits typed texts through the real form and compares the warnings and field texts that follow.
// The data method supplies each case as strings; checks() splits them, fills the fields, presses
// Return once and reads the result back. Every row builds its own AppFixture, so no row depends on
// an earlier one. The last test commits twice on one form, because it needs a good degree to fall
// back on.
class TestPlotSettings : public QObject {
  Q_OBJECT
private slots:
  void checks_data();
  void checks();
  void degreeTextKeepsTheLastGoodDegree();
};

void TestPlotSettings::checks_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("typed"); // field=value pairs, set before one commit
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown"); // field:text pairs after the commit
  // Manual scales keep typed values long enough for the checks to see them.
  QTest::newRow("x min = x max") << 2 << "txtXmin=100 txtXmax=100" << "X-min has to less than X-max"
                                 << "txtXmin:0 txtXmax:200";
  // The expected text is 200, not the limit: 450 is replaced, not clamped to 400.
  QTest::newRow("x max > limit") << 2 << "txtXmax=450" << "X-max has to be less than 400" << "txtXmax:200";
  QTest::newRow("x min < limit") << 0 << "txtXmin=-70" << "X-min has to be larger than -60" << "txtXmin:-10";
  // The bound itself is allowed: 1000 stays without a warning, and 1001 in the next row is
  // refused.
  QTest::newRow("y1 max 1000 passes") << 2 << "txtY1max=1000" << "" << "txtY1max:1000";
  QTest::newRow("y1 max 1001") << 2 << "txtY1max=1001" << "Y1-max has to be less than 1000" << "txtY1max:200";
  // Equal ends fail too, and both fields are replaced, not only the one typed last.
  QTest::newRow("y1 min >= max") << 2 << "txtY1min=50 txtY1max=50" << "Y1-min has to less than Y1-max"
                                 << "txtY1min:0 txtY1max:200";
  QTest::newRow("y1 min < 0") << 2 << "txtY1min=-1" << "Y1-min has to be larger than 0" << "txtY1min:0";
  QTest::newRow("y2 max") << 2 << "txtY2max=2000" << "Y2-max has to be less than 1000" << "txtY2max:200";
  QTest::newRow("y2 min >= max") << 2 << "txtY2min=9 txtY2max=8" << "Y2-min has to less than Y2-max"
                                 << "txtY2min:0 txtY2max:200";
  QTest::newRow("y2 min < 0") << 2 << "txtY2min=-5" << "Y2-min has to be larger than 0" << "txtY2min:0";
  // Tick counts go to the nearer bound: 0 gives 1, and 11 in the next row gives 10.
  QTest::newRow("x ticks 0") << 2 << "txtXmajor=0" << "Major ticks has to be >=1" << "txtXmajor:1";
  QTest::newRow("x ticks 11") << 2 << "txtXmajor=11" << "Minor ticks has to be =< 10" << "txtXmajor:10";
  // 12 is out of range as well but stays in its field, since the commit stops at the X failure.
  QTest::newRow("x and y1 ticks: x only") << 2 << "txtXmajor=0 txtY1major=12" << "Major ticks has to be >=1"
                                          << "txtXmajor:1 txtY1major:12";
  QTest::newRow("ticks beyond 16 bit") << 2 << "txtY2major=100000" << "Minor ticks has to be =< 10" << "txtY2major:10";
  QTest::newRow("degree 25 passes") << 2 << "txtDegree=25" << "" << "txtDegree:25";
  QTest::newRow("degree 26") << 2 << "txtDegree=26" << "Degree has to be =< 25" << "txtDegree:10";
  // Cut to a signed 16-bit number, 40000 would read as -25536 and look like a negative degree, so
  // the check has to see the full value.
  QTest::newRow("degree beyond 16 bit") << 2 << "txtDegree=40000" << "Degree has to be =< 25" << "txtDegree:10";
  QTest::newRow("degree -1") << 2 << "txtDegree=-1"
                             << "-1 is an invalid property value! Use 0<= Degree <= 25" << "txtDegree:0";
  // No row types a 3: it is the degree in force before the commit.
  QTest::newRow("degree not a number") << 2 << "txtDegree=abc"
                                       << "\"abc\" is not a number; the previous value is kept" << "txtDegree:3";
  QTest::newRow("x and y1 wrong: x only") << 2 << "txtXmin=300 txtXmax=100 txtY1min=9 txtY1max=1"
                                          << "X-min has to less than X-max" << "txtXmin:0 txtXmax:200 txtY1min:9 txtY1max:1";
}

void TestPlotSettings::checks() {
  QFETCH(int, type);
  QFETCH(QString, typed);
  QFETCH(QString, message);
  QFETCH(QString, shown);
  AppFixture f;
  Form1 &w = *f.form;
  w.cboMeasType->setCurrentIndex(type);
  w.cboXScale->setCurrentIndex(1);
  w.cboY1Scale->setCurrentIndex(1);
  w.cboY2Scale->setCurrentIndex(1);
  w.cboY2Var->setCurrentIndex(2);
  f.ui.clear();
  QLineEdit *last = nullptr;
  for (const QString &pair : typed.split(' ')) {
    const QStringList p = pair.split('=');
    last = w.findChild<QLineEdit *>(p[0]);
    last->setText(p[1]);
  }
  // setText() does not count as finished editing, so all the values wait for this one Return and
  // are checked together.
  QTest::keyClick(last, Qt::Key_Return);
  QCOMPARE(f.ui.warnings(), message.isEmpty() ? QStringList{} : QStringList{message});
  QCOMPARE(FieldTexts(&w, shown), shown);
}

// Committing 5 first tells the last good degree apart from the starting one: after the refused
// text the field has to show 5 again.
void TestPlotSettings::degreeTextKeepsTheLastGoodDegree() {
  AppFixture f;
  Form1 &w = *f.form;
  f.ui.clear();
  TypeAndEnter(w.txtDegree, QStringLiteral("5"));
  TypeAndEnter(w.txtDegree, QStringLiteral("five"));
  QCOMPARE(f.ui.warnings(), QStringList{QStringLiteral("\"five\" is not a number; the previous value is kept")});
  QCOMPARE(w.txtDegree->text(), QStringLiteral("5"));
  // Typed and not committed: a redraw fits with the last good degree, or clamps into 0..25.
  QCOMPARE(FitDegree(w.session().plot, QStringLiteral("x")), 5);
  QCOMPARE(FitDegree(w.session().plot, QStringLiteral("30")), 25);
  QCOMPARE(FitDegree(w.session().plot, QStringLiteral("-3")), 0);
}

QTEST_MAIN(TestPlotSettings)
#include "tst_plotsettings.moc"
