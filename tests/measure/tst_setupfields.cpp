// SPDX-License-Identifier: GPL-3.0-or-later
// Committing the set-up fields: the checks with their messages and corrections, the
// stepping list, bad text and values beyond 16 bits.
#include "Fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

class TestSetupFields : public QObject {
  Q_OBJECT
private slots:
  void checks_data();
  void checks();
  void wholeNumberFields();
  void onlyFirstFailureReported();
  void const2SkippedWhileHidden();
  void stepping_data();
  void stepping();
  void notANumberKeepsValue();
  void typeChangeRestoresDefaults();
};

QLineEdit *fieldByName(Form1 &w, const QString &name) { return w.findChild<QLineEdit *>(name); }

void TestSetupFields::checks_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");   // field:text pairs after the commit
  // 1: stop equal to start -> full range
  QTest::newRow("start=stop") << 0 << "txtMeasStart" << "0" << "Var1 Start has to less than Stop value"
                              << "txtMeasStart:-50 txtMeasStop:0";
  QTest::newRow("stop>max") << 2 << "txtMeasStop" << "350" << "Var1 Stop value has to be less than 300"
                            << "txtMeasStop:300";
  QTest::newRow("start<min") << 0 << "txtMeasStart" << "-60" << "Var1 Start value has to be larger than -50"
                             << "txtMeasStart:-50";
  QTest::newRow("nintv 0") << 2 << "txtMeasNintv" << "0" << "The number of steps in Var1 has to be larger than one"
                           << "txtMeasNintv:30";
  QTest::newRow("nintv 101") << 0 << "txtMeasNintv" << "101" << "The number of intervals in Var1 has to be smaller than 100"
                             << "txtMeasNintv:10";
  QTest::newRow("nintv 100 passes") << 0 << "txtMeasNintv" << "100" << "" << "txtMeasNintv:100";
  QTest::newRow("nintv beyond 16 bit") << 0 << "txtMeasNintv" << "70000"
                                       << "The number of intervals in Var1 has to be smaller than 100" << "txtMeasNintv:10";
  QTest::newRow("nintv below 16 bit") << 0 << "txtMeasNintv" << "-70000"
                                      << "The number of steps in Var1 has to be larger than one" << "txtMeasNintv:10";
  QTest::newRow("const1<min") << 0 << "txtConst1" << "1" << "Const1 has to be larger than 2" << "txtConst1:2";
  QTest::newRow("const1>max") << 2 << "txtConst1" << "301" << "Const1 has to be less than 300" << "txtConst1:300";
  QTest::newRow("delay -1") << 0 << "txtDelay" << "-1" << "Dealy has to be larger than 0" << "txtDelay:0";
  QTest::newRow("delay 301") << 0 << "txtDelay" << "301" << "Delay has to be less than 300" << "txtDelay:300";
  QTest::newRow("delay beyond 16 bit") << 0 << "txtDelay" << "99999" << "Delay has to be less than 300" << "txtDelay:300";
  QTest::newRow("const2<min") << 0 << "txtConst2" << "-1" << "Const2 has to be larger than 0" << "txtConst2:0";
  QTest::newRow("const2>heater max") << 0 << "txtConst2" << "20" << "Const2 has to be less than 19.5" << "txtConst2:19.5";
  QTest::newRow("const2 at limit") << 0 << "txtConst2" << "19.5" << "" << "txtConst2:19.5";
}

void TestSetupFields::checks() {
  QFETCH(int, type);
  QFETCH(QString, field);
  QFETCH(QString, typed);
  QFETCH(QString, message);
  QFETCH(QString, shown);
  AppFixture f;
  f.form->cboMeasType->setCurrentIndex(type);
  f.ui.clear();
  TypeAndEnter(fieldByName(*f.form, field), typed);
  QCOMPARE(f.ui.warnings(), message.isEmpty() ? QStringList{} : QStringList{message});
  QCOMPARE(FieldTexts(f.form.get(), shown), shown);
}

// Whole-number fields round halves to the even neighbour; a commit that passes leaves the
// typed text in the field.
void TestSetupFields::wholeNumberFields() {
  struct Case {
    const char *field, *typed;
    double delay;
    int nintv;
  };
  const Case cases[] = {{"txtDelay", "2.5", 2, 10},
                        {"txtDelay", "3.5", 4, 10},
                        {"txtMeasNintv", "10.5", 0, 10},
                        {"txtMeasNintv", "11.5", 0, 12}};
  for (const Case &c : cases) {
    AppFixture f;
    Form1 &w = *f.form;
    QLineEdit *field = fieldByName(w, QString::fromLatin1(c.field));
    TypeAndEnter(field, QString::fromLatin1(c.typed));
    QVERIFY2(f.ui.warnings().isEmpty(), c.typed);
    QCOMPARE(field->text(), QString::fromLatin1(c.typed));
    QCOMPARE(w.session().setup.dblDelay, c.delay);
    QCOMPARE(int(w.session().setup.intVar1Nintv), c.nintv);
  }
}

void TestSetupFields::onlyFirstFailureReported() {
  AppFixture f;
  Form1 &w = *f.form;
  w.txtConst1->setText(QStringLiteral("1"));
  w.txtDelay->setText(QStringLiteral("400"));
  f.ui.clear();
  TypeAndEnter(w.txtConst1, QStringLiteral("1"));
  QCOMPARE(f.ui.warnings(), QStringList{QStringLiteral("Const1 has to be larger than 2")});
  QCOMPARE(w.session().setup.dblDelay, 400.0); // reported at the next commit
  f.ui.clear();
  TypeAndEnter(w.txtMeasStop, QStringLiteral("0"));
  QCOMPARE(f.ui.warnings(), QStringList{QStringLiteral("Delay has to be less than 300")});
  // the heater voltage is checked whether or not the external option is on
  f.ui.clear();
  w.txtVheat->setText(QStringLiteral("0.5"));
  TypeAndEnter(w.txtMeasStop, QStringLiteral("0"));
  QCOMPARE(f.ui.warnings(), QStringList{QStringLiteral("Heater voltage has to be at least 1V ")});
  QCOMPARE(w.session().dblVheat, 19.5);
  f.ui.clear();
  w.txtVheat->setText(QStringLiteral("41"));
  TypeAndEnter(w.txtMeasStop, QStringLiteral("0"));
  QCOMPARE(f.ui.warnings(), QStringList{QStringLiteral("Heater voltage must be less than 40V")});
}

void TestSetupFields::const2SkippedWhileHidden() {
  AppFixture f;
  Form1 &w = *f.form;
  for (int type : {1, 4}) {
    w.cboMeasType->setCurrentIndex(type);
    QVERIFY(w.txtConst2->isHidden());
    QVERIFY(w.lblNameConst2->isHidden());
    f.ui.clear();
    w.txtConst2->setText(QStringLiteral("999"));
    TypeAndEnter(w.txtMeasStop, w.txtMeasStop->text());
    QVERIFY(f.ui.warnings().isEmpty());
  }
  w.cboMeasType->setCurrentIndex(5);
  QVERIFY(!w.txtConst2->isHidden());
}

void TestSetupFields::stepping_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("messages");
  QTest::addColumn<QString>("shown");
  const QString nonNum = QStringLiteral("Stepping var contains non-numeric values");
  QTest::newRow("one bad token") << 0 << "50 100 abc 150" << QStringList{nonNum} << "50 100 150";
  QTest::newRow("double blank") << 0 << "50  100" << QStringList{nonNum} << "50 100";
  QTest::newRow("too large, default") << 0 << "1000"
      << QStringList{QStringLiteral("Stepping var has to be smaller than 300")} << "200";
  QTest::newRow("too small") << 2 << "-60 -1.5"
      << QStringList{QStringLiteral("Stepping var has to be larger than -50")} << "-1.5";
  QTest::newRow("empty, default") << 2 << "" << QStringList{} << "-1";
  QTest::newRow("order and duplicates kept") << 0 << "300 100 100" << QStringList{} << "300 100 100";
  QTest::newRow("each rejection its own box") << 0 << "x 400 y"
      << QStringList{nonNum, QStringLiteral("Stepping var has to be smaller than 300"), nonNum} << "200";
  QString many, kept;
  for (int i = 1; i <= 23; ++i) {
    many += (i > 1 ? " " : "") + QString::number(i * 10);
    if (i <= 21) kept += (i > 1 ? " " : "") + QString::number(i * 10);
  }
  QTest::newRow("at most 21")
      << 0 << many
      << QStringList{QStringLiteral("At most 21 stepping values can be measured; the rest are ignored")}
      << kept;
}

void TestSetupFields::stepping() {
  QFETCH(int, type);
  QFETCH(QString, typed);
  QFETCH(QStringList, messages);
  QFETCH(QString, shown);
  AppFixture f;
  f.form->cboMeasType->setCurrentIndex(type);
  f.ui.clear();
  TypeAndEnter(f.form->txtVar2, typed);
  QCOMPARE(f.ui.warnings(), messages);
  QCOMPARE(f.form->txtVar2->text(), shown);
  QCOMPARE(int(f.form->session().setup.intVar2Count), shown.split(' ').size());
}

void TestSetupFields::notANumberKeepsValue() {
  AppFixture f;
  Form1 &w = *f.form;
  for (QLineEdit *e : {w.txtMeasStart, w.txtMeasNintv, w.txtXmax, w.txtY1major}) {
    const QString before = e->text();
    for (const QString &bad : {QStringLiteral("abc"), QString()}) {
      f.ui.clear();
      TypeAndEnter(e, bad);
      QCOMPARE(f.ui.warnings().size(), 1);
      QVERIFY(f.ui.warnings().front().contains(QStringLiteral("not a number")));
      QCOMPARE(e->text(), before);
    }
  }
  QCOMPARE(w.session().setup.dblVar1Start, -10.0);
  QCOMPARE(w.session().setup.intVar1Nintv, int16_t(10));
}

void TestSetupFields::typeChangeRestoresDefaults() {
  AppFixture f;
  Form1 &w = *f.form;
  TypeAndEnter(w.txtVar2, QStringLiteral("100 150"));
  w.chkMeasLog->setChecked(true);
  w.cboMeasType->setCurrentIndex(2);
  QCOMPARE(w.txtVar2->text(), QStringLiteral("-1"));
  QVERIFY(!w.chkMeasLog->isChecked());
  QCOMPARE(w.txtDelay->text(), QStringLiteral("0"));
  QCOMPARE(w.session().setup.intSweepCol, int16_t(6));
  QCOMPARE(w.session().setup.strXAxisTitle, QStringLiteral("Anode Voltage (V)"));
  w.cboMeasType->setCurrentIndex(8);
  QCOMPARE(w.txtDelay->text(), QStringLiteral("1"));
  QCOMPARE(w.txtXmax->text(), QStringLiteral("6.3")); // X in "  Track": the sweep's stop
  w.cboMeasType->setCurrentIndex(6);
  QCOMPARE(w.txtMeasStart->text() + ".." + w.txtMeasStop->text(), QStringLiteral("2..50"));
  QCOMPARE(w.session().setup.dblVar1Max, 300.0);
  QCOMPARE(w.txtNameVar1->text(), QStringLiteral(" +Vg"));
}

QTEST_MAIN(TestSetupFields)
#include "tst_setupfields.moc"
