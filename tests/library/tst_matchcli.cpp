// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-cli on a lot kept with families: the stock state set by `library stock`, mates from
// stock, matching over a box or a load line of the families, the tubes left out and why, the
// groups' figures, Label groups marking the tubes reserved, and the exit statuses.
#include "library/MatchLot.h"
#include "velmorsim/TubeModel.h"

#include "RealTime.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace library;

namespace {

const QDateTime kWhen = QDateTime(QDate(2026, 5, 2), QTime(10, 0), Qt::UTC);

// Tube `seed` of a 12AX7 batch: a quick test (one section, 250 V, -2 V) and an anode family,
// from the simulator's law.
void Keep(Library &lib, const QString &label, unsigned seed, bool family = true) {
  const velmorsim::TubeParams p = velmorsim::sampleOfType(velmorsim::tubeParams(velmorsim::Tube::T12AX7), seed);
  QuickResult q;
  q.va = 250, q.vs = 250, q.vg = -2;
  QuickSection s;
  s.iaMa = velmorsim::triodeCurrent(p, 250, -2);
  s.gm = (velmorsim::triodeCurrent(p, 250, -1.8) - velmorsim::triodeCurrent(p, 250, -2.2)) / 0.4;
  q.sections = {s};
  QString error;
  QVERIFY2(lib.keepQuick(label, QStringLiteral("12AX7"), {}, q, {QStringLiteral("anode")}, kWhen, &error), qPrintable(error));
  if (!family) return;
  FamilyResult f;
  int curve = 0;
  for (double vg = -4; vg <= 0.001; vg += 0.5) {
    ++curve;
    for (double va = 20; va <= 300.001; va += 10)
      f.rows.push_back({double(curve), velmorsim::triodeCurrent(p, va, vg), 0, 6.3, vg, 0, va});
  }
  QVERIFY2(lib.keepFamily(label, QStringLiteral("12AX7"), {}, f, {QStringLiteral("anode family")}, kWhen.addSecs(1), &error),
           qPrintable(error));
}

} // namespace

class TestMatchCli : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void stock();
  void mates();
  void region();
  void usage_data();
  void usage();

private:
  QTemporaryDir m_dir;
  QString m_folder;
  std::vector<match::Tube> m_lot;
};

void TestMatchCli::initTestCase() {
  m_folder = m_dir.path();
  QString error;
  auto lib = Library::Open(QDir(m_folder).filePath(kLibraryFileName), &error);
  QVERIFY2(lib, qPrintable(error));
  for (unsigned seed = 1; seed <= 12; ++seed) Keep(*lib, QStringLiteral("T%1").arg(seed, 2, 10, QLatin1Char('0')), seed);
  Keep(*lib, QStringLiteral("T13"), 13, false); // never traced
}

void TestMatchCli::stock() {
  QCOMPARE(RunCli(m_folder, {"library", "stock", "T12", "sold"}).exit, 0);
  CliRun r = RunCli(m_folder, {"library", "stock", "T11", "lent"});
  QCOMPARE(r.exit, 2);
  QVERIFY2(r.err.contains(QStringLiteral("library stock takes LABEL in|reserved|sold")), qPrintable(r.err));
  r = RunCli(m_folder, {"library", "stock", "Z99", "sold"});
  QCOMPARE(r.exit, 4);
  QVERIFY2(r.err.split('\n').contains(QStringLiteral("The library holds no tube \"Z99\"")), qPrintable(r.err));
  r = RunCli(m_folder, {"--json", "library", "list"});
  QCOMPARE(r.exit, 0);
  QStringList states;
  for (const QJsonValue &t : r.json().value("tubes").toArray()) states << t.toObject().value("stock").toString();
  QCOMPARE(states.count(QStringLiteral("sold")), 1);
  QCOMPARE(states.count(QStringLiteral("in")), 12);
  // Sold: never matched.
  r = RunCli(m_folder, {"match", "--type", "12AX7", "--pairs", "--tol-ia", "50", "--tol-gm", "50"});
  QVERIFY2(r.out.split('\n').contains(QStringLiteral("Left out: T12, not in stock")), qPrintable(r.out));
  QCOMPARE(RunCli(m_folder, {"library", "stock", "T12", "in"}).exit, 0);
}

void TestMatchCli::mates() {
  QString error;
  auto lib = Library::Open(QDir(m_folder).filePath(kLibraryFileName), &error, false);
  QVERIFY(lib);
  const auto lot = MatchLot(*lib, QStringLiteral("12AX7"), &error);
  QVERIFY(lot);
  QCOMPARE(RunCli(m_folder, {"library", "stock", "T03", "reserved"}).exit, 0);
  QCOMPARE(RunCli(m_folder, {"library", "stock", "T04", "sold"}).exit, 0);
  CliRun r = RunCli(m_folder, {"--json", "match", "--type", "12AX7", "--mate", "T01,T02", "--count", "3", "--tol-ia", "20",
                               "--tol-gm", "20"});
  QCOMPARE(r.exit, 0);
  // The same ranking worked out here from the kept figures.
  std::vector<match::Tube> open = *lot;
  match::Options o;
  o.tolIaPercent = o.tolGmPercent = 20;
  std::vector<std::pair<double, QString>> ranked;
  for (size_t c = 2; c < open.size(); ++c) {
    if (open[c].label == QStringLiteral("T03") || open[c].label == QStringLiteral("T04")) continue;
    const auto a = match::PairMismatch(open[0], open[c], o), b = match::PairMismatch(open[1], open[c], o);
    if (a && b) ranked.push_back({std::max(*a, *b), open[c].label});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
  QVERIFY(ranked.size() >= 3);
  const QJsonObject j = r.json();
  QCOMPARE(j.keys(), (QStringList{"for", "mates"}));
  QCOMPARE(j.value("for").toArray(), QJsonArray({"T01", "T02"}));
  const QJsonArray mates = j.value("mates").toArray();
  QCOMPARE(mates.size(), 3);
  for (int k = 0; k < 3; ++k) {
    const QJsonObject m = mates[k].toObject();
    QCOMPARE(m.value("label").toString(), ranked[size_t(k)].second);
    QCOMPARE(m.value("mismatch").toDouble(), ranked[size_t(k)].first);
    const match::Tube &t = *std::find_if(open.begin(), open.end(), [&](const match::Tube &x) { return x.label == ranked[size_t(k)].second; });
    QCOMPARE(m.value("figures").toObject().value("ia").toArray()[0].toDouble(), t.sections[0].ia);
    QVERIFY(m.value("figures").toObject().value("is").isNull());
  }
  // The text: best first, and the reserved and sold ones left out.
  r = RunCli(m_folder, {"match", "--type", "12AX7", "--mate", "T01,T02", "--tol-ia", "20", "--tol-gm", "20"});
  QCOMPARE(r.exit, 0);
  const QStringList lines = r.out.split('\n');
  QCOMPARE(lines[0], QStringLiteral("Mates for T01, T02:"));
  QVERIFY(lines[1].startsWith(QStringLiteral("  ") + ranked[0].second + QStringLiteral("  mismatch ")));
  QVERIFY(lines.contains(QStringLiteral("Left out: T03, not in stock")));
  QVERIFY(lines.contains(QStringLiteral("Left out: T04, not in stock")));
  // Default count 5; a tube not kept.
  QCOMPARE(RunCli(m_folder, {"--json", "match", "--type", "12AX7", "--mate", "T05", "--tol-ia", "50", "--tol-gm", "50"})
               .json().value("mates").toArray().size(),
           5);
  r = RunCli(m_folder, {"match", "--type", "12AX7", "--mate", "T99"});
  QCOMPARE(r.exit, 4);
  QVERIFY2(r.err.split('\n').contains(QStringLiteral("No tube \"T99\" in the lot")), qPrintable(r.err));
  QCOMPARE(RunCli(m_folder, {"library", "stock", "T03", "in"}).exit, 0);
  QCOMPARE(RunCli(m_folder, {"library", "stock", "T04", "in"}).exit, 0);
}

void TestMatchCli::region() {
  // Over a box: T13 has no family; the JSON's groups carry their members' figures.
  CliRun r = RunCli(m_folder, {"--json", "match", "--type", "12AX7", "--pairs", "--region", "va=100..300,vg=-3..-1"});
  QCOMPARE(r.exit, 0);
  QJsonObject j = r.json();
  QCOMPARE(j.value("excluded").toArray(), QJsonArray({"T13"}));
  const QJsonArray groups = j.value("groups").toArray();
  QVERIFY(!groups.isEmpty());
  for (const QJsonValue &g : groups) {
    const QJsonArray figures = g.toObject().value("figures").toArray();
    QCOMPARE(figures.size(), 2);
    QCOMPARE(figures[0].toObject().value("label"), g.toObject().value("labels").toArray()[0]);
    QVERIFY(figures[0].toObject().value("gm").toArray()[0].toDouble() > 0);
  }
  // The same as the matching over the library's lot.
  QString error;
  auto lib = Library::Open(QDir(m_folder).filePath(kLibraryFileName), &error, false);
  const auto lot = MatchLot(*lib, QStringLiteral("12AX7"), &error, true);
  match::Options o;
  o.region = match::ParseRegion(match::Region::Kind::Box, QStringLiteral("va=100..300,vg=-3..-1"), &error);
  QCOMPARE(QJsonDocument(match::ToJson(match::Match(*lot, o), &*lot)).toJson(QJsonDocument::Compact).trimmed(), r.out.trimmed().toUtf8());
  r = RunCli(m_folder, {"match", "--type", "12AX7", "--pairs", "--region", "va=100..300,vg=-3..-1"});
  QVERIFY2(r.out.startsWith(QStringLiteral("Compared over Va 100..300 V, Vg -3..-1 V: 12 tubes\n")), qPrintable(r.out));
  QVERIFY(r.out.contains(QStringLiteral("Left out: T13, with no family covering the region\n")));
  // Along a load line; mates over a region.
  r = RunCli(m_folder, {"--json", "match", "--type", "12AX7", "--quads", "--load-line", "bplus=300,rl=100,bias=-1.5",
                        "--tol-ia", "10", "--tol-gm", "10"});
  QCOMPARE(r.exit, 0);
  QCOMPARE(r.json().value("excluded").toArray(), QJsonArray({"T13"}));
  r = RunCli(m_folder, {"--json", "match", "--type", "12AX7", "--mate", "T01", "--region", "va=100..300,vg=-3..-1",
                        "--tol-ia", "30", "--tol-gm", "30"});
  QCOMPARE(r.exit, 0);
  QVERIFY(!r.json().value("mates").toArray().isEmpty());
  // Outside every family: status 4.
  r = RunCli(m_folder, {"match", "--type", "12AX7", "--pairs", "--region", "va=350..400,vg=-3..-1"});
  QCOMPARE(r.exit, 4);
  QVERIFY2(r.err.split('\n').contains(QStringLiteral("The region (Va 350..400 V, Vg -3..-1 V) lies outside every kept anode family of the type's tubes")),
           qPrintable(r.err));
  QCOMPARE(RunCli(m_folder, {"match", "--type", "12AX7", "--mate", "T01", "--load-line", "bplus=1000,rl=1,bias=-40"}).exit, 4);
  // Label groups and reserve them.
  r = RunCli(m_folder, {"--json", "match", "--type", "12AX7", "--pairs", "--region", "va=100..300,vg=-3..-1", "--label-groups", "--reserve"});
  QCOMPARE(r.exit, 0);
  QStringList grouped;
  for (const QJsonValue &g : r.json().value("groups").toArray())
    for (const QJsonValue &l : g.toObject().value("labels").toArray()) grouped << l.toString();
  for (const TubeSummary &t : lib->list()) QCOMPARE(t.stock == match::Stock::Reserved, grouped.contains(t.label));
  for (const QString &label : grouped) QCOMPARE(RunCli(m_folder, {"library", "stock", label, "in"}).exit, 0);
}

void TestMatchCli::usage_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("error");
  QTest::newRow("region and load line") << QStringList{"match", "--type", "12AX7", "--pairs", "--region", "va=1..2,vg=-1..0",
                                                       "--load-line", "bplus=300,rl=100,bias=-1"}
                                        << "match takes one of --region and --load-line, once";
  QTest::newRow("bad region") << QStringList{"match", "--type", "12AX7", "--pairs", "--region", "va=100..300"}
                              << "--region va=100..300: vg is missing";
  QTest::newRow("bad load line") << QStringList{"match", "--type", "12AX7", "--pairs", "--load-line", "bplus=300,rl=100,bias=2"}
                                 << "--load-line bplus=300,rl=100,bias=2: bias takes a grid voltage below 0 V";
  QTest::newRow("mate and pairs") << QStringList{"match", "--type", "12AX7", "--pairs", "--mate", "T01"}
                                  << "--mate takes neither --pairs, --quads nor --label-groups";
  QTest::newRow("four to mate") << QStringList{"match", "--type", "12AX7", "--mate", "A,B,C,D"} << "--mate takes one to three labels";
  QTest::newRow("count alone") << QStringList{"match", "--type", "12AX7", "--pairs", "--count", "3"} << "--count belongs to --mate";
  QTest::newRow("count zero") << QStringList{"match", "--type", "12AX7", "--mate", "T01", "--count", "0"}
                              << "--count takes a whole number from 1 up, not 0";
  QTest::newRow("reserve alone") << QStringList{"match", "--type", "12AX7", "--pairs", "--reserve"} << "--reserve needs --label-groups";
  QTest::newRow("bad is tolerance") << QStringList{"match", "--type", "12AX7", "--pairs", "--tol-is", "x"}
                                    << "--tol-is takes a number from 0 up, not x";
}

void TestMatchCli::usage() {
  QFETCH(QStringList, args);
  QFETCH(QString, error);
  const CliRun r = RunCli(m_folder, args);
  QCOMPARE(r.exit, 2);
  QVERIFY2(r.err.split('\n').contains(QStringLiteral("velmor-cli: ") + error), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestMatchCli)
#include "tst_matchcli.moc"
