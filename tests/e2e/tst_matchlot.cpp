// SPDX-License-Identifier: GPL-3.0-or-later
// A lot of eight simulated 12AX7s, each its own tube of the batch (velmor-sim --spread),
// quick-tested through velmor-cli as a user would test them one by one and kept in one library,
// then matched twice: from the figures velmor-cli printed, and by velmor-cli match from the
// library. Both give the best of every possible grouping of the kept figures.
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

#include <algorithm>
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

  // The eight tests run side by side, eight simulators on com1 to com8 of one folder, all
  // keeping into its one library: most of a quick test is the heater's ramp, which waits the
  // same whatever the machine.
  constexpr int kTubes = 8;
  const QString folder = dir.filePath(QStringLiteral("lot"));
  QVERIFY(QDir().mkpath(folder));
  std::array<SimProcess, kTubes> sims;
  std::array<QProcess, kTubes> clis;
  for (int k = 0; k < kTubes; ++k) {
    QVERIFY2(sims[size_t(k)].start({"--dir", folder, "--port", QString::number(k + 1), "--tube", "12AX7", "--wiring",
                                    "double", "--heater-tau", "0", "--spread", QString::number(k + 1)}),
             qPrintable(sims[size_t(k)].errorOutput()));
    clis[size_t(k)].setWorkingDirectory(folder);
    clis[size_t(k)].start(QStringLiteral(VELMOR_CLI_EXE),
                          {"--json", "--port", QString::number(k + 1), "quick", setup, "--triode", "--type", "12AX7",
                           "--label", QStringLiteral("A%1").arg(k + 1), "--keep"});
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

  // velmor-cli match on the library: the kept figures, read back, grouped as well as can be.
  auto run = [&](const QStringList &args) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral(VELMOR_CLI_EXE), args);
    p.waitForFinished(30000);
    if (p.exitCode() != 0) qWarning("%s", p.readAllStandardError().constData());
    return p.exitCode() == 0 ? QJsonDocument::fromJson(p.readAllStandardOutput()).object() : QJsonObject();
  };
  const QJsonArray kept = run({"--json", "library", "list", "--type", "12AX7"}).value(QStringLiteral("tubes")).toArray();
  QCOMPARE(kept.size(), kTubes);
  std::vector<Tube> keptLot;
  for (const QJsonValue &v : kept) {
    const QJsonObject last = v.toObject().value(QStringLiteral("last")).toObject();
    Tube tube;
    tube.label = v.toObject().value(QStringLiteral("label")).toString();
    for (const QJsonValue &sec : last.value(QStringLiteral("sections")).toArray())
      tube.sections.push_back({sec.toObject().value(QStringLiteral("ia_ma")).toDouble(),
                               sec.toObject().value(QStringLiteral("gm_ma_per_v")).toDouble()});
    tube.conditions = {last.value(QStringLiteral("va")).toDouble(), last.value(QStringLiteral("vs")).toDouble(),
                       last.value(QStringLiteral("vg")).toDouble()};
    keptLot.push_back(tube);
  }
  // The figures kept are the figures measured.
  for (const Tube &t : lot) {
    const auto it = std::find_if(keptLot.begin(), keptLot.end(), [&](const Tube &u) { return u.label == t.label; });
    QVERIFY(it != keptLot.end());
    QCOMPARE(it->sections[0].ia, t.sections[0].ia);
    QCOMPARE(it->sections[1].gm, t.sections[1].gm);
  }
  Options o;
  o.tolIaPercent = o.tolGmPercent = 6;
  Compatibility c(kTubes);
  for (int a = 0; a < kTubes; ++a)
    for (int b = a + 1; b < kTubes; ++b)
      if (const auto m = PairMismatch(keptLot[size_t(a)], keptLot[size_t(b)], o)) c.set(a, b, *m);
  for (const char *arrangement : {"--pairs", "--quads"}) {
    const QJsonObject r = run({"--json", "match", "--type", "ECC83", arrangement, "--tol-ia", "6", "--tol-gm", "6"});
    QCOMPARE(r.keys(), (QStringList{"excluded", "gap", "groups", "left", "optimal"}));
    QCOMPARE(r.value(QStringLiteral("gap")), QJsonValue(0));
    const int size = QByteArray(arrangement) == "--pairs" ? 2 : 4;
    const ExhaustiveBest best = ExhaustiveSearch(c, size);
    const QJsonArray groups = r.value(QStringLiteral("groups")).toArray();
    qInfo("velmor-cli match %s: %s", arrangement, QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
    QCOMPARE(groups.size(), best.count);
    double total = 0;
    int grouped = 0;
    for (int g = 0; g < groups.size(); ++g) {
      const QJsonObject group = groups[g].toObject();
      QCOMPARE(group.value(QStringLiteral("name")).toString(), QStringLiteral("%1%2").arg(size == 2 ? 'P' : 'Q').arg(g + 1));
      const QJsonArray labels = group.value(QStringLiteral("labels")).toArray();
      QCOMPARE(labels.size(), size);
      // Every two members match, and the spread is the worst of their mismatches.
      std::vector<int> members;
      for (const QJsonValue &l : labels)
        members.push_back(int(std::find_if(keptLot.begin(), keptLot.end(), [&](const Tube &u) { return u.label == l.toString(); }) -
                              keptLot.begin()));
      double spread = 0;
      for (size_t x = 0; x < members.size(); ++x)
        for (size_t y = x + 1; y < members.size(); ++y) {
          QVERIFY(members[y] < kTubes && c.matches(members[x], members[y]));
          spread = std::max(spread, c.mismatch(members[x], members[y]));
        }
      QVERIFY(std::abs(group.value(QStringLiteral("spread")).toDouble() - spread) < 1e-12);
      total += spread;
      grouped += size;
    }
    QVERIFY(std::abs(total - best.total) < 1e-9);
    QCOMPARE(r.value(QStringLiteral("left")).toArray().size(), kTubes - grouped);
    QVERIFY(r.value(QStringLiteral("excluded")).toArray().isEmpty());
    QVERIFY(r.value(QStringLiteral("optimal")).toBool());
  }
}

QTEST_MAIN(TestMatchLot)
#include "tst_matchlot.moc"
