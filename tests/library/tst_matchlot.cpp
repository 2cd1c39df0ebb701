// The lot a matching takes from the library: each tube of the type (asked by an alias) with
// its latest quick test and family, tubes of other types and tubes never quick-tested; the
// group names written back, replacing an earlier matching's; and a file of the first schema
// brought up to date with its tubes intact.
#include "library/MatchLot.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace

class TestMatchLotFromLibrary : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
private slots:
  void lotOfAType();
  void labelGroups();
  void firstSchemaIsBroughtUpToDate();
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
  QCOMPARE(a.conditions.va, 300.0);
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
  {
    // The tubes table as the first schema made it.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("ALTER TABLE tubes DROP COLUMN match_group")));
    QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=1")));
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("v1"));

  auto lib = Library::Open(path, &error, false);
  QVERIFY2(lib, qPrintable(error));
  const auto old = lib->tube(QStringLiteral("old"));
  QVERIFY(old);
  QCOMPARE(old->notes, QStringLiteral("kept by version 1"));
  QCOMPARE(old->group, QString());
  QVERIFY2(lib->setGroups(QStringLiteral("12AX7"), {{QStringLiteral("old"), QStringLiteral("P1")}}, &error), qPrintable(error));
  QCOMPARE(lib->tube(QStringLiteral("old"))->group, QStringLiteral("P1"));
}

QTEST_GUILESS_MAIN(TestMatchLotFromLibrary)
#include "tst_matchlot.moc"
