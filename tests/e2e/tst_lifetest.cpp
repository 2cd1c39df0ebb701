// SPDX-License-Identifier: GPL-3.0-or-later
// The life test on the in-process instrument: tubes of growing cathode wear tested at full
// heat and again at 90 %; the falls grow with the wear, the verdict follows the threshold, the
// heater never leaves the tube's limits; the windows' check boxes run it and keep it.
#include "RunRig.h"
#include "gui/QuickTestWindows.h"
#include "library/Library.h"
#include "library/SessionRecords.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// Starts from the rig's own options and changes only tube, wear and wiring. The wiring follows the
// tube's pentode flag, so a further tube needs no new case here.
velmorsim::Options Worn(velmorsim::Tube tube, double wear) {
  velmorsim::Options o = RigOptions();
  o.tube = tube;
  o.wiring = velmorsim::tubeParams(tube).pentode ? velmorsim::Wiring::Pentode : velmorsim::Wiring::Double;
  o.wear = wear;
  return o;
}

// Writes the operating point into the session and returns the quick-test kind the run methods
// take: 2 for the EL84, 1 for any other tube, which then gets the double-triode values on both
// systems.
int SetPoint(Session &s, velmorsim::Tube tube) {
  if (tube == velmorsim::Tube::EL84) {
    s.dblQTPVa = 250, s.dblQTPVs = 250, s.dblQTPVg = -7.3, s.dblQTPIaNom = 48;
    return 2;
  }
  s.dblQTTVa1 = s.dblQTTVa2 = 250, s.dblQTTVg = -2, s.dblQTTIa1Nom = s.dblQTTIa2Nom = 1.2;
  return 1;
}

// The heater voltage of every command that carries one ("10", "20", "40"), by the
// instrument's arithmetic.
std::vector<double> HeaterVolts(const Wire &w, double vref) {
  std::vector<double> v;
  for (const auto &c : w.commands()) {
    const QString code = c.text.left(2);
    if (code != QLatin1String("10") && code != QLatin1String("20") && code != QLatin1String("40")) continue;
    // The last four of a command's 18 characters are the heater count in hex. The count is
    // proportional to the square of the voltage, hence the root: a count of 256 gives sqrt(256 /
    // 1024) = half of vref.
    const int count = int(c.text.mid(14, 4).toUInt(nullptr, 16));
    v.push_back(std::sqrt(count * vref * vref / 1024.0));
  }
  return v;
}

// What one run leaves for the checks. A default-made Life stands for a failed run: its falls are
// unset, which callers test before they read them.
struct Life {
  library::LifeResult life;
  std::vector<double> heater;
  double heaterFull = 0;
};

// Runs the quick test at full heat, either at the fixed grid voltage or at the nominal current,
// then the life test at 90 %. Both calls share one ModeRun, from which QuickFromSession later
// builds the result. Any step that goes wrong returns an empty Life.
Life RunLife(velmorsim::Tube tube, double wear, const library::Thresholds &th, bool atCurrent = false) {
  RunRig r(Worn(tube, wear));
  r.heaterOn();
  Session &s = r.f().session();
  const int kind = SetPoint(s, tube);
  // Set by hand because the session's run methods are called directly here, not through a window's
  // button.
  s.intMeasStat = kMeasuring;
  quicktest::ModeRun run;
  PointRunEnd end;
  if (atCurrent)
    end = s.RunQuickTestAtCurrent(kind, kind == 1 ? s.dblQTTIa1Nom : s.dblQTPIaNom, kind == 1 ? s.dblQTTIa2Nom : 0, run);
  else
    end = s.RunQuickTest(kind);
  // The comma expression prints the message and then returns the empty Life. A run can end
  // normally and still carry a message, so both are checked.
  if (end != PointRunEnd::Ended || !run.message.isEmpty()) return qInfo("%s", qPrintable(run.message)), Life{};
  if (run.vg[0]) qInfo("vg %g %g", *run.vg[0], run.vg[1].value_or(0));
  // Copied before the life test runs, so that its readings at reduced heat can be shown not to
  // have replaced these rows.
  const MeasMatrix full = s.dblMeasMatrix;
  if (s.RunLifeTest(kind, 90, run) != PointRunEnd::Ended || !run.lifeMessage.isEmpty()) return {};
  if (s.intMeasStat == kMeasuring) s.intMeasStat = kReady;
  Life out;
  // The matrix keeps the test at full heat.
  for (int row = 0; row < (kind == 1 ? 5 : 7); ++row)
    if (s.dblMeasMatrix[size_t(row)] != full[size_t(row)]) return {};
  const library::QuickResult q = library::QuickFromSession(s, kind, nullptr, th, &run);
  if (!q.life) return {};
  out.life = *q.life;
  out.heater = HeaterVolts(r.wire, s.heaterReference());
  // Column 3 of a row is its heater voltage; the full-heat value is the reference for the limits
  // checked by the callers.
  out.heaterFull = full[0][3];
  // The heater is back at full heat at the end.
  if (r.wire.codes().back() != QLatin1String("40") || std::abs(out.heater.back() - out.heaterFull) > 0.05) return {};
  return out;
}

} // namespace

// Qt Test runs the private slots in the order declared. Each builds its own rig or library, so
// none depends on what an earlier one left behind.
class TestLifeTest : public QObject {
  Q_OBJECT
private slots:
  void fallsGrowWithWear_data();
  void fallsGrowWithWear();
  void verdictFollowsTheThreshold();
  void heaterOutsideItsLimitsMakesNoLifeTest();
  void windowsRunAndKeepIt();
  void keptWithTheTest();
};

void TestLifeTest::fallsGrowWithWear_data() {
  QTest::addColumn<int>("tube");
  QTest::addColumn<bool>("atCurrent");
  QTest::newRow("12AX7") << int(velmorsim::Tube::T12AX7) << false;
  QTest::newRow("EL84") << int(velmorsim::Tube::EL84) << false;
  QTest::newRow("12AX7 at current") << int(velmorsim::Tube::T12AX7) << true;
}

void TestLifeTest::fallsGrowWithWear() {
  QFETCH(int, tube);
  QFETCH(bool, atCurrent);
  const library::Thresholds th; // "weak emission" beyond 10 %
  // Starting far below zero lets the unworn tube show a fall of nothing, or even a slight rise,
  // and still pass the first comparison.
  double lastGm = -100, lastIa = -100;
  // The wears lie on both sides of the default threshold: the first two must stay within it, the
  // last must exceed it.
  const std::pair<double, const char *> wears[3] = {{0.0, "good"}, {0.5, "good"}, {0.9, "weak emission"}};
  for (const auto &[wear, verdict] : wears) {
    const Life l = RunLife(velmorsim::Tube(tube), wear, th, atCurrent);
    QVERIFY2(l.life.gmFallPct && l.life.iaFallPct, qPrintable(QStringLiteral("wear %1").arg(wear)));
    qInfo("%s wear %.1f: Ia fell %.1f %%, gm %.1f %%", QTest::currentDataTag(), wear, *l.life.iaFallPct,
          *l.life.gmFallPct);
    QCOMPARE(l.life.heaterPct, 90.0);
    QVERIFY(*l.life.gmFallPct > lastGm && *l.life.iaFallPct > lastIa);
    lastGm = *l.life.gmFallPct;
    lastIa = *l.life.iaFallPct;
    QVERIFY(l.life.weak);
    QCOMPARE(library::LifeVerdictName(*l.life.weak), QString::fromLatin1(verdict));
    // The heater: never above the tube's, never below 90 % of it (one converter step).
    for (double v : l.heater) {
      // With 6.3 V at full heat, each command must lie between 5.62 V and 6.31 V.
      QVERIFY2(v <= l.heaterFull + 0.01, qPrintable(QString::number(v)));
      QVERIFY2(v >= 0.9 * l.heaterFull - 0.05, qPrintable(QString::number(v)));
    }
    // The limits alone would also hold if the heater were never turned down, so at least one
    // command must fall below 95 %.
    QVERIFY(std::count_if(l.heater.begin(), l.heater.end(), [&](double v) { return v < 0.95 * l.heaterFull; }) > 0);
  }
  QVERIFY(lastGm > 10); // the worn tube stands apart
}

void TestLifeTest::verdictFollowsTheThreshold() {
  // One tube, its falls judged by different thresholds; the kept result judged again.
  const Life l = RunLife(velmorsim::Tube::T12AX7, 0.5, {});
  QVERIFY(l.life.gmFallPct);
  const double fall = *l.life.gmFallPct;
  // One threshold on each side of the measured fall: a fall of 6 % is weak against 5 and good
  // against 7. A verdict merely carried over from the first judgement would fail one of the two.
  for (double threshold : {fall - 1, fall + 1}) {
    library::Thresholds th;
    th.weakEmissionAbove = threshold;
    library::QuickResult q;
    q.life = l.life;
    library::TubeType t = *library::StarterType(QStringLiteral("12AX7"));
    library::Evaluate(q, t, th);
    QCOMPARE(*q.life->weak, fall > threshold);
  }
  // The two lists differ only in the last value, so the refusal can only come from the negative
  // one.
  QVERIFY(library::ThresholdsFault({50, 70, 130, 10, 10}).isEmpty());
  QVERIFY(!library::ThresholdsFault({50, 70, 130, 10, -1}).isEmpty());
}

// A refused heater percentage still returns Ended; the refusal shows only in lifeMessage, with no
// life points. Callers must therefore look at the message as well as the return value.
void TestLifeTest::heaterOutsideItsLimitsMakesNoLifeTest() {
  RunRig r(Worn(velmorsim::Tube::T12AX7, 0));
  r.heaterOn();
  Session &s = r.f().session();
  SetPoint(s, velmorsim::Tube::T12AX7);
  s.intMeasStat = kMeasuring;
  QVERIFY(s.RunQuickTest(1) == PointRunEnd::Ended);
  // Taken after the full-heat test, whose own commands are legitimate; from here on the wire must
  // stay silent.
  const QByteArray before = r.wire.bytes;
  for (double pct : {40.0, 110.0}) {
    // A fresh run for each percentage, so the message for 40 % cannot satisfy the check for 110 %.
    quicktest::ModeRun run;
    QVERIFY(s.RunLifeTest(1, pct, run) == PointRunEnd::Ended);
    QVERIFY2(run.lifeMessage.contains(QStringLiteral("outside the limits")), qPrintable(run.lifeMessage));
    QVERIFY(run.lifePoints.empty());
  }
  QCOMPARE(r.wire.bytes, before); // nothing sent
}

void TestLifeTest::windowsRunAndKeepIt() {
  {
    // A worn double triode at its data-sheet current, then at 90 % heat.
    RunRig r(Worn(velmorsim::Tube::T12AX7, 0.9));
    r.heaterOn();
    Form1 &f = r.f();
    SetPoint(f.session(), velmorsim::Tube::T12AX7);
    // The type decides which window the button opens: 1 the triode's, 2 the pentode's.
    f.session().intQTtype = 1;
    f.cmdQT_Click();
    quicktest::FrmQTtriode *w = f.frmQTtriode();
    QVERIFY(w && w->isVisible());
    w->UpdateFields();
    QVERIFY(w->findChild<QLineEdit *>(QStringLiteral("txtLifeHeater")));
    w->findChild<QCheckBox *>(QStringLiteral("chkLife"))->setChecked(true);
    w->findChild<QCheckBox *>(QStringLiteral("chkAtCurrent"))->setChecked(true);
    // The click returns only when the whole run is over, so the labels can be read straight away.
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("cmdTest")), Qt::LeftButton);
    QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(QLatin1Char('|'))));
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("lblLifeVerdict"))->text(), QStringLiteral("weak emission"));
    QVERIFY(w->findChild<QLabel *>(QStringLiteral("lblVgFound"))->text().startsWith(QStringLiteral("Vg -")));
    QVERIFY(w->findChild<QLabel *>(QStringLiteral("lblLife"))->text().contains(QStringLiteral("gm -")));
    QVERIFY(w->lblIa1->text() != QStringLiteral("- - -"));
    QCOMPARE(f.session().intMeasStat, kReady);
    QCOMPARE(w->cmdTest->text(), QStringLiteral("Test"));
    SaveScreenshot(w, QStringLiteral("quicktest-triode-life-at-current"));
  }
  {
    // A pentode too worn for its 48 mA: the message, no figures, the heater still on.
    RunRig r(Worn(velmorsim::Tube::EL84, 0.9));
    r.heaterOn();
    Form1 &f = r.f();
    SetPoint(f.session(), velmorsim::Tube::EL84);
    f.session().intQTtype = 2;
    f.cmdQT_Click();
    quicktest::FrmQTpentode *w = f.frmQTpentode();
    QVERIFY(w && w->isVisible());
    w->UpdateFields();
    w->findChild<QCheckBox *>(QStringLiteral("chkAtCurrent"))->setChecked(true);
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("cmdTest")), Qt::LeftButton);
    QCOMPARE(r.ui().texts().size(), qsizetype(1));
    QVERIFY2(r.ui().texts()[0].startsWith(QStringLiteral("The tube cannot reach Ia 48 mA")), qPrintable(r.ui().texts()[0]));
    QCOMPARE(w->lblIa->text(), QStringLiteral("- - -"));
    QCOMPARE(w->lblVgFound->text(), QStringLiteral("- - -"));
    QCOMPARE(f.session().intMeasStat, kReady);
    // Code 30 is not among those HeaterVolts reads, so the last thing sent after the failed search
    // is not a heater setting.
    QCOMPARE(r.wire.codes().back(), QStringLiteral("30"));
  }
}

void TestLifeTest::keptWithTheTest() {
  QTemporaryDir dir;
  QString error;
  auto lib = library::Library::Open(dir.filePath(QStringLiteral("lib.sqlite")), &error);
  QVERIFY2(lib, qPrintable(error));
  library::Thresholds th;
  // Differs from the default of 10, so a library that ignored the stored value would be noticed.
  th.weakEmissionAbove = 7.5;
  QVERIFY2(lib->setThresholds(th, &error), qPrintable(error));
  QCOMPARE(lib->thresholds().weakEmissionAbove, 7.5);
  library::QuickResult q;
  q.kind = 2;
  q.va = 250;
  q.vs = 250;
  q.vg = -7.3;
  q.mode = quicktest::Mode::AtCurrent;
  library::QuickSection sec;
  sec.iaMa = 48.1;
  sec.gm = 11.2;
  // Differs from the -7.3 V set point above, so the grid voltage found for the section cannot be
  // mistaken for the one asked for.
  sec.vg = -7.512;
  q.sections = {sec};
  q.life = library::LifeResult{90, 5.5, 8.25, false};
  QVERIFY2(lib->keepQuick(QStringLiteral("E1"), QStringLiteral("EL84"), {}, q, {}, QDateTime::currentDateTimeUtc(), &error),
           qPrintable(error));
  const auto tests = lib->tests(QStringLiteral("E1"));
  QCOMPARE(tests.size(), size_t(1));
  QVERIFY(tests[0].quick);
  QVERIFY(tests[0].quick->mode == quicktest::Mode::AtCurrent);
  QCOMPARE(tests[0].quick->sections.at(0).vg, std::optional<double>(-7.512));
  QCOMPARE(tests[0].quick->life, q.life);
  // A test kept without the modes reads back as the plain test it was.
  library::QuickResult plain = q;
  // Kept under the same tube as the first test; back() below relies on the newest test being
  // listed last.
  plain.mode = quicktest::Mode::FixedGrid;
  plain.life.reset();
  QVERIFY(lib->keepQuick(QStringLiteral("E1"), QStringLiteral("EL84"), {}, plain, {}, QDateTime::currentDateTimeUtc(), &error));
  const auto again = lib->tests(QStringLiteral("E1"));
  QVERIFY(again.back().quick->mode == quicktest::Mode::FixedGrid && !again.back().quick->life);
}

QTEST_MAIN(TestLifeTest)
#include "tst_lifetest.moc"
