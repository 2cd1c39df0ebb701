// SPDX-License-Identifier: GPL-3.0-or-later
// The lot a matching takes from the library: each tube of the type (asked by an alias) with
// its latest quick test and family, tubes of other types and tubes never quick-tested; the
// group names written back, replacing an earlier matching's; and a file of the first schema
// brought up to date with its tubes intact.
#include "library/MatchLot.h"
#include "OldSchema.h"

#include "RealTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace library;

namespace {

const QDateTime kWhen = QDateTime(QDate(2026, 5, 2), QTime(10, 0), Qt::UTC);
const QStringList kSetup = {QStringLiteral(" 19500         dblVheat")};

QuickResult Quick(double ia1, double gm1, double ia2, double gm2, double va = 250, bool unbalanced = false) {
  QuickResult q;
  q.va = va;
  q.vs = 250;
  q.vg = -2;
  q.sections = {QuickSection{ia1, std::nullopt, gm1, {}, {}, {}, {}}, QuickSection{ia2, std::nullopt, gm2, {}, {}, {}, {}}};
  q.unbalanced = unbalanced;
  return q;
}

// Two curves with an end row and a point never measured, which the lot must not carry.
FamilyResult Curves(double shift) {
  FamilyResult f;
  for (int c = 1; c <= 2; ++c)
    for (int p = 0; p <= 4; ++p) f.rows.push_back({double(c), (1.0 + shift) * p * c, 0, 6.3, -1.0 * c, 0, 50.0 * p});
  f.rows.push_back({2, std::nan(""), 0, 6.3, -2, 0, 250});
  f.rows.push_back({0, 0, 0, 0, 0, 0, 0});
  return f;
}

// A folder whose library holds six 12AX7s: two close pairs, a tube matching none, one tested
// at another anode voltage; and an unbalanced tube that matches the lone one.
void FillLot(const QString &folder) {
  QString error;
  auto lib = Library::Open(QDir(folder).filePath(kLibraryFileName), &error);
  QVERIFY2(lib, qPrintable(error));
  struct Row {
    const char *label;
    double ia, va;
    bool unbalanced;
  };
  for (const Row &r : {Row{"A", 1.00, 250, false}, Row{"B", 1.02, 250, false}, Row{"C", 1.50, 250, false},
                       Row{"D", 1.51, 250, false}, Row{"E", 3.0, 250, false}, Row{"F", 1.0, 300, false},
                       Row{"G", 3.05, 250, true}})
    QVERIFY(lib->keepQuick(QString::fromLatin1(r.label), QStringLiteral("12AX7"), {},
                           Quick(r.ia, 1.6, r.ia, 1.6, r.va, r.unbalanced), kSetup, kWhen, &error));
}

} // namespace

class TestMatchLotFromLibrary : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
private slots:
  void lotOfAType();
  void labelGroups();
  void firstSchemaIsBroughtUpToDate();
  void commandLine_data();
  void commandLine();
  void commandLineLabelsGroups();
};

void TestMatchLotFromLibrary::lotOfAType() {
  QString error;
  auto lib = Library::Open(m_dir.filePath(QStringLiteral("lot.sqlite")), &error);
  QVERIFY2(lib, qPrintable(error));
  QVERIFY(lib->keepQuick(QStringLiteral("B"), QStringLiteral("12AX7"), {}, Quick(9, 9, 9, 9), kSetup, kWhen, &error));
  // The latest quick test counts, whatever was kept in between.
  QVERIFY(lib->keepFamily(QStringLiteral("B"), QStringLiteral("12AX7"), {}, Curves(0), {QStringLiteral("anode")}, kWhen.addSecs(5), &error));
  QVERIFY(lib->keepQuick(QStringLiteral("B"), QStringLiteral("12AX7"), {}, Quick(1.1, 1.6, 1.0, 1.5, 250, true), kSetup,
                         kWhen.addSecs(10), &error));
  QVERIFY(lib->keepQuick(QStringLiteral("A"), QStringLiteral("ECC83"), {}, Quick(1.2, 1.7, 1.2, 1.7, 300), kSetup, kWhen, &error));
  QVERIFY(lib->keepFamily(QStringLiteral("C"), QStringLiteral("12AX7"), {}, Curves(0.1), {QStringLiteral("anode")}, kWhen, &error));
  QuickResult noGm = Quick(1.1, 1.6, 1.0, 1.5);
  noGm.sections[1].gm.reset();
  QVERIFY(lib->keepQuick(QStringLiteral("D"), QStringLiteral("12AX7"), {}, noGm, kSetup, kWhen, &error));
  QVERIFY(lib->keepQuick(QStringLiteral("E"), QStringLiteral("EL84"), {}, Quick(40, 10, 40, 10), kSetup, kWhen, &error));

  QVERIFY(!MatchLot(*lib, QStringLiteral("XYZ99"), &error));
  QVERIFY2(error.contains(QStringLiteral("XYZ99")), qPrintable(error));

  const auto lot = MatchLot(*lib, QStringLiteral("ecc83"), &error);
  QVERIFY2(lot, qPrintable(error));
  QCOMPARE(lot->size(), size_t(3));
  const match::Tube &a = (*lot)[0], &b = (*lot)[1], &d = (*lot)[2];
  QCOMPARE(a.label, QStringLiteral("A"));
  // A ran at 300 V, under no recipe, while most of the lot ran the data sheet's: it brings its
  // figures but compares with no tube.
  QCOMPARE(a.sections[0].ia, 1.2);
  QVERIFY(std::isnan(a.conditions.va));
  QVERIFY(!a.family);
  QCOMPARE(b.label, QStringLiteral("B"));
  QCOMPARE(b.sections.size(), size_t(2));
  QCOMPARE(b.sections[0].ia, 1.1);
  QCOMPARE(b.sections[1].gm, 1.5);
  QCOMPARE(b.conditions.vs, 250.0);
  QCOMPARE(b.conditions.vg, -2.0);
  QVERIFY(b.unbalanced);
  QVERIFY(b.family);
  QCOMPARE(b.family->size(), size_t(10));
  QCOMPARE(b.familySetup, QStringLiteral("anode"));
  QCOMPARE(b.family->back().va, 200.0);
  QCOMPARE(b.family->back().vg, -2.0);
  QCOMPARE(b.family->back().ia, 8.0);
  QCOMPARE(d.label, QStringLiteral("D"));
  QCOMPARE(d.sections[1].gm, 0.0);
  // C was never quick-tested and E is another type: neither is in the lot. With D, most of the
  // lot ran at 250 V; A is left out, and so is D for its missing gm.
  const match::Result r = match::Match(*lot, match::Options{});
  QCOMPARE(r.excluded.size(), size_t(2));
  QCOMPARE(r.excluded[0].label, QStringLiteral("A"));
  QCOMPARE(r.excluded[0].reason, match::Reason::OtherConditions);
  QCOMPARE(r.excluded[1].label, QStringLiteral("D"));
  QCOMPARE(r.excluded[1].reason, match::Reason::ZeroFigure);
}

void TestMatchLotFromLibrary::labelGroups() {
  QString error;
  auto lib = Library::Open(m_dir.filePath(QStringLiteral("groups.sqlite")), &error);
  QVERIFY2(lib, qPrintable(error));
  const double ia[] = {1.00, 1.01, 1.50, 1.52, 2.5};
  for (int k = 0; k < 5; ++k)
    QVERIFY(lib->keepQuick(QStringLiteral("T%1").arg(k), QStringLiteral("12AX7"), {}, Quick(ia[k], 1.6, ia[k], 1.6), kSetup, kWhen, &error));
  QVERIFY(lib->keepQuick(QStringLiteral("E"), QStringLiteral("EL84"), {}, Quick(40, 10, 40, 10), kSetup, kWhen, &error));
  QVERIFY(lib->setGroups(QStringLiteral("EL84"), {{QStringLiteral("E"), QStringLiteral("P1")}}, &error));

  const auto lot = MatchLot(*lib, QStringLiteral("12AX7"), &error);
  QVERIFY(lot);
  const match::Result pairs = match::Match(*lot, match::Options{});
  QCOMPARE(pairs.groups.size(), size_t(2));
  QVERIFY2(LabelGroups(*lib, QStringLiteral("12AX7"), pairs, &error), qPrintable(error));
  auto groupOf = [&](const char *label) { return lib->tube(QString::fromLatin1(label))->group; };
  QCOMPARE(groupOf("T0"), QStringLiteral("P1"));
  QCOMPARE(groupOf("T1"), QStringLiteral("P1"));
  QCOMPARE(groupOf("T2"), QStringLiteral("P2"));
  QCOMPARE(groupOf("T4"), QString());

  // A new matching replaces the old groups of its type only.
  match::Result one;
  one.groups.push_back({QStringLiteral("Q1"), {QStringLiteral("T4")}, {4}, 0.0});
  QVERIFY(LabelGroups(*lib, QStringLiteral("ECC83"), one, &error));
  QCOMPARE(groupOf("T0"), QString());
  QCOMPARE(groupOf("T4"), QStringLiteral("Q1"));
  QCOMPARE(groupOf("E"), QStringLiteral("P1"));

  // A label not of the type changes nothing.
  one.groups.push_back({QStringLiteral("Q2"), {QStringLiteral("E")}, {5}, 0.0});
  QVERIFY(!LabelGroups(*lib, QStringLiteral("12AX7"), one, &error));
  QVERIFY2(error.contains(QStringLiteral("\"E\"")), qPrintable(error));
  QCOMPARE(groupOf("T4"), QStringLiteral("Q1"));
  QCOMPARE(groupOf("E"), QStringLiteral("P1"));
}

void TestMatchLotFromLibrary::firstSchemaIsBroughtUpToDate() {
  const QString path = m_dir.filePath(QStringLiteral("v1.sqlite"));
  QString error;
  {
    auto lib = Library::Open(path, &error);
    QVERIFY2(lib, qPrintable(error));
    QVERIFY(lib->keepQuick(QStringLiteral("old"), QStringLiteral("12AX7"), QStringLiteral("kept by version 1"),
                           Quick(1, 1.6, 1, 1.6), kSetup, kWhen, &error));
  }
  // The tubes table as the first schema made it.
  QCOMPARE(UndoSchemaTo(path, 1), QString());

  auto lib = Library::Open(path, &error, false);
  QVERIFY2(lib, qPrintable(error));
  const auto old = lib->tube(QStringLiteral("old"));
  QVERIFY(old);
  QCOMPARE(old->notes, QStringLiteral("kept by version 1"));
  QCOMPARE(old->group, QString());
  QCOMPARE(old->stock, match::Stock::InStock);
  QVERIFY2(lib->setGroups(QStringLiteral("12AX7"), {{QStringLiteral("old"), QStringLiteral("P1")}}, &error), qPrintable(error));
  QCOMPARE(lib->tube(QStringLiteral("old"))->group, QStringLiteral("P1"));
}

void TestMatchLotFromLibrary::commandLine_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("exit");
  QTest::addColumn<QString>("out"); // JSON, or a line of the text output, or of the error
  QTest::newRow("pairs") << QStringList{"--json", "match", "--type", "12AX7", "--pairs"} << 0
                         << R"({"excluded":["F"],"gap":0,"groups":[{"figures":[{"gm":[1.6,1.6],"ia":[1.5,1.5],"is":null,"label":"C"},{"gm":[1.6,1.6],"ia":[1.51,1.51],"is":null,"label":"D"}],"labels":["C","D"],"name":"P1","spread":0.006644518272425255},)"
                            R"({"figures":[{"gm":[1.6,1.6],"ia":[3,3],"is":null,"label":"E"},{"gm":[1.6,1.6],"ia":[3.05,3.05],"is":null,"label":"G"}],"labels":["E","G"],"name":"P2","spread":0.016528925619834652},)"
                            R"({"figures":[{"gm":[1.6,1.6],"ia":[1,1],"is":null,"label":"A"},{"gm":[1.6,1.6],"ia":[1.02,1.02],"is":null,"label":"B"}],"labels":["A","B"],"name":"P3","spread":0.01980198019801982}],"left":[],"optimal":true})";
  QTest::newRow("leave out unbalanced")
      << QStringList{"--json", "match", "--type", "ECC83", "--pairs", "--leave-out-unbalanced"} << 0
      << R"({"excluded":["F","G"],"gap":0,"groups":[{"figures":[{"gm":[1.6,1.6],"ia":[1.5,1.5],"is":null,"label":"C"},{"gm":[1.6,1.6],"ia":[1.51,1.51],"is":null,"label":"D"}],"labels":["C","D"],"name":"P1","spread":0.006644518272425255},)"
         R"({"figures":[{"gm":[1.6,1.6],"ia":[1,1],"is":null,"label":"A"},{"gm":[1.6,1.6],"ia":[1.02,1.02],"is":null,"label":"B"}],"labels":["A","B"],"name":"P2","spread":0.01980198019801982}],"left":["E"],"optimal":true})";
  QTest::newRow("tight") << QStringList{"--json", "match", "--type", "12AX7", "--pairs", "--tol-ia", "1", "--tol-gm", "1"} << 0
                         << R"({"excluded":["F"],"gap":0,"groups":[{"figures":[{"gm":[1.6,1.6],"ia":[1.5,1.5],"is":null,"label":"C"},{"gm":[1.6,1.6],"ia":[1.51,1.51],"is":null,"label":"D"}],"labels":["C","D"],"name":"P1","spread":0.006644518272425255}],)"
                            R"("left":["A","B","E","G"],"optimal":true})";
  QTest::newRow("quads") << QStringList{"--json", "match", "--type", "12AX7", "--quads", "--tol-ia", "50"} << 0
                         << R"({"excluded":["F"],"gap":0,"groups":[{"figures":[{"gm":[1.6,1.6],"ia":[1,1],"is":null,"label":"A"},{"gm":[1.6,1.6],"ia":[1.02,1.02],"is":null,"label":"B"},{"gm":[1.6,1.6],"ia":[1.5,1.5],"is":null,"label":"C"},{"gm":[1.6,1.6],"ia":[1.51,1.51],"is":null,"label":"D"}],"labels":["A","B","C","D"],"name":"Q1","spread":0.4063745019920319}],)"
                            R"("left":["E","G"],"optimal":true})";
  QTest::newRow("text") << QStringList{"match", "--type", "12AX7", "--pairs"} << 0
                        << "  G  Ia1 3.050 mA gm1 1.600 mA/V  Ia2 3.050 mA gm2 1.600 mA/V  balance 0.00% unbalanced";
  QTest::newRow("text left out") << QStringList{"match", "--type", "12AX7", "--pairs"} << 0
                                 << "Left out: F, tested at other conditions";
  QTest::newRow("no arrangement") << QStringList{"match", "--type", "12AX7"} << 2 << "match needs one of --pairs and --quads";
  QTest::newRow("both arrangements") << QStringList{"match", "--type", "12AX7", "--pairs", "--quads"} << 2
                                     << "match needs one of --pairs and --quads";
  QTest::newRow("no type") << QStringList{"match", "--pairs"} << 2 << "match needs --type";
  QTest::newRow("negative tolerance") << QStringList{"match", "--type", "12AX7", "--pairs", "--tol-gm", "-1"} << 2
                                      << "--tol-gm takes a number from 0 up, not -1";
  QTest::newRow("bad curve tolerance") << QStringList{"match", "--type", "12AX7", "--pairs", "--tol-curve", "x"} << 2
                                       << "--tol-curve takes a number from 0 up, not x";
  QTest::newRow("unknown option") << QStringList{"match", "--type", "12AX7", "--pairs", "--triples"} << 2 << "unknown option --triples";
  QTest::newRow("unknown type") << QStringList{"match", "--type", "XYZ99", "--pairs"} << 4
                                << "The library knows no tube type \"XYZ99\"";
}

void TestMatchLotFromLibrary::commandLine() {
  QFETCH(QStringList, args);
  QFETCH(int, exit);
  QFETCH(QString, out);
  const QString folder = m_dir.filePath(QStringLiteral("cli"));
  if (!QFileInfo::exists(folder)) {
    QVERIFY(QDir().mkpath(folder));
    FillLot(folder);
  }
  const CliRun r = RunCli(folder, args);
  QCOMPARE(r.exit, exit);
  if (out.startsWith(QLatin1Char('{'))) QCOMPARE(r.out.trimmed(), out);
  else QVERIFY2((exit ? r.err : r.out).split(QLatin1Char('\n')).contains(exit == 2 ? QStringLiteral("velmor-cli: ") + out : out),
                qPrintable(r.out + r.err));
}

void TestMatchLotFromLibrary::commandLineLabelsGroups() {
  QTemporaryDir empty;
  // Asking where nothing was kept makes no library, and finds nothing.
  CliRun r = RunCli(empty.path(), {"--json", "match", "--type", "12AX7", "--pairs"});
  QCOMPARE(r.exit, 0);
  QCOMPARE(r.out.trimmed(), QStringLiteral(R"({"excluded":[],"gap":0,"groups":[],"left":[],"optimal":true})"));
  QVERIFY(!QFileInfo::exists(QDir(empty.path()).filePath(kLibraryFileName)));
  QCOMPARE(RunCli(empty.path(), {"match", "--type", "XYZ99", "--quads"}).exit, 4);
  // A library that is not one.
  QFile junk(QDir(empty.path()).filePath(kLibraryFileName));
  QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("not a library at all") > 0);
  junk.close();
  r = RunCli(empty.path(), {"match", "--type", "12AX7", "--pairs"});
  QCOMPARE(r.exit, 3);
  QVERIFY2(r.err.contains(kLibraryFileName), qPrintable(r.err));

  const QString folder = m_dir.filePath(QStringLiteral("label"));
  QVERIFY(QDir().mkpath(folder));
  FillLot(folder);
  QCOMPARE(RunCli(folder, {"match", "--type", "12AX7", "--pairs", "--label-groups"}).exit, 0);
  QString error;
  auto lib = Library::Open(QDir(folder).filePath(kLibraryFileName), &error, false);
  QVERIFY(lib);
  QStringList groups;
  for (const TubeSummary &t : lib->list()) groups << t.label + QLatin1Char('=') + t.group;
  QCOMPARE(groups, (QStringList{"A=P3", "B=P3", "C=P1", "D=P1", "E=P2", "F=", "G=P2"}));
}

QTEST_GUILESS_MAIN(TestMatchLotFromLibrary)
#include "tst_matchlot.moc"
