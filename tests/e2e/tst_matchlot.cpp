// SPDX-License-Identifier: GPL-3.0-or-later
// A lot of eight simulated 12AX7s, each its own tube of the batch (velmor-sim --spread),
// quick-tested through velmor-cli as a user would test them one by one, then matched from the
// figures velmor-cli printed: the pairs and quads equal the best of every possible grouping.
#include "Fixture.h"
#include "MatchExhaustive.h"
#include "RealTime.h"
#include "ScriptedUi.h"
#include "gui/Form1.h"
#include "gui/QuickTestWindows.h"
#include "match/Match.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <array>

#ifndef VELMOR_CLI_EXE
#error VELMOR_CLI_EXE must name the velmor-cli executable
#endif

using namespace match;

class TestMatchLot : public QObject {
  Q_OBJECT
private slots:
  void eightSimulatedTubes();
};

void TestMatchLot::eightSimulatedTubes() {
  QTemporaryDir dir;
  const QString setup = dir.filePath(QStringLiteral("12AX7-quick.vms"));
  const double vg = -2;
  {
    // The triode quick test's set-up, saved by the window program.
    SimProcess sim;
    QVERIFY2(sim.start({"--dir", dir.path(), "--port", "1", "--tube", "12AX7", "--wiring", "double", "--heater-tau", "0"}),
             qPrintable(sim.errorOutput()));
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    ScriptedUi ui;
    Form1 f;
    f.cmdQT->click();
    quicktest::FrmQTtriode *t = f.frmQTtriode();
    TypeAndEnter(t->txtVa1, QStringLiteral("250"));
    TypeAndEnter(t->txtVa2, QStringLiteral("250"));
    TypeAndEnter(t->txtVg, QString::number(vg));
    TypeAndEnter(t->txtVgProc, QStringLiteral("20"));
    TypeAndEnter(t->txtIa1Nom, QStringLiteral("1"));
    TypeAndEnter(t->txtIa2Nom, QStringLiteral("1"));
    ui.fileNames.push_back(setup);
    f.cmdSaveSetup_Click();
    QDir::setCurrent(oldCwd);
    QVERIFY2(QFile::exists(setup), qPrintable(ui.texts().join(" | ")));
  }

  // The eight tests run side by side, each tube in its own folder: most of a quick test is
  // the heater's ramp, which waits the same whatever the machine.
  constexpr int kTubes = 8;
  std::array<SimProcess, kTubes> sims;
  std::array<QProcess, kTubes> clis;
  for (int k = 0; k < kTubes; ++k) {
    const QString folder = dir.filePath(QStringLiteral("tube%1").arg(k + 1));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY2(sims[size_t(k)].start({"--dir", folder, "--port", "1", "--tube", "12AX7", "--wiring", "double",
                                    "--heater-tau", "0", "--spread", QString::number(k + 1)}),
             qPrintable(sims[size_t(k)].errorOutput()));
    clis[size_t(k)].setWorkingDirectory(folder);
    clis[size_t(k)].start(QStringLiteral(VELMOR_CLI_EXE),
                          {"--json", "quick", setup, "--triode", "--label", QStringLiteral("A%1").arg(k + 1)});
  }
  std::vector<Tube> lot;
  for (QProcess &cli : clis) {
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    const QJsonObject o = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    const QJsonArray sections = o.value(QStringLiteral("sections")).toArray();
    QCOMPARE(sections.size(), 2);
    Tube tube;
    tube.label = o.value(QStringLiteral("label")).toString();
    for (const QJsonValue &v : sections) {
      const QJsonObject s = v.toObject();
      tube.sections.push_back({s.value(QStringLiteral("ia_ma")).toDouble(), s.value(QStringLiteral("gm_ma_per_v")).toDouble()});
    }
    // Section 2 sits on the screen supply: its anode voltage is the screen's.
    tube.conditions = {sections[0].toObject().value(QStringLiteral("va")).toDouble(),
                       sections[1].toObject().value(QStringLiteral("va")).toDouble(), vg};
    qInfo("%s: Ia %.4g %.4g mA, gm %.4g %.4g mA/V", qPrintable(tube.label), tube.sections[0].ia, tube.sections[1].ia,
          tube.sections[0].gm, tube.sections[1].gm);
    lot.push_back(tube);
  }
  QCOMPARE(lot[0].label, QStringLiteral("A1"));
  // Eight different tubes.
  for (size_t a = 0; a < lot.size(); ++a)
    for (size_t b = a + 1; b < lot.size(); ++b) QVERIFY(lot[a].sections[0].ia != lot[b].sections[0].ia);

  for (Arrangement arrangement : {Arrangement::Pairs, Arrangement::Quads}) {
    Options o;
    o.arrangement = arrangement;
    o.tolIaPercent = o.tolGmPercent = 6;
    const Result r = Match(lot, o);
    QVERIFY(r.excluded.empty());
    QVERIFY(r.optimal);
    Compatibility c(int(lot.size()));
    for (size_t a = 0; a < lot.size(); ++a)
      for (size_t b = a + 1; b < lot.size(); ++b)
        if (const auto m = PairMismatch(lot[a], lot[b], o)) c.set(int(a), int(b), *m);
    const int size = arrangement == Arrangement::Pairs ? 2 : 4;
    const ExhaustiveBest best = ExhaustiveSearch(c, size);
    qInfo("%s: %d found, best %d; spread %.5f, best %.5f; %s", size == 2 ? "pairs" : "quads", int(r.groups.size()),
          best.count, r.totalSpread, best.total, QJsonDocument(ToJson(r)).toJson(QJsonDocument::Compact).constData());
    QCOMPARE(int(r.groups.size()), best.count);
    QVERIFY(std::abs(r.totalSpread - best.total) < 1e-9);
    if (size == 2) QVERIFY(best.count >= 2); // a lot in which something matches
  }
}

QTEST_MAIN(TestMatchLot)
#include "tst_matchlot.moc"
