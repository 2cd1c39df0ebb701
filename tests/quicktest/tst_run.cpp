// SPDX-License-Identifier: GPL-3.0-or-later
// A quick test against the in-process instrument on the fake clock: its start condition, the
// points it sends, abort and faults, and the bounds that hold whatever the settings say.
#include "RunRig.h"
#include "link/Ping.h"
#include "quicktest/Analysis.h"
#include "gui/QuickTestWindows.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace quicktest;

namespace {
// Both texts are compared word for word with the warnings raised, so a change of wording has to be
// made here too.
const QString kHeaterMessage = QStringLiteral("Quicktest only possible when heater is on");
const QString kStopped = QStringLiteral(
    "A quick-test point is outside the limits of the quick test or the heater; the test was stopped");

// Count k (0 anode, 1 screen, 2 grid, 3 heater) of a command.
int Field(const QString &cmd, int k) { return cmd.mid(2 + 4 * k, 4).toInt(nullptr, 16); }

velmorsim::Options Pentode() {
  velmorsim::Options o = RigOptions();
  o.tube = velmorsim::Tube::EL84;
  o.wiring = velmorsim::Wiring::Pentode;
  return o;
}
// Keeps the tube that RigOptions sets and changes the wiring alone, so that both sections are
// measured.
velmorsim::Options DoubleTriode() {
  velmorsim::Options o = RigOptions();
  o.wiring = velmorsim::Wiring::Double;
  return o;
}
// A working point where the simulated tubes pass current.
void TriodeAt(Form1 &f, double va, double vg) {
  f.session().dblQTTVa1 = f.session().dblQTTVa2 = va;
  f.session().dblQTTVg = vg;
}
} // namespace

// A click on cmdTest returns after the whole test has ended, so the checks can follow it directly.
// What has to happen in the middle of a test is done from onPump, which is called again and again
// while the test waits. In intMeasStat, 0 is heater off and 4 is heater on and ready, the state a
// finished test goes back to.
class TestQuickTestRun : public QObject {
  Q_OBJECT
private slots:
  void refusedUnlessHeaterIsOn_data();
  void refusedUnlessHeaterIsOn();
  void triodeTest();
  void pentodeTest();
  void zeroPercentSendsTheCentreEverywhere();
  void delayPrecedesEachPoint();
  void abortWhilePentodeRowOneIsInHand();
  void secondClickDuringATest();
  void connectionLostMidTest();
  void pointsBeyondTheBoundsAreNotSent_data();
  void pointsBeyondTheBoundsAreNotSent();
  void windowClosedDuringATest();
};

void TestQuickTestRun::refusedUnlessHeaterIsOn_data() {
  QTest::addColumn<int>("state");
  QTest::newRow("heater off") << 0;
  QTest::newRow("heating") << 1;
  QTest::newRow("switching off") << 3;
  QTest::newRow("measuring") << 5;
}

void TestQuickTestRun::refusedUnlessHeaterIsOn() {
  QFETCH(int, state);
  RunRig r;
  // The state is set directly, without a heater run, so a single byte on the wire could come only
  // from the refused test.
  r.f().session().intMeasStat = int16_t(state);
  FrmQTtriode *t = r.f().frmQTtriode();
  t->cmdTest->click();
  QCOMPARE(r.ui().warnings(), QStringList{kHeaterMessage});
  QVERIFY(r.wire.bytes.isEmpty());
  QCOMPARE(r.f().session().intMeasStat, int16_t(state));
  QCOMPARE(t->cmdTest->text(), QStringLiteral("Test"));
}

void TestQuickTestRun::triodeTest() {
  RunRig r(DoubleTriode());
  Form1 &f = r.f();
  TriodeAt(f, 250, -2);
  // Different centres for the two anodes make an exchange of the anode and screen counts visible
  // below.
  f.session().dblQTTVa2 = 200;
  f.session().dblQTTIa1Nom = f.session().dblQTTIa2Nom = 1;
  r.heaterOn();
  FrmQTtriode *t = f.frmQTtriode();
  QStringList captions, mainCaptions;
  // Each caption is noted only when it changes, so the lists hold the sequence of captions seen
  // during the test. What is set after the last wait is checked separately.
  r.ui().onPump = [&](double) {
    if (captions.isEmpty() || captions.back() != t->cmdTest->text()) captions << t->cmdTest->text();
    if (mainCaptions.isEmpty() || mainCaptions.back() != f.cmdMeasStart->text())
      mainCaptions << f.cmdMeasStart->text();
  };
  t->cmdTest->click();

  // The settings command, five points, then the end command. The heater's ramp does not appear
  // here.
  QCOMPARE(r.wire.codes(), (QStringList{"00", "10", "10", "10", "10", "10", "30"}));
  // The end command carries zero for all four counts.
  QCOMPARE(r.wire.texts().back(), QStringLiteral("300000000000000000"));
  QCOMPARE(captions, QStringList{"Wait!"});
  QCOMPARE(mainCaptions, QStringList{"Measure Curve"}); // the start of a test leaves the buttons be
  QCOMPARE(t->cmdTest->text(), QStringLiteral("Test"));
  QCOMPARE(f.session().intMeasStat, int16_t(4));
  QVERIFY(r.ui().boxes.empty());

  // rows 0..4: anodes low, grid low, working point, grid high, anodes high
  const QStringList cmds = r.wire.texts().mid(1, 5);
  // Anode and screen counts grow with the voltage, so low, centre and high must come in rising
  // order.
  QVERIFY(Field(cmds[0], 0) < Field(cmds[2], 0) && Field(cmds[2], 0) < Field(cmds[4], 0));
  QVERIFY(Field(cmds[0], 1) < Field(cmds[2], 1) && Field(cmds[2], 1) < Field(cmds[4], 1));
  QVERIFY(Field(cmds[0], 1) < Field(cmds[0], 0)); // anode 2 centre 200 V, anode 1 250 V
  // A step moves one kind of electrode: while the grid is stepped in rows 1 and 3, the anode stays
  // at its centre.
  for (int k : {1, 3}) QCOMPARE(Field(cmds[k], 0), Field(cmds[2], 0));
  // The grid count grows as the grid becomes more negative (-2 V is count 40), so the low grid
  // point has the largest count.
  QVERIFY(Field(cmds[1], 2) > Field(cmds[2], 2) && Field(cmds[2], 2) > Field(cmds[3], 2));
  for (int k : {0, 4}) QCOMPARE(Field(cmds[k], 2), Field(cmds[2], 2));
  for (const QString &c : cmds) QCOMPARE(Field(c, 3), Field(cmds[0], 3)); // one heater value
  for (int row = 0; row < 5; ++row) QCOMPARE(f.session().dblMeasMatrix[size_t(row)][0], 1.0);
  // A triode test fills five rows; the sixth must stay unmarked.
  QCOMPARE(f.session().dblMeasMatrix[5][0], 0.0);

  // the figures are the analysis of what was measured
  const auto want = AnalyzeTriode(f.session().dblMeasMatrix, 1, 1);
  QCOMPARE(t->lblIa1->text(), want[0].current);
  QCOMPARE(t->lblVa2->text(), want[1].voltage);
  QCOMPARE(t->lblIa1Vg->text(), want[0].gm.value);
  QCOMPARE(t->lblMu2->text(), want[1].mu);
  // The comparisons above would also hold for a badly measured matrix, since both sides start from
  // it. This one asks for a figure the tube itself must give.
  QVERIFY(t->lblMu1->text().toInt() > 50); // a 12AX7
}

void TestQuickTestRun::pentodeTest() {
  RunRig r(Pentode());
  Form1 &f = r.f();
  f.session().dblQTPVg = -7.3;
  f.session().dblQTPIaNom = 48;
  r.heaterOn();
  // Type 2 is the pentode; here the window is reached by way of the main window's button.
  f.session().intQTtype = 2;
  f.cmdQT->click();
  FrmQTpentode *p = f.frmQTpentode();
  p->cmdTest->click();
  QCOMPARE(r.wire.codes(), (QStringList{"00", "10", "10", "10", "10", "10", "10", "10", "30"}));
  QCOMPARE(f.session().intMeasStat, int16_t(4));
  QCOMPARE(p->cmdTest->text(), QStringLiteral("Test"));
  QVERIFY(r.ui().boxes.empty());
  // rows 0..6: grid low, working point, grid high, anode low, anode high, screen low, screen high
  const QStringList c = r.wire.texts().mid(1, 7);
  // More negative means a larger count, so the order for the grid is falling while that for anode
  // and screen below is rising.
  QVERIFY(Field(c[0], 2) > Field(c[1], 2) && Field(c[1], 2) > Field(c[2], 2));
  QVERIFY(Field(c[3], 0) < Field(c[1], 0) && Field(c[1], 0) < Field(c[4], 0));
  QVERIFY(Field(c[5], 1) < Field(c[1], 1) && Field(c[1], 1) < Field(c[6], 1));
  // The rows that do not step the anode hold it at the count of the working point; the next line
  // asks the same of the screen.
  for (int k : {0, 2, 5, 6}) QCOMPARE(Field(c[k], 0), Field(c[1], 0));
  for (int k : {0, 2, 3, 4}) QCOMPARE(Field(c[k], 1), Field(c[1], 1));
  const PentodeResult want = AnalyzePentode(f.session().dblMeasMatrix, 48);
  QCOMPARE(p->lblIaVg->text(), want.gm.value);
  // The unit depends on the figure: below 1 mA/V the label would read uA/V.
  QCOMPARE(p->lblIaVgmA->text(), QStringLiteral("mA/V"));
  QCOMPARE(p->lblIaProc->text(), want.percent.text);
  QVERIFY(p->lblIaVg->text().toDouble() > 5); // an EL84 near its working point
}

void TestQuickTestRun::zeroPercentSendsTheCentreEverywhere() {
  RunRig r(Pentode());
  Form1 &f = r.f();
  // With 0 % the step is 0 V, so the low and high points fall on the centre.
  f.session().dblQTPVaProc = f.session().dblQTPVsProc = f.session().dblQTPVgProc = 0;
  r.heaterOn();
  f.frmQTpentode()->cmdTest->click();
  const QStringList c = r.wire.texts().mid(1, 7);
  // Without this check a run that stopped early would pass the loop below with fewer commands.
  QCOMPARE(c.size(), 7);
  for (const QString &cmd : c) QCOMPARE(cmd, c[0]);
  for (int row = 0; row < 7; ++row) {
    const auto &m = f.session().dblMeasMatrix[size_t(row)];
    // The matrix keeps the voltage asked for. The grid converter could offer only count 204, about
    // -9.97 V, which this comparison would not accept.
    QCOMPARE(m[4], -10.0);
  }
}

void TestQuickTestRun::delayPrecedesEachPoint() {
  RunRig r;
  Form1 &f = r.f();
  // Typed into the field as a user would, so that the delay takes the usual way into the settings.
  TypeAndEnter(f.txtDelay, QStringLiteral("2"));
  r.heaterOn();
  f.frmQTtriode()->cmdTest->click();
  QStringList want{"00"};
  // With a delay, each point goes out twice: first as 20, which sets it and lets the tube settle,
  // then as 10, which measures it.
  for (int k = 0; k < 5; ++k) want << "20" << "10";
  want << "30";
  QCOMPARE(r.wire.codes(), want);
  const auto cmds = r.wire.commands();
  // Starts behind the settings command and takes the commands in pairs; the condition leaves out
  // the end command.
  for (size_t k = 1; k + 1 < cmds.size(); k += 2) {
    QCOMPARE(cmds[k].text.mid(2), cmds[k + 1].text.mid(2)); // the same point
    // The time between the two commands on the fake clock. It has a margin of half a second around
    // the 2 s, as sending and waiting go in steps.
    const double wait = cmds[k + 1].first - cmds[k].last;
    QVERIFY2(wait > 1.5 && wait < 2.5, qPrintable(QString::number(wait)));
  }
}

// Abort taken while row 1 is in hand: that point is still measured, the others keep what they
// held, the end command goes out and the analysis shows that matrix.
void TestQuickTestRun::abortWhilePentodeRowOneIsInHand() {
  RunRig r(Pentode());
  Form1 &f = r.f();
  r.heaterOn();
  // Marks every row with currents of its own, 100 and more, so that a measured value can be told
  // from one left alone.
  for (size_t row = 0; row < 7; ++row) {
    f.session().dblMeasMatrix[row][1] = 100 + double(row);
    f.session().dblMeasMatrix[row][2] = 200 + double(row);
  }
  FrmQTpentode *p = f.frmQTpentode();
  bool clicked = false;
  r.ui().onPump = [&](double) {
    // The hook is called many times; the flag makes sure that the button is pressed once.
    if (!clicked && r.wire.codes().count("10") == 1) {
      clicked = true;
      f.cmdMeasStop->click();
    }
  };
  p->cmdTest->click();
  QVERIFY(clicked);
  // The stop does not cut a point short: a second point still goes out, and then the end command.
  QCOMPARE(r.wire.codes(), (QStringList{"00", "10", "10", "30"}));
  QCOMPARE(f.session().intMeasStat, int16_t(4));
  QCOMPARE(f.cmdMeasStart->text(), QStringLiteral("Measure Curve"));
  QCOMPARE(p->cmdTest->text(), QStringLiteral("Test"));
  const auto &m = f.session().dblMeasMatrix;
  QVERIFY(m[0][0] > 0 && m[1][0] > 0);
  QVERIFY(m[1][1] < 100); // measured
  for (size_t row = 2; row < 7; ++row) {
    // The mark -1 tells a row of this test that was not measured from a measured one, which holds
    // 1.
    QCOMPARE(m[row][0], -1.0);
    QCOMPARE(m[row][1], 100 + double(row));
    QCOMPARE(m[row][2], 200 + double(row));
  }
  const PentodeResult want = AnalyzePentode(m, f.session().dblQTPIaNom);
  QCOMPARE(p->lblIa->text(), want.ia);
  // Rows 3 and 4 still hold 103 and 104 mA, a difference of 1 mA, and the anode step between them
  // is 50 V.
  QCOMPARE(p->lblVaIa->text(), want.ra.value); // 50 kohm from the untouched rows 3 and 4
  QCOMPARE(p->lblVaIa->text(), QStringLiteral("50"));
  QCOMPARE(p->lblIaVg->text(), want.gm.value);
  QVERIFY(r.ui().boxes.empty());
}

void TestQuickTestRun::secondClickDuringATest() {
  RunRig r;
  r.heaterOn();
  FrmQTtriode *t = r.f().frmQTtriode();
  bool clicked = false;
  r.ui().onPump = [&](double) {
    // Clicks from inside the running test, after its second point. The state is then no longer 4,
    // so both windows refuse with the heater message.
    if (!clicked && r.wire.codes().count("10") == 2) {
      clicked = true;
      t->cmdTest->click();
      r.f().frmQTpentode()->cmdTest->click();
    }
  };
  t->cmdTest->click();
  QCOMPARE(r.ui().warnings(), (QStringList{kHeaterMessage, kHeaterMessage}));
  // Five points and no more: the refused clicks neither start a second test nor disturb the first.
  QCOMPARE(r.wire.codes().count("10"), 5);
  QCOMPARE(r.f().session().intMeasStat, int16_t(4));
}

void TestQuickTestRun::connectionLostMidTest() {
  velmorsim::Options o = Pentode();
  o.faults.vanishAfter = 12 + 3; // the ping and ramp, then the settings and two points
  RunRig r(o);
  Form1 &f = r.f();
  r.heaterOn();
  FrmQTpentode *p = f.frmQTpentode();
  p->cmdTest->click();
  QVERIFY(!r.ui().warnings().isEmpty());
  QCOMPARE(r.ui().warnings().back(), kFixConnectionMessage);
  // Unlike an abort, a lost connection takes the state back to heater off, and the main button
  // offers the heater again.
  QCOMPARE(f.session().intMeasStat, int16_t(0));
  QCOMPARE(f.cmdMeasStart->text(), QStringLiteral("Heater on!"));
  QVERIFY(!f.portIsOpen());
  QCOMPARE(p->cmdTest->text(), QStringLiteral("Test"));
  QCOMPARE(p->lblIa->text(), QStringLiteral("- - -")); // no analysis after a fault
  // The end command cannot go out once the port is closed.
  QVERIFY(!r.wire.codes().contains("30"));
}

void TestQuickTestRun::pointsBeyondTheBoundsAreNotSent_data() {
  QTest::addColumn<QString>("setting");
  QTest::addColumn<double>("value");
  QTest::addColumn<int>("pointsSent");
  // Row 0 lies one step below 320 V and is still within 300 V, so it is sent; row 1 asks for the
  // full 320 V and ends the test.
  QTest::newRow("anode 1 centre 320 V: row 1") << "Va1" << 320.0 << 1;
  QTest::newRow("anode 2 step 100 %: row 0 at 0 V") << "Va2Proc" << 100.0 << 0;
  QTest::newRow("grid -60 V: row 0") << "Vg" << -60.0 << 0;
  // The step is 1.5 V: rows 0 to 2 need -1, -2.5 and -1 V and go out, row 3 would need +0.5 V.
  QTest::newRow("grid -1 V at 150 %: row 3 at +0.5 V") << "VgAt-1" << 150.0 << 3;
  // Every comparison with NaN is false, so a check that only looks for values too low or too high
  // would let it through.
  QTest::newRow("no number") << "Va1" << qQNaN() << 0;
  QTest::newRow("heater above the type's limit") << "heater" << 25.0 << 0;
  // The heater count rests on the external supply's voltage: one outside 1..40 V is no basis.
  QTest::newRow("external heater supply 54 V") << "Vheat" << 54.157 << 0;
  QTest::newRow("external heater supply 0.5 V") << "Vheat" << 0.5 << 0;
}

void TestQuickTestRun::pointsBeyondTheBoundsAreNotSent() {
  QFETCH(QString, setting);
  QFETCH(double, value);
  QFETCH(int, pointsSent);
  RunRig r;
  Form1 &f = r.f();
  if (setting == "Vheat") {
    // The checkbox asks for confirmation, and the prepared answer accepts it. This has to come
    // before the heater is switched on.
    r.ui().answers = {true}; // the external heater supply is used
    f.chkExtVheat->click();
  }
  // The heater comes up on good settings; the bad value is put in afterwards, so that only the
  // test can meet it.
  r.heaterOn();
  // as a setup file would leave them: unchecked
  if (setting == "Vheat") f.session().dblVheat = value;
  if (setting == "Va1") f.session().dblQTTVa1 = value;
  if (setting == "Va2Proc") f.session().dblQTTVa2Proc = value;
  if (setting == "Vg") f.session().dblQTTVg = value;
  if (setting == "VgAt-1") {
    f.session().dblQTTVg = -1;
    f.session().dblQTTVgProc = value;
  }
  if (setting == "heater") f.session().setup.dblConst2 = value; // type 0: the heater is constant 2
  FrmQTtriode *t = f.frmQTtriode();
  t->cmdTest->click();
  // The settings command goes out even if no point may follow, and the end command closes the test
  // in each case.
  QStringList want{"00"};
  for (int k = 0; k < pointsSent; ++k) want << "10";
  want << "30";
  QCOMPARE(r.wire.codes(), want);
  QCOMPARE(r.ui().warnings(), QStringList{kStopped});
  // A refused point ends the test but leaves the heater on and ready, unlike a connection fault.
  QCOMPARE(f.session().intMeasStat, int16_t(4));
  QCOMPARE(t->cmdTest->text(), QStringLiteral("Test"));
  QCOMPARE(t->lblIa1->text(), QStringLiteral("- - -")); // nothing analysed
}

// Closing the window while its test runs: the test finishes on the instrument's side.
void TestQuickTestRun::windowClosedDuringATest() {
  RunRig r;
  r.heaterOn();
  // The window is deleted after it is closed; QPointer turns null then, where a plain pointer
  // would dangle.
  QPointer<FrmQTtriode> t = r.f().frmQTtriode();
  t->show();
  bool closed = false;
  r.ui().onPump = [&](double) {
    if (!closed && r.wire.codes().count("10") == 2) {
      closed = true;
      t->close();
    }
  };
  t->cmdTest->click();
  QVERIFY(closed);
  // All five points and the end command still go out, although the window was closed after the
  // second.
  QCOMPARE(r.wire.codes().count("10"), 5);
  QCOMPARE(r.wire.codes().back(), QStringLiteral("30"));
  QCOMPARE(r.f().session().intMeasStat, int16_t(4));
  // A deferred delete waits for the event loop, which this test does not return to, so it is
  // delivered by hand before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(t.isNull());
}

QTEST_MAIN(TestQuickTestRun)
#include "tst_run.moc"
