// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-cli quick --at-current and --life against velmor-sim with worn cathodes: the JSON's
// mode, grid voltages and life object, and a tube too worn to reach its data-sheet current
// stopping with the message, nothing measured after the search.
#include "RealTime.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

struct Bench {
  QTemporaryDir dir;
  SimProcess sim;
  QString log;
  bool start(const char *tube, const char *wiring, const char *wear) {
    log = dir.filePath(QStringLiteral("sim.log"));
    return sim.start({"--dir", dir.path(), "--port", "1", "--tube", tube, "--wiring", wiring, "--log", log,
                      "--heater-tau", "0", "--wear", wear});
  }
  QStringList commands() const {
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
};

} // namespace

class TestQuickModes : public QObject {
  Q_OBJECT
private slots:
  void wornTriodeAtCurrentWithLifeTest();
  void tubeThatCannotReachTheCurrent();
};

void TestQuickModes::wornTriodeAtCurrentWithLifeTest() {
  Bench b;
  QVERIFY2(b.start("12AX7", "double", "0.9"), qPrintable(b.sim.errorOutput()));
  const CliRun q = RunCli(b.dir.path(), {"--json", "quick", "--type", "12AX7", "--at-current", "--life", "--warmup", "0"});
  QVERIFY2(q.exit == 0, qPrintable(q.err + q.out));
  const QJsonObject o = q.json();
  QCOMPARE(o.value("mode").toString(), QStringLiteral("at-current"));
  const QJsonArray sections = o.value("sections").toArray();
  QCOMPARE(sections.size(), 2);
  for (const QJsonValue &v : sections) {
    const QJsonObject sec = v.toObject();
    QVERIFY(sec.value("vg").isDouble());
    QVERIFY(sec.value("vg").toDouble() > -2); // a worn tube needs less bias for its 1.2 mA
    QVERIFY2(std::abs(sec.value("ia_ma").toDouble() / 1.2 - 1) < 0.1, qPrintable(q.out));
  }
  const QJsonObject life = o.value("life").toObject();
  QCOMPARE(life.keys(), (QStringList{"gm_fall_pct", "heater_pct", "ia_fall_pct", "verdict"}));
  QCOMPARE(life.value("heater_pct").toDouble(), 90.0);
  QVERIFY(life.value("gm_fall_pct").toDouble() > 10);
  QCOMPARE(life.value("verdict").toString(), QStringLiteral("weak emission"));
  const QStringList cmds = b.commands();
  QVERIFY(cmds.size() > 20);
  QCOMPARE(cmds.back().left(2), QStringLiteral("40")); // the heater switched off at the end
}

void TestQuickModes::tubeThatCannotReachTheCurrent() {
  Bench b;
  QVERIFY2(b.start("12AX7", "double", "0.97"), qPrintable(b.sim.errorOutput()));
  const CliRun q = RunCli(b.dir.path(), {"quick", "--type", "12AX7", "--at-current", "--warmup", "0"});
  QCOMPARE(q.exit, 4);
  QVERIFY2(q.err.contains(QStringLiteral("The tube cannot reach Ia1 1.2 mA")), qPrintable(q.err));
  QVERIFY(q.out.isEmpty());
  // After the ramp: the settings, at most 8 search points, the end command, the heater off.
  const QStringList cmds = b.commands();
  const qsizetype k = cmds.indexOf(QStringLiteral("300000000000000000"));
  QVERIFY2(k > 0, qPrintable(cmds.join(' ')));
  qsizetype first = k;
  while (first > 0 && cmds[first - 1].startsWith(QStringLiteral("10"))) --first;
  QVERIFY(cmds[first - 1].startsWith(QStringLiteral("00")));
  QVERIFY2(k - first >= 1 && k - first <= 8, qPrintable(cmds.join(' ')));
  QCOMPARE(cmds.mid(k + 1).size(), qsizetype(1));
  QCOMPARE(cmds.back(), QStringLiteral("400000000000000000"));
}

QTEST_MAIN(TestQuickModes)
#include "tst_quickmodes.moc"
