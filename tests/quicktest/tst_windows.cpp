// SPDX-License-Identifier: GPL-3.0-or-later
// The two quick-test windows through their widgets: opening and switching, the settings
// fields with their bounds, and the figures of an analysis as the windows show them.
#include "Fixture.h"
#include "base/Numbers.h"
#include "quicktest/Fields.h"
#include "gui/QuickTestWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace quicktest;

namespace {
// Drives the two quick-test windows the way a user would, by typing into fields and clicking
// boxes, and reads back their labels, their fields and the session. The helpers turn widgets into
// one "name:text" string, so a single comparison covers a whole group and a failure names the
// widget. The session held by the main form is the shared state: a window loads its settings from
// it, a committed field writes to it, and an analysis takes its measurement rows from it. Tests
// that need special values therefore fill the session before they ask the form for a window or run
// an analysis.
QString LabelTexts(QWidget *w, const QString &names) {
  QStringList out;
  for (const QString &name : names.split(QLatin1Char(' '))) {
    const auto *l = w->findChild<QLabel *>(name);
    out << name + QLatin1Char(':') + (l ? l->text() : QStringLiteral("<missing>"));
  }
  return out.join(QLatin1Char(' '));
}
// Keeps what stands before the first colon of each space-separated part: "lblA:ohm lblB:mA/V"
// becomes "lblA lblB". The texts must not contain spaces, because "lblA:- - -" would split into
// three parts and yield two false names.
QString Names(const QString &fieldsWithTexts) {
  QStringList out;
  for (const QString &p : fieldsWithTexts.split(QLatin1Char(' '))) out << p.section(QLatin1Char(':'), 0, 0);
  return out.join(QLatin1Char(' '));
}
// Looks a window up by object name without creating it. The form's own accessors load a missing
// window, so they cannot be used to prove that one is absent.
QWidget *findTopLevel(const char *name) {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String(name)) return w;
  return nullptr;
}
// Every kind other than "triode" gives the pentode window, so a misspelt kind in a data row shows
// up as wrong fields and not as a null pointer.
QuickTestWindow *Window(Form1 &f, const QString &kind) {
  if (kind == QLatin1String("triode")) return f.frmQTtriode();
  return f.frmQTpentode();
}
// The order matters as well as the names: the expected strings in the tests list the figures in
// this same order, and the comparison is on the whole string.
const char *kTriodeResults = "lblIa1 lblVa1 lblIa2 lblVa2 lblIa1Proc lblIa2Proc lblVa1Ia1 lblIa1Vg "
                             "lblMu1 lblVa2Ia2 lblIa2Vg lblMu2";
const char *kPentodeResults = "lblIa lblIs lblVa lblVs lblIaProc lblVaIa lblIaVs lblIaVg lblIsVa "
                              "lblVsIs lblIsVg lblMu";
} // namespace

// Each test builds its own AppFixture, so settings, loaded windows and recorded message boxes
// start afresh for every data row.
class TestWindows : public QObject {
  Q_OBJECT
private slots:
  // Qt Test pairs a slot with its "_data" twin by name: the twin fills the table, then the test
  // runs once per row.
  void quickTestButtonOpensTheNamedWindow_data();
  void quickTestButtonOpensTheNamedWindow();
  void freshWindows_data();
  void freshWindows();
  void workedExamplesShown();
  void checkFields_data();
  void checkFields();
  void truncatedValueCommittedAgain();
  void textThatIsNotANumber();
  void switchingBetweenTheWindows();
  void setupReaderRefreshesLoadedWindowsOnly();
  void closingUnloads();
};

void TestWindows::quickTestButtonOpensTheNamedWindow_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("shown");
  QTest::newRow("1 triode") << 1 << "frmQTtriode";
  QTest::newRow("2 pentode") << 2 << "frmQTpentode";
  // Types outside 1 and 2 must leave both windows hidden; the empty string is what joining no
  // names gives.
  QTest::newRow("0 nothing") << 0 << "";
  QTest::newRow("3 nothing") << 3 << "";
}

void TestWindows::quickTestButtonOpensTheNamedWindow() {
  QFETCH(int, type);
  QFETCH(QString, shown);
  AppFixture app;
  Form1 &f = *app.form;
  f.session().intQTtype = int16_t(type);
  f.cmdQT->click();
  // Collects all visible quick-test windows rather than looking for the expected one, so a second
  // window opened by mistake fails the comparison too.
  QStringList visible;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName().startsWith(QLatin1String("frmQT"))) visible << w->objectName();
  QCOMPARE(visible.join(QLatin1Char(' ')), shown);
}

void TestWindows::freshWindows_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QString>("fields");
  QTest::addColumn<QString>("results");
  QTest::addColumn<QString>("units");
  QTest::newRow("triode") << "triode" << "Quick Test triode" << QSize(799, 571)
      << "txtVa1:250 txtVa1Proc:10 txtVa1Step:25 txtVa2:250 txtVa2Proc:10 txtVa2Step:25 txtVg:-10 "
         "txtVgProc:10 txtVgStep:1 txtIa1Nom:1 txtIa2Nom:1"
      << kTriodeResults << "lblVa1Ia1ohm:ohm lblIa1VgmA:mA/V lblVa2Ia2ohm:ohm lblIa2VgmA:mA/V";
  QTest::newRow("pentode") << "pentode" << "Quick Test pentode" << QSize(797, 566)
      << "txtVa:250 txtVaProc:10 txtVaStep:25 txtVs:250 txtVsProc:10 txtVsStep:25 txtVg:-10 "
         "txtVgProc:10 txtVgStep:1 txtIaNom:1"
      << kPentodeResults
      << "lblVaIaohm:ohm lblIaVsmA:mA/V lblIaVgmA:mA/V lblIsVamA:mA/V lblVsIsohm:ohm lblIsVgmA:mA/V";
}

void TestWindows::freshWindows() {
  QFETCH(QString, kind);
  QFETCH(QString, title);
  QFETCH(QSize, size);
  QFETCH(QString, fields);
  QFETCH(QString, results);
  QFETCH(QString, units);
  AppFixture app;
  QuickTestWindow *w = Window(*app.form, kind);
  QCOMPARE(w->windowTitle(), title);
  QCOMPARE(w->size(), size);
  QCOMPARE(FieldTexts(w, fields), fields);
  // Builds the expected "name:- - -" for each result label. The blank after the last entry has to
  // go, since LabelTexts joins its parts without a trailing one.
  QString dashes;
  for (const QString &n : results.split(QLatin1Char(' '))) dashes += n + QStringLiteral(":- - - ");
  QCOMPARE(LabelTexts(w, results), dashes.trimmed());
  QCOMPARE(LabelTexts(w, Names(units)), units);
  QCOMPARE(w->cmdTest->text(), QStringLiteral("Test"));
  QCOMPARE(w->chkTriode->isChecked(), kind == "triode");
  QCOMPARE(w->chkPentode->isChecked(), kind == "pentode");
  QStringList frames;
  for (auto *g : w->findChildren<QGroupBox *>()) frames << g->title();
  // Sorted because findChildren returns the boxes in the order of the object tree, which is not
  // what is being tested.
  frames.sort();
  QCOMPARE(frames, (QStringList{"Currents", "Derivatives", "Mode", "Settings", "Tube"}));
  // The modes start off: the plain test at the settings' grid voltage.
  QVERIFY(!w->chkAtCurrent->isChecked() && !w->chkLife->isChecked());
  QCOMPARE(w->txtLifeHeater->text(), QStringLiteral("90"));
  QCOMPARE(w->lblVgFound->text(), QStringLiteral("- - -"));
  QVERIFY(app.ui.boxes.size() <= 1); // the new calibration file's notice only
}

void TestWindows::workedExamplesShown() {
  AppFixture app;
  Form1 &f = *app.form;
  auto &m = f.session().dblMeasMatrix;
  // triode: the same section in both halves, nominal 8 mA
  const double va[5] = {225, 250, 250, 250, 275}, ia[5] = {8, 8.5, 10, 11.5, 12},
               vg[5] = {-10, -11, -10, -9, -10};
  // The columns used here are Ia at 1, Is or the second section's current at 2, the heater voltage
  // at 3, Vg at 4, Vs or the second anode at 5 and Va at 6.
  for (size_t r = 0; r < 5; ++r) m[r] = {1, ia[r], ia[r], 6.3, vg[r], va[r], va[r]};
  f.session().dblQTTIa1Nom = f.session().dblQTTIa2Nom = 8;
  FrmQTtriode *t = f.frmQTtriode();
  // Analyses the rows filled in above directly, with no measurement run.
  t->AnalyzeQTTMatrix();
  // 10 mA against a nominal 8 mA is 125 %. Anode 225 to 275 V moves the current from 8 to 12 mA,
  // so 50 V / 4 mA = 12.5 kohm; grid -11 to -9 V moves it from 8.5 to 11.5 mA, so 3 mA / 2 V = 1.5
  // mA/V. Their product is 18.75, shown as 18.
  QCOMPARE(LabelTexts(t, kTriodeResults),
           QStringLiteral("lblIa1:10 lblVa1:250 lblIa2:10 lblVa2:250 lblIa1Proc:125 lblIa2Proc:125 "
                          "lblVa1Ia1:12.5 lblIa1Vg:1.5 lblMu1:18 lblVa2Ia2:12.5 lblIa2Vg:1.5 lblMu2:18"));
  QCOMPARE(LabelTexts(t, "lblVa1Ia1ohm lblIa1VgmA lblVa2Ia2ohm lblIa2VgmA"),
           QStringLiteral("lblVa1Ia1ohm:kohm lblIa1VgmA:mA/V lblVa2Ia2ohm:kohm lblIa2VgmA:mA/V"));
  // The bar shows the percentage times 0.66666, so 125 % gives 83.3325 and 150 % comes out just
  // under the maximum of 100. The plain value is the whole number 83.
  QCOMPARE(float(t->ProgressBar1->exactValue()), 83.3325f);
  QCOMPARE(float(t->ProgressBar2->exactValue()), 83.3325f);
  QCOMPARE(t->ProgressBar1->value(), 83);
  QCOMPARE(t->ProgressBar1->maximum(), 100);

  // pentode, nominal 10 mA: rows as (Ia, Is, Va, Vs, Vg)
  const double rows[7][5] = {{8.75, 1.75, 250, 250, -11}, {10, 2, 250, 250, -10},
                             {11.25, 2.25, 250, 250, -9}, {9.75, 2, 225, 250, -10},
                             {10.25, 2, 275, 250, -10},   {9, 1.5, 250, 225, -10},
                             {11, 2.5, 250, 275, -10}};
  // The rows list Va before Vs but the matrix wants Vs before Va, hence index 3 ahead of index 2.
  for (size_t r = 0; r < 7; ++r) m[r] = {1, rows[r][0], rows[r][1], 6.3, rows[r][4], rows[r][3], rows[r][2]};
  f.session().dblQTPIaNom = 10;
  FrmQTpentode *p = f.frmQTpentode();
  p->AnalyzeQTPMatrix();
  // Row 1 is the centre, and the pairs 0/2, 3/4 and 5/6 vary Vg, Va and Vs. Va: 50 V / 0.5 mA =
  // 100 kohm. Vs: 2 mA / 50 V = 40 uA/V, and for the screen current 50 V / 1 mA = 50 kohm. Vg: 2.5
  // mA / 2 V = 1.25 mA/V, and 0.5 mA / 2 V = 250 uA/V for the screen. Mu is 100 x 1.25 = 125.
  QCOMPARE(LabelTexts(p, kPentodeResults),
           QStringLiteral("lblIa:10 lblIs:2 lblVa:250 lblVs:250 lblIaProc:100 lblVaIa:100 lblIaVs:40 "
                          "lblIaVg:1.25 lblIsVa:0 lblVsIs:50 lblIsVg:250 lblMu:125"));
  QCOMPARE(LabelTexts(p, "lblVaIaohm lblIaVsmA lblIaVgmA lblIsVamA lblVsIsohm lblIsVgmA"),
           QStringLiteral("lblVaIaohm:kohm lblIaVsmA:uA/V lblIaVgmA:mA/V lblIsVamA:uA/V "
                          "lblVsIsohm:kohm lblIsVgmA:uA/V"));
  QCOMPARE(float(p->ProgressBar1->exactValue()), 66.666f);

  // An out-of-range figure leaves its unit as the last analysis set it.
  m[4][1] = 9.78;
  p->AnalyzeQTPMatrix();
  QCOMPARE(LabelTexts(p, "lblVaIa lblVaIaohm lblMu"),
           QStringLiteral("lblVaIa:> 1M lblVaIaohm:kohm lblMu:N.A."));
}

// Each commit is "field=text", in order; the last one is the commit under test.
void TestWindows::checkFields_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("commits");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<bool>("warned");
  // Centre plus step may not pass 300 V. 10 % of 290 V would reach 319 V, so the step is cut to 10
  // V and the percentage becomes 10 / 290 = 3.448, shown truncated.
  QTest::newRow("anode 290 V at 10 %") << "triode" << "txtVa1=290"
                                       << "txtVa1:290 txtVa1Proc:3.44 txtVa1Step:10" << true;
  // The grid's lower bound is -50 V: 20 % of 45 V is 9 V and would reach -54 V, so 5 V remain,
  // which is 11.11 %.
  QTest::newRow("grid -45 V at 20 %") << "triode" << "txtVgProc=20;txtVg=-45"
                                      << "txtVg:-45 txtVgProc:11.11 txtVgStep:5" << true;
  QTest::newRow("step 500 V") << "triode" << "txtVa2Step=500"
                              << "txtVa2:250 txtVa2Proc:20 txtVa2Step:50" << true;
  QTest::newRow("centre 400 V") << "pentode" << "txtVa=400"
                                << "txtVa:300 txtVaProc:0 txtVaStep:0" << true;
  // The lower bound for anode and screen is 2 V, so from a centre of 100 V the step can be 98 V at
  // most.
  QTest::newRow("100 % at 100 V") << "pentode" << "txtVs=100;txtVsProc=100"
                                  << "txtVs:100 txtVsProc:98 txtVsStep:98" << true;
  // Any percentage of 0 V is a step of 0, which is within bounds, so the 10 % stays and no warning
  // appears.
  QTest::newRow("grid centre 0 V") << "triode" << "txtVg=0" << "txtVg:0 txtVgProc:10 txtVgStep:0" << false;
  // A step upwards from 0 V would make the grid positive, so it is cut to 0; the percentage keeps
  // its old value because a step cannot be expressed as a share of 0 V.
  QTest::newRow("grid step at centre 0 V") << "pentode" << "txtVg=0;txtVgStep=3"
                                           << "txtVg:0 txtVgProc:10 txtVgStep:0" << true;
  QTest::newRow("grid step within bounds") << "pentode" << "txtVgStep=2.5"
                                           << "txtVg:-10 txtVgProc:25 txtVgStep:2.5" << false;
  QTest::newRow("centre below 2 V") << "triode" << "txtVa1=1" << "txtVa1:2 txtVa1Proc:0 txtVa1Step:0" << true;
  QTest::newRow("grid below -50 V") << "triode" << "txtVg=-60" << "txtVg:-50 txtVgProc:0 txtVgStep:0" << true;
  QTest::newRow("grid above 0 V") << "pentode" << "txtVg=5" << "txtVg:0 txtVgProc:10 txtVgStep:0" << true;
  QTest::newRow("negative percent") << "triode" << "txtVa1Proc=-5" << "txtVa1:250 txtVa1Proc:0 txtVa1Step:0" << true;
  QTest::newRow("negative step") << "pentode" << "txtVsStep=-5" << "txtVs:250 txtVsProc:0 txtVsStep:0" << true;
  QTest::newRow("screen 295 V") << "pentode" << "txtVs=295" << "txtVs:295 txtVsProc:1.69 txtVsStep:5" << true;
  QTest::newRow("nominal below 0.01") << "triode" << "txtIa1Nom=0" << "txtIa1Nom:0.01 txtIa2Nom:1" << true;
  QTest::newRow("nominal above 300") << "triode" << "txtIa2Nom=301" << "txtIa1Nom:1 txtIa2Nom:300" << true;
  // Truncating for display is not an adjustment: 12.345 shows as 12.34 without a warning.
  QTest::newRow("nominal within bounds") << "pentode" << "txtIaNom=12.345" << "txtIaNom:12.34" << false;
}

void TestWindows::checkFields() {
  QFETCH(QString, kind);
  QFETCH(QString, commits);
  QFETCH(QString, shown);
  QFETCH(bool, warned);
  AppFixture app;
  QuickTestWindow *w = Window(*app.form, kind);
  for (const QString &c : commits.split(QLatin1Char(';'))) {
    // Cleared before every commit, so the boxes checked at the end belong to the last one alone.
    app.ui.clear();
    TypeAndEnter(w->findChild<QLineEdit *>(c.section(QLatin1Char('='), 0, 0)), c.section(QLatin1Char('='), 1));
  }
  QCOMPARE(FieldTexts(w, shown), shown);
  QCOMPARE(app.ui.warnings(), warned ? QStringList{kAdjustedMessage} : QStringList{});
}

// The fields show truncated values: leaving a field after Enter commits what it shows.
void TestWindows::truncatedValueCommittedAgain() {
  AppFixture app;
  Form1 &f = *app.form;
  FrmQTtriode *t = f.frmQTtriode();
  TypeAndEnter(t->txtVa1, QStringLiteral("290"));
  // The session holds the exact 10 / 290 x 100 = 3.448..., while the field shows 3.44.
  QVERIFY(std::abs(f.session().dblQTTVa1Proc - 1000.0 / 290) < 1e-9);
  app.ui.clear();
  LeaveField(t->txtVa1Proc);
  QCOMPARE(f.session().dblQTTVa1Proc, 3.44);
  // The "x" texts are placeholders: the names alone select the fields. The step is now 3.44 % of
  // 290 V = 9.976 V, shown as 9.97, and since 299.976 V stays under the bound no warning follows.
  QCOMPARE(FieldTexts(t, "txtVa1:x txtVa1Proc:x txtVa1Step:x"),
           QStringLiteral("txtVa1:290 txtVa1Proc:3.44 txtVa1Step:9.97"));
  QCOMPARE(t->dblVa1Step, 290 / 100.0 * 3.44);
  QVERIFY(app.ui.boxes.empty());
}

void TestWindows::textThatIsNotANumber() {
  AppFixture app;
  Form1 &f = *app.form;
  FrmQTpentode *p = f.frmQTpentode();
  app.ui.clear();
  TypeAndEnter(p->txtVaProc, QStringLiteral("ten"));
  QCOMPARE(app.ui.warnings(), QStringList{NotANumberMessage(QStringLiteral("ten"))});
  // Refused text is replaced by the last good value, and the session keeps it as well.
  QCOMPARE(p->txtVaProc->text(), QStringLiteral("10"));
  QCOMPARE(f.session().dblQTPVaProc, 10.0);
  app.ui.clear();
  TypeAndEnter(p->txtIaNom, QString());
  QCOMPARE(app.ui.warnings().size(), 1);
  QCOMPARE(p->txtIaNom->text(), QStringLiteral("1"));
}

void TestWindows::switchingBetweenTheWindows() {
  AppFixture app;
  Form1 &f = *app.form;
  f.cmdQT->click();
  // The accessor returns the window that the button has just opened, because a fresh session
  // starts with the triode type.
  FrmQTtriode *t = f.frmQTtriode();
  TypeAndEnter(t->txtVa1, QStringLiteral("200"));
  QVERIFY(t->isVisible());

  t->chkPentode->click();
  FrmQTpentode *p = f.frmQTpentode();
  QVERIFY(!t->isVisible());
  QVERIFY(p->isVisible());
  // The box in the window left behind is unticked again, so that it is ready to switch the next
  // time that window is shown.
  QVERIFY(!t->chkPentode->isChecked());
  QVERIFY(p->chkPentode->isChecked() && !p->chkTriode->isChecked());
  QCOMPARE(f.session().intQTtype, int16_t(2));

  // The window's own box has no action: its tick follows the clicks, nothing else changes.
  p->chkPentode->click();
  QVERIFY(p->isVisible() && !t->isVisible());
  QVERIFY(!p->chkPentode->isChecked());
  QCOMPARE(f.session().intQTtype, int16_t(2));
  p->chkPentode->click();
  QVERIFY(p->isVisible() && p->chkPentode->isChecked());

  TypeAndEnter(p->txtVs, QStringLiteral("180"));
  p->chkTriode->click();
  QVERIFY(t->isVisible() && !p->isVisible());
  QVERIFY(!p->chkTriode->isChecked());
  QCOMPARE(f.session().intQTtype, int16_t(1));
  QCOMPARE(f.frmQTtriode(), t); // hidden, not unloaded
  QCOMPARE(t->txtVa1->text(), QStringLiteral("200"));
  QCOMPARE(p->txtVs->text(), QStringLiteral("180"));

  // A tick set by the program switches as a click does.
  t->chkPentode->setChecked(true);
  QVERIFY(p->isVisible() && !t->isVisible());
  QCOMPARE(f.session().intQTtype, int16_t(2));
  f.cmdQT->click();
  QVERIFY(p->isVisible() && !t->isVisible());
}

void TestWindows::setupReaderRefreshesLoadedWindowsOnly() {
  AppFixture app;
  Form1 &f = *app.form;
  f.session().dblQTTVa1 = 100;
  // With no window loaded the refresh must not load one as a side effect.
  f.UpdateQTWindows();
  QVERIFY(!findTopLevel("frmQTtriode"));
  FrmQTtriode *t = f.frmQTtriode();
  QCOMPARE(t->txtVa1->text(), QStringLiteral("100"));
  f.session().dblQTTVa1 = 120.456;
  f.session().dblQTTVgProc = 33.333;
  f.session().dblQTTIa2Nom = 2.5;
  f.UpdateQTWindows();
  // The steps come from the unrounded settings and are truncated afterwards: 10 % of 120.456 is
  // 12.0456, shown as 12.04, and 33.333 % of 10 V is shown as 3.33.
  QCOMPARE(FieldTexts(t, "txtVa1:x txtVa1Step:x txtVgProc:x txtVgStep:x txtIa2Nom:x"),
           QStringLiteral("txtVa1:120.45 txtVa1Step:12.04 txtVgProc:33.33 txtVgStep:3.33 txtIa2Nom:2.5"));
  QVERIFY(!findTopLevel("frmQTpentode"));
}

void TestWindows::closingUnloads() {
  AppFixture app;
  Form1 &f = *app.form;
  f.session().intQTtype = 2;
  f.cmdQT->click();
  // QPointer turns null when its object is destroyed, which makes the deletion observable; a plain
  // pointer would dangle.
  QPointer<FrmQTpentode> p = f.frmQTpentode();
  f.session().dblMeasMatrix[1][1] = 5;
  p->AnalyzeQTPMatrix();
  QCOMPARE(p->lblIa->text(), QStringLiteral("5"));
  p->close();
  QTest::qWait(0);
  // No main event loop runs inside a test, so a pending deferred delete is delivered explicitly
  // before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(p.isNull());
  f.cmdQT->click();
  // The accessor now returns a new window, whose labels hold dashes and not the 5 of the closed
  // one.
  QCOMPARE(f.frmQTpentode()->lblIa->text(), QStringLiteral("- - -"));
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
