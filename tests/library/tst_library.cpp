// SPDX-License-Identifier: GPL-3.0-or-later
// The tube library's file: keeping and reading back quick tests and families value for value,
// hostile labels and notes, the files it must refuse (and leave as they were), the starter set,
// and the report's PDF as pdftotext reads it.
#include "library/Library.h"
#include "library/Report.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace library;

namespace {

const QDateTime kWhen = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53, 589), Qt::UTC);

// A double triode's quick test with figures that survive no rounding by accident.
QuickResult DoubleTriodeTest(double gm1 = 1.6 * 0.913, double gm2 = 1.6 * 0.871) {
  QuickResult q;
  q.kind = 1;
  q.va = 250;
  q.vs = 250;
  q.vg = -2;
  q.vaPct = 10;
  q.vsPct = 10;
  q.vgPct = 10.000000000000002;
  q.nominal1 = q.nominal2 = 1.2;
  for (int r = 0; r < 5; ++r)
    q.points.push_back({1.0 + r, 1.1 + r / 3.0, 1.05 + r / 7.0, 6.3, -2 - 0.2 * r, 250.0 / 3, 250 + r * std::sqrt(2.0)});
  QuickSection a{1.0873, std::nullopt, gm1, 68123.456789, 99.87654321, 1.0873 / 1.2 * 100, gm1 / 1.6 * 100};
  QuickSection b{0.9981, std::nullopt, gm2, 71234.5, 101.25, 0.9981 / 1.2 * 100, gm2 / 1.6 * 100};
  q.sections = {a, b};
  q.atReference = true;
  q.verdict = Verdict::Good;
  q.balance = 0.0857;
  q.unbalanced = false;
  return q;
}

// Ten anode curves of 21 points each, with values that need all 17 digits.
FamilyResult TenCurves() {
  FamilyResult f;
  for (int c = 1; c <= 10; ++c)
    for (int p = 0; p <= 20; ++p) {
      const double va = 12.5 * p;
      f.rows.push_back({double(c), std::pow(va / 250, 1.5) * c / 3.0, 0.0, 6.3, -0.5 * c, 0, va + 1e-9 * c});
    }
  ModelRecord m;
  m.kind = QStringLiteral("koren-triode");
  m.names = {QStringLiteral("MU"), QStringLiteral("EX"), QStringLiteral("KG1"), QStringLiteral("KP"), QStringLiteral("KVB")};
  m.values = {100.123456789, 1.4, 1060.1, 600.5, 300.25};
  m.rmsMa = 0.0123;
  m.rmsPercent = 0.45;
  m.pointsUsed = 210;
  f.model = m;
  return f;
}

const QStringList kSetup = {QStringLiteral(" 19500         dblVheat"), QStringLiteral(" 0             type")};

} // namespace

class TestLibrary : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  QString file(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private slots:
  void starterSet();
  void keepAndReadBack();
  void aliasesNameTheSameType();
  void hostileText_data();
  void hostileText();
  void refusedFiles_data();
  void refusedFiles();
  void lockedFile();
  void schemaIsVersioned();
  void report();
  void exportCsv();
  void nextFreeLabel_data();
  void nextFreeLabel();
  void groupOnTheReport();
};

void TestLibrary::starterSet() {
  const std::vector<TubeType> types = StarterTypes();
  QVERIFY(types.size() >= 25);
  QStringList names;
  for (const TubeType &t : types) names << t.name;
  for (const char *n : {"12AX7", "12AU7", "12AT7", "12BH7", "5751", "6DJ8", "6922", "6SN7", "6SL7", "6CG7",
                        "6N1P", "2A3", "300B", "EL84", "EL34", "6L6GC", "6V6GT", "KT66", "KT88", "6550", "EF86", "6AQ5"})
    QVERIFY2(names.contains(QString::fromLatin1(n)), n);
  for (const TubeType &t : types) QVERIFY2(!t.source.isEmpty(), qPrintable(t.name));

  QString error;
  auto lib = Library::Open(file("starter.sqlite"), &error);
  QVERIFY2(lib, qPrintable(error));
  QCOMPARE(lib->types().size(), types.size());
  const auto el84 = lib->findType(QStringLiteral("6bq5"));
  QVERIFY(el84);
  QCOMPARE(el84->name, QStringLiteral("EL84"));
  QCOMPARE(el84->kind, TypeKind::Pentode);
  QCOMPARE(el84->ref.vg, -7.3);
  QCOMPARE(el84->ref.vs.value_or(0), 250.0);

}

void TestLibrary::keepAndReadBack() {
  QString error;
  const QString path = file("keep.sqlite");
  {
    auto lib = Library::Open(path, &error);
    QVERIFY2(lib, qPrintable(error));
    QVERIFY2(lib->keepQuick(QStringLiteral("A7-1"), QStringLiteral("ECC83"), QStringLiteral("from the attic"),
                            DoubleTriodeTest(), kSetup, kWhen, &error), qPrintable(error));
    QVERIFY2(lib->keepFamily(QStringLiteral("A7-1"), QStringLiteral("12AX7"), {}, TenCurves(), kSetup,
                             kWhen.addSecs(60), &error), qPrintable(error));
  }
  // A new connection reads what the file holds, not what a connection remembers.
  auto lib = Library::Open(path, &error, false);
  QVERIFY2(lib, qPrintable(error));
  const auto tests = lib->tests(QStringLiteral("A7-1"));
  QCOMPARE(tests.size(), size_t(2));
  QCOMPARE(tests[0].at, kWhen);
  QCOMPARE(tests[0].kind, TestKind::Quick);
  QCOMPARE(tests[0].setupLines, kSetup);
  QVERIFY(tests[0].quick);
  QVERIFY(*tests[0].quick == DoubleTriodeTest());
  QCOMPARE(tests[1].kind, TestKind::Family);
  QVERIFY(tests[1].family);
  QCOMPARE(tests[1].family->rows.size(), size_t(210));
  QVERIFY(*tests[1].family == TenCurves());

  // The second quick test under the same label adds a test; the notes stay when none are given.
  auto rw = Library::Open(path, &error);
  QuickResult weak = DoubleTriodeTest(1.6 * 0.6, 1.6 * 0.9);
  weak.verdict = Verdict::Weak;
  QVERIFY(rw->keepQuick(QStringLiteral("A7-1"), QStringLiteral("12ax7"), {}, weak, kSetup, kWhen.addDays(1), &error));
  const auto tube = rw->tube(QStringLiteral("A7-1"));
  QVERIFY(tube);
  QCOMPARE(tube->tests, 3);
  QCOMPARE(tube->type, QStringLiteral("12AX7"));
  QCOMPARE(tube->notes, QStringLiteral("from the attic"));
  QVERIFY(tube->last);
  QCOMPARE(tube->last->verdict, std::optional<Verdict>(Verdict::Weak));

  // The same label under another type is refused, and nothing is added.
  QVERIFY(!rw->keepQuick(QStringLiteral("A7-1"), QStringLiteral("EL84"), {}, weak, kSetup, kWhen, &error));
  QVERIFY(error.contains(QStringLiteral("12AX7")));
  QCOMPARE(rw->tube(QStringLiteral("A7-1"))->tests, 3);
  // An unknown type keeps nothing.
  QVERIFY(!rw->keepQuick(QStringLiteral("B1"), QStringLiteral("XYZ99"), {}, weak, kSetup, kWhen, &error));
  QVERIFY(!rw->tube(QStringLiteral("B1")));

  // Delete takes the tests along.
  QVERIFY(rw->deleteTube(QStringLiteral("A7-1"), &error));
  QVERIFY(rw->list().empty());
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
  db.setDatabaseName(path);
  QVERIFY(db.open());
  {
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT (SELECT count(*) FROM tests) + (SELECT count(*) FROM test_rows) + (SELECT count(*) FROM models)")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
  }
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("peek"));
}

void TestLibrary::aliasesNameTheSameType() {
  QString error;
  auto lib = Library::Open(file("alias.sqlite"), &error);
  QVERIFY(lib);
  TubeType t = *lib->findType(QStringLiteral("12AU7"));
  t.id = 0;
  t.name = QStringLiteral("ECC82"); // an alias of 12AU7 already
  t.aliases.clear();
  QVERIFY(!lib->saveType(t, &error));
  QVERIFY(error.contains(QStringLiteral("12AU7")));
  t.name = QStringLiteral("E82CC");
  t.ref.vg = 0.5; // a grid above 0 V is no reference
  QVERIFY(!lib->saveType(t, &error));
  t.ref.vg = -8.5;
  QVERIFY2(lib->saveType(t, &error), qPrintable(error));
  QVERIFY(t.id > 0);
  t.ref.gm = 2.5; // edited
  QVERIFY(lib->saveType(t, &error));
  QCOMPARE(lib->findType(QStringLiteral("e82cc"))->ref.gm, 2.5);
  QVERIFY(lib->keepQuick(QStringLiteral("x"), QStringLiteral("5814"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));
  QCOMPARE(lib->list(QStringLiteral("ECC82")).size(), size_t(1));
  QCOMPARE(lib->list(QStringLiteral("E82CC")).size(), size_t(0));
}

void TestLibrary::hostileText_data() {
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("notes");
  QTest::newRow("sql") << QStringLiteral("x'); DROP TABLE tubes;--") << QStringLiteral("\"; DELETE FROM tests; --");
  QTest::newRow("quotes") << QStringLiteral("it's \"the\" `one`") << QStringLiteral("'''\"\"\"");
  QTest::newRow("10 kB") << QStringLiteral("long-") + QString(10240, QLatin1Char('L')) << QString(10240, QChar(0x00e9));
  QTest::newRow("control characters") << QStringLiteral("a\tb\nc\rd\x01\x1b[31m") << QString(QChar(0)) + QStringLiteral("after nul\x7f");
  QTest::newRow("non-Latin") << QStringLiteral("Лампа-№1 真空管 ΩΔ 🜲") << QStringLiteral("تجربة עברית ελληνικά");
  QTest::newRow("percent and underscore") << QStringLiteral("100%_%") << QStringLiteral("%s %n %1");
}

void TestLibrary::hostileText() {
  QFETCH(QString, label);
  QFETCH(QString, notes);
  QString error;
  auto lib = Library::Open(file("hostile.sqlite"), &error);
  QVERIFY2(lib, qPrintable(error));
  QVERIFY2(lib->keepQuick(label, QStringLiteral("12AX7"), notes, DoubleTriodeTest(), kSetup, kWhen, &error), qPrintable(error));
  const auto t = lib->tube(label);
  QVERIFY(t);
  QCOMPARE(t->label, label);
  QCOMPARE(t->notes, notes);
  QCOMPARE(lib->tests(label).size(), size_t(1));
  QVERIFY(lib->list({}, label.left(8)).size() >= 1);
  // Every table still stands.
  QVERIFY(lib->types().size() >= 25);
}

void TestLibrary::refusedFiles_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("why");
  QTest::newRow("text file") << QByteArray("label,type\n12AX7,x\n") << QStringLiteral("not a Velmor library");
  QByteArray damaged("SQLite format 3", 16);
  damaged += QByteArray(4096, '\xa5');
  QTest::newRow("damaged") << damaged << QStringLiteral("damaged");
  QTest::newRow("another program's") << QByteArray() << QStringLiteral("another program's file");
  QTest::newRow("read-only") << QByteArray() << QStringLiteral("read-only");
}

void TestLibrary::refusedFiles() {
  QFETCH(QByteArray, content);
  QFETCH(QString, why);
  const QString path = file("refused.sqlite");
  QFile::remove(path);
  if (QString::fromLatin1(QTest::currentDataTag()) == QStringLiteral("another program's")) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery(db).exec(QStringLiteral("CREATE TABLE photos(id INTEGER PRIMARY KEY, name TEXT)"));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
  } else if (QString::fromLatin1(QTest::currentDataTag()) == QStringLiteral("read-only")) {
    QString e;
    QVERIFY(Library::Open(path, &e)); // a sound library, then made read-only
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  } else {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  QFile before(path);
  QVERIFY(before.open(QIODevice::ReadOnly));
  const QByteArray bytes = before.readAll();
  before.close();

  QString error;
  QVERIFY(!Library::Open(path, &error));
  QVERIFY2(error.contains(why), qPrintable(error));
  QVERIFY2(error.contains(QStringLiteral("refused.sqlite")), qPrintable(error));
  QFile after(path);
  QVERIFY(after.open(QIODevice::ReadOnly));
  QCOMPARE(after.readAll(), bytes);
  QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestLibrary::lockedFile() {
  // Another program holds the write lock for longer than the library waits.
  const QString path = file("locked.sqlite");
  QString error;
  auto lib = Library::Open(path, &error);
  QVERIFY(lib);
  QVERIFY(lib->keepQuick(QStringLiteral("first"), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));
  {
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    other.setDatabaseName(path);
    QVERIFY(other.open());
    QSqlQuery hold(other);
    QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QElapsedTimer t;
    t.start();
    QVERIFY(!lib->keepQuick(QStringLiteral("second"), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));
    QVERIFY2(error.contains(QStringLiteral("another program holds it")), qPrintable(error));
    QVERIFY(t.elapsed() >= kBusyTimeoutMs - 100);
    // Opening for a keep finds it too, before anything would be measured.
    QVERIFY(!Library::Open(path, &error));
    QVERIFY2(error.contains(QStringLiteral("another program holds it")), qPrintable(error));
    hold.exec(QStringLiteral("ROLLBACK"));
    other.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("holder"));
  QCOMPARE(lib->list().size(), size_t(1));
  QVERIFY(lib->keepQuick(QStringLiteral("second"), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));
}

void TestLibrary::schemaIsVersioned() {
  const QString path = file("schema.sqlite");
  QString error;
  QVERIFY(Library::Open(path, &error));
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
  db.setDatabaseName(path);
  QVERIFY(db.open());
  {
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
    QCOMPARE(q.value(0).toInt(), kSchemaVersion);
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    // A file from a newer program is left alone.
    QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion + 1)));
  }
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("schema"));
  QVERIFY(!Library::Open(path, &error));
  QVERIFY2(error.contains(QStringLiteral("newer Velmor")), qPrintable(error));
}

void TestLibrary::report() {
  QString error;
  auto lib = Library::Open(file("report.sqlite"), &error);
  QVERIFY(lib);
  QVERIFY(lib->keepQuick(QStringLiteral("Box 7 / A"), QStringLiteral("ECC83"), QStringLiteral("Telefunken, smooth plates"),
                         DoubleTriodeTest(), kSetup, kWhen, &error));
  const auto in = ReportFor(*lib, QStringLiteral("Box 7 / A"), &error);
  QVERIFY2(in, qPrintable(error));
  const QString pdf = file("report.pdf");
  QVERIFY2(WriteReport(pdf, *in, &error), qPrintable(error));
  QFile f(pdf);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QVERIFY(f.read(5) == "%PDF-");
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!p.waitForStarted()) QSKIP("pdftotext is not installed (poppler-utils)");
  QVERIFY(p.waitForFinished());
  QCOMPARE(p.exitCode(), 0);
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  for (const char *want : {"Box 7 / A", "12AX7", "ECC83", "double triode", "Telefunken", "Verdict: good", "Balance: 8.6 %",
                           "1.087", "0.9981", "1.461", "91.3 %", "87.1 %", "2026-03-14", "Va 250 V", "Vg -2 V"})
    QVERIFY2(text.contains(QString::fromUtf8(want)), qPrintable(QStringLiteral("%1 missing from:\n%2").arg(QString::fromUtf8(want), text)));
  QVERIFY(!ReportFor(*lib, QStringLiteral("nobody"), &error));
}

void TestLibrary::exportCsv() {
  // One row per test, the tube's fields on each; figures to the digits measured.
  TubeSummary t{QStringLiteral("a,\"b\""), QStringLiteral("12AX7"), QStringLiteral("line\nbreak"), 2, DoubleTriodeTest(), kWhen,
                QStringLiteral("P3")};
  TestRecord quick{1, kWhen, TestKind::Quick, kSetup, DoubleTriodeTest(), std::nullopt};
  TestRecord family{2, kWhen.addSecs(60), TestKind::Family, kSetup, std::nullopt, TenCurves()};
  QuickResult pentode = DoubleTriodeTest();
  pentode.kind = 2;
  pentode.sections = {QuickSection{40.123456, 4.56789, 11.3, 38000, std::nullopt, 83.3333, 100.1}};
  pentode.balance.reset();
  TubeSummary p{QStringLiteral("E1"), QStringLiteral("EL84"), {}, 1, pentode, kWhen, {}};
  TestRecord pq{3, kWhen, TestKind::Quick, kSetup, pentode, std::nullopt};
  TubeSummary none{QStringLiteral("Z"), QStringLiteral("EL84"), {}, 0, std::nullopt, {}, {}};
  const QStringList lines = ExportCsv({{t, {quick, family}}, {p, {pq}}, {none, {}}}).split(QStringLiteral("\r\n"));
  const QStringList header = lines[0].split(QLatin1Char(','));
  QCOMPARE(lines[0], QStringLiteral("label,type,group,notes,test,kept,kind,va,va2,vs,vg,"
                                    "ia1_ma,is1_ma,gm1_ma_per_v,ra1_ohm,mu1,ia1_pct,gm1_pct,"
                                    "ia2_ma,gm2_ma_per_v,ra2_ohm,mu2,ia2_pct,gm2_pct,"
                                    "balance_pct,unbalanced,verdict,points,model"));
  QCOMPARE(lines.size(), 6); // header, four rows, the empty end
  QCOMPARE(lines[1], QStringLiteral("\"a,\"\"b\"\"\",12AX7,P3,\"line\nbreak\",1,2026-03-14T09:26:53.589Z,quick,250,250,,-2,"
                                    "1.0873,,1.4608,68123,99.877,90.6,91.3,"
                                    "0.9981,1.3936,71235,101.25,83.2,87.1,"
                                    "8.6,no,good,,"));
  QCOMPARE(lines[2], QStringLiteral("\"a,\"\"b\"\"\",12AX7,P3,\"line\nbreak\",2,2026-03-14T09:27:53.589Z,family,,,,,"
                                    ",,,,,,,,,,,,,,,,210,koren-triode"));
  // A pentode: its screen current and screen voltage, no second section.
  QCOMPARE(lines[3], QStringLiteral("E1,EL84,,,1,2026-03-14T09:26:53.589Z,quick,250,,250,-2,"
                                    "40.123,4.5679,11.3,38000,,83.3,100.1,,,,,,,,,good,,"));
  QCOMPARE(lines[4].split(QLatin1Char(',')).size(), header.size());
  QVERIFY(lines[4].startsWith(QStringLiteral("Z,EL84,,,,")));
  for (int k = 1; k < 4; ++k) {
    if (lines[k].contains(QLatin1Char('\n'))) continue; // the quoted line break counts no column
    QCOMPARE(lines[k].split(QLatin1Char(',')).size(), header.size());
  }
}

void TestLibrary::nextFreeLabel_data() {
  QTest::addColumn<QString>("label");
  QTest::addColumn<QStringList>("taken");
  QTest::addColumn<QString>("next");
  QTest::newRow("the next number") << "A6" << QStringList{"A6"} << "A7";
  QTest::newRow("past the taken ones") << "A6" << QStringList{"A6", "A7", "a8"} << "A9";
  QTest::newRow("zeros kept") << "T009" << QStringList{} << "T010";
  QTest::newRow("a number that grows") << "B99" << QStringList{} << "B100";
  QTest::newRow("a number inside") << "12AX7-3" << QStringList{} << "12AX7-4";
  QTest::newRow("no number") << "Box" << QStringList{"Box"} << "Box2";
}

void TestLibrary::nextFreeLabel() {
  QFETCH(QString, label);
  QFETCH(QStringList, taken);
  QFETCH(QString, next);
  QCOMPARE(NextFreeLabel(label, taken), next);
}

void TestLibrary::groupOnTheReport() {
  QString error;
  auto lib = Library::Open(file("groups.sqlite"), &error);
  QVERIFY(lib);
  for (const char *label : {"T2", "T4", "Q7", "T8", "T1"})
    QVERIFY2(lib->keepQuick(QString::fromLatin1(label), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error),
             qPrintable(error));
  QVERIFY2(lib->setGroups(QStringLiteral("12AX7"), {{"T1", "Q1"}, {"T2", "Q1"}, {"T4", "Q1"}, {"T8", "Q1"}, {"Q7", "P2"}}, &error),
           qPrintable(error));
  const auto in = ReportFor(*lib, QStringLiteral("T1"), &error);
  QVERIFY(in);
  QCOMPARE(GroupLine(in->tube.group, in->mates), QStringLiteral("matched quad Q1 with T2, T4, T8"));
  QCOMPARE(GroupLine(QStringLiteral("P2"), {QStringLiteral("Q7b")}), QStringLiteral("matched pair P2 with Q7b"));
  QCOMPARE(GroupLine({}, {}), QString());
  const QString pdf = file("t1.pdf");
  QVERIFY2(WriteReport(pdf, *in, &error), qPrintable(error));
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  if (!p.waitForStarted()) QSKIP("pdftotext is not installed (poppler-utils)");
  QVERIFY(p.waitForFinished());
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  QVERIFY2(text.contains(QStringLiteral("matched quad Q1 with T2, T4, T8")), qPrintable(text));
}

QTEST_MAIN(TestLibrary)
#include "tst_library.moc"
