// SPDX-License-Identifier: GPL-3.0-or-later
// Both quick tests over a pty served by velmor-sim, clicked through as a user would: the
// figures the windows show against the finite differences of the simulator's own tube model
// over the points the instrument applied.
#include "Fixture.h"
#include "gui/QuickTestWindows.h"
#include "velmorsim/Instrument.h"
#include "velmorsim/TubeModel.h"
#include "RealTime.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace quicktest;

namespace {
// Ra in ohm, gm in mA/V, from a value field and its unit field.
double Shown(const QLabel *value, const QLabel *unit) {
  const double v = value->text().toDouble();
  const QString u = unit->text();
  if (u == QLatin1String("kohm")) return v * 1000;
  if (u == QLatin1String("uA/V")) return v / 1000;
  return v;
}

void Near(const char *what, double shown, double model) {
  qInfo("%s: shown %.4g, model %.4g (%+.1f %%)", what, shown, model, 100 * (shown / model - 1));
  QVERIFY2(std::abs(shown / model - 1) <= 0.10,
           qPrintable(QStringLiteral("%1: shown %2, model %3").arg(what).arg(shown).arg(model)));
}

// A started simulator in a fresh working directory, with its command log.
struct SimSession {
  QTemporaryDir dir;
  QString oldCwd = QDir::currentPath();
  SimProcess sim;
  QString log;
  SimSession() {
    QDir::setCurrent(dir.path());
    log = dir.filePath(QStringLiteral("sim.log"));
  }
  ~SimSession() { QDir::setCurrent(oldCwd); }
  bool start(const char *tube, const char *wiring) {
    return sim.start({"--dir", dir.path(), "--port", "1", "--tube", tube, "--wiring", wiring,
                      "--heater-tau", "0", "--log", log});
  }
  // The grid voltage the instrument applied for each "10" command, in order.
  QList<double> appliedGrids() const {
    QFile f(log);
    QList<double> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QString &line : QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts))
      if (line.startsWith(QLatin1String("10")))
        out << -line.mid(10, 4).toInt(nullptr, 16) * 50.0 / 1023.0;
    return out;
  }
};
} // namespace

class TestQuickTestE2E : public QObject {
  Q_OBJECT
private slots:
  void doubleTriode12AX7();
  void pentodeEL84();
};

void TestQuickTestE2E::doubleTriode12AX7() {
  SimSession s;
  QVERIFY2(s.start("12AX7", "double"), qPrintable(s.sim.errorOutput()));
  ScriptedUi ui; // the real port; the fake clock only shortens the heater ramp's waits
  Form1 f;
  f.cmdQT->click();
  FrmQTtriode *t = f.frmQTtriode();
  TypeAndEnter(t->txtVa1, QStringLiteral("250"));
  TypeAndEnter(t->txtVa2, QStringLiteral("250"));
  TypeAndEnter(t->txtVg, QStringLiteral("-2"));
  // The grid is set in steps of 49 mV: at 10 % of 2 V the applied difference is 0.44 V for
  // the 0.4 V asked, so a 20 % step keeps that error near 4 %.
  TypeAndEnter(t->txtVgProc, QStringLiteral("20"));
  TypeAndEnter(t->txtIa1Nom, QStringLiteral("1"));
  ui.clear();
  f.cmdMeasStart_Click(); // heater on
  QCOMPARE(f.session().intMeasStat, int16_t(4));
  t->cmdTest->click();
  QVERIFY2(ui.boxes.empty(), qPrintable(ui.texts().join(" | ")));
  QCOMPARE(f.session().intMeasStat, int16_t(4));
  QCOMPARE(t->cmdTest->text(), QStringLiteral("Test"));
  SaveScreenshot(t, QStringLiteral("e2e-quicktest-triode-12ax7"));

  const QList<double> g = s.appliedGrids();
  QCOMPARE(g.size(), 5);
  const auto &tube = velmorsim::tubeParams(velmorsim::Tube::T12AX7);
  const auto &m = f.session().dblMeasMatrix;
  struct Section {
    int v;
    QLabel *ra, *raUnit, *gm, *gmUnit, *mu;
  } sections[2] = {{6, t->lblVa1Ia1, t->lblVa1Ia1ohm, t->lblIa1Vg, t->lblIa1VgmA, t->lblMu1},
                   {5, t->lblVa2Ia2, t->lblVa2Ia2ohm, t->lblIa2Vg, t->lblIa2VgmA, t->lblMu2}};
  for (const Section &sec : sections) {
    auto V = [&](int r) { return m[size_t(r)][size_t(sec.v)]; };
    auto I = [&](int r) { return velmorsim::triodeCurrent(tube, V(r), g[r]); };
    const double gm = (I(3) - I(1)) / (g[3] - g[1]);
    const double ra = (V(4) - V(0)) / (I(4) - I(0)) * 1000;
    Near(sec.v == 6 ? "section 1 gm" : "section 2 gm", Shown(sec.gm, sec.gmUnit), gm);
    Near(sec.v == 6 ? "section 1 Ra" : "section 2 Ra", Shown(sec.ra, sec.raUnit), ra);
    Near(sec.v == 6 ? "section 1 mu" : "section 2 mu", sec.mu->text().toDouble(), gm * ra / 1000);
  }
  QVERIFY(t->lblIa1Proc->text().toInt() > 50);
}

void TestQuickTestE2E::pentodeEL84() {
  SimSession s;
  QVERIFY2(s.start("EL84", "pentode"), qPrintable(s.sim.errorOutput()));
  ScriptedUi ui;
  Form1 f;
  f.session().intQTtype = 2;
  f.cmdQT->click();
  FrmQTpentode *p = f.frmQTpentode();
  TypeAndEnter(p->txtVa, QStringLiteral("250"));
  TypeAndEnter(p->txtVs, QStringLiteral("250"));
  TypeAndEnter(p->txtVg, QStringLiteral("-7.3"));
  TypeAndEnter(p->txtIaNom, QStringLiteral("48"));
  ui.clear();
  f.cmdMeasStart_Click();
  QCOMPARE(f.session().intMeasStat, int16_t(4));
  p->cmdTest->click();
  QVERIFY2(ui.boxes.empty(), qPrintable(ui.texts().join(" | ")));
  QCOMPARE(p->cmdTest->text(), QStringLiteral("Test"));
  SaveScreenshot(p, QStringLiteral("e2e-quicktest-pentode-el84"));

  const QList<double> g = s.appliedGrids();
  QCOMPARE(g.size(), 7);
  const auto &tube = velmorsim::tubeParams(velmorsim::Tube::EL84);
  const auto &m = f.session().dblMeasMatrix;
  auto Ia = [&](int r) { return velmorsim::pentodeAnodeCurrent(tube, m[size_t(r)][6], m[size_t(r)][5], g[r]); };
  const double gm = (Ia(2) - Ia(0)) / (g[2] - g[0]);
  Near("gm", Shown(p->lblIaVg, p->lblIaVgmA), gm);
  QVERIFY(p->lblIaProc->text().toInt() > 0);
}

QTEST_MAIN(TestQuickTestE2E)
#include "tst_quicktest.moc"
