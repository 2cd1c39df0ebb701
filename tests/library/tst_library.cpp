// SPDX-License-Identifier: GPL-3.0-or-later
// The tube library in a file and on a PostgreSQL server: keeping and reading back quick tests
// and families value for value, hostile labels and notes, a test sent twice, the spool of a
// bench whose server is away, copying between the two; the files it must refuse (and leave as
// they were), the starter set, and the report's PDF as pdftotext reads it.
#include "Backends.h"
#include "OldSchema.h"
#include "library/Copy.h"
#include "library/Library.h"
#include "library/Recipe.h"
#include "library/Report.h"
#include "library/Spool.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace library;

namespace {

// The 589 ms make a back end that stores whole seconds fail the comparison of times, and UTC keeps
// the stamp in the CSV test the same in every time zone.
const QDateTime kWhen = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53, 589), Qt::UTC);

// A double triode's quick test with figures that survive no rounding by accident.
QuickResult DoubleTriodeTest(double gm1 = 1.6 * 0.913, double gm2 = 1.6 * 0.871) {
  // Nothing here is computed by the library: verdict, balance and percentages are plain inputs, so
  // a test that reads them back checks storage and not the arithmetic.
  QuickResult q;
  q.kind = 1;
  q.va = 250;
  q.vs = 250;
  q.vg = -2;
  q.vaPct = 10;
  q.vsPct = 10;
  // This is the next double above 10. Text with 15 or 16 significant digits would bring it back as
  // plain 10 and fail the comparison in keepAndReadBack.
  q.vgPct = 10.000000000000002;
  q.nominal1 = q.nominal2 = 1.2;
  // Five points, which sentTwiceKeptOnce counts as rows in test_rows; change the number here and
  // that test must follow. Thirds, sevenths and the root of 2 have no short decimal form.
  for (int r = 0; r < 5; ++r)
    q.points.push_back({1.0 + r, 1.1 + r / 3.0, 1.05 + r / 7.0, 6.3, -2 - 0.2 * r, 250.0 / 3, 250 + r * std::sqrt(2.0)});
  // The percentages are taken of 1.2 mA and 1.6 mA/V. For this section 1.0873 / 1.2 gives 90.6 %
  // and 0.913 gives 91.3 %; for the next one they are 83.2 % and 87.1 %. The report and CSV tests
  // look for these rounded figures.
  QuickSection a{1.0873, std::nullopt, gm1, 68123.456789, 99.87654321, 1.0873 / 1.2 * 100, gm1 / 1.6 * 100};
  QuickSection b{0.9981, std::nullopt, gm2, 71234.5, 101.25, 0.9981 / 1.2 * 100, gm2 / 1.6 * 100};
  q.sections = {a, b};
  q.atReference = true;
  q.verdict = Verdict::Good;
  // A fraction, not a percentage: the report prints it as 8.6 % and the CSV as 8.6.
  q.balance = 0.0857;
  q.unbalanced = false;
  return q;
}

// Ten anode curves of 21 points each, with values that need all 17 digits.
FamilyResult TenCurves() {
  // Ten curves with p running from 0 to 20 make 210 rows, the number that pointsUsed repeats and
  // that the CSV test expects in its points column.
  FamilyResult f;
  for (int c = 1; c <= 10; ++c)
    for (int p = 0; p <= 20; ++p) {
      const double va = 12.5 * p;
      // The current follows the 3/2 power of the voltage, scaled by the curve: curve 10 at 250 V
      // gives 10 / 3. The 1e-9 added to the voltage would vanish in storage that rounds to fewer
      // digits.
      f.rows.push_back({double(c), std::pow(va / 250, 1.5) * c / 3.0, 0.0, 6.3, -0.5 * c, 0, va + 1e-9 * c});
    }
  // Names and values go together by index, so the two lists must keep the same length and order.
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

// The leading blank and the runs of spaces are part of the data: keepAndReadBack compares these
// lines exactly, so trimming them in storage would show.
const QStringList kSetup = {QStringLiteral(" 19500         dblVheat"), QStringLiteral(" 0             type")};

// What one SQL statement counts in the library at `location`, through a connection of its own.
int Count(const QString &location, const QString &sql) {
  // One fixed connection name serves every call, which works because the connection is removed
  // again before the function returns.
  const QString conn = QStringLiteral("peek");
  // Stays -1 when the library can't be opened or the statement fails, so a caller that expects 0
  // rows doesn't pass by mistake.
  int n = -1;
  {
    const bool server = location.startsWith(QStringLiteral("postgresql://"));
    QSqlDatabase db = QSqlDatabase::addDatabase(server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), conn);
    if (server) {
      QString e;
      const auto l = ParseLocation(location, {}, &e);
      db.setHostName(l->host);
      db.setPort(l->port);
      db.setUserName(l->user);
      db.setDatabaseName(l->database);
    } else {
      db.setDatabaseName(location);
    }
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(sql) && q.next()) n = q.value(0).toInt();
    }
    db.close();
  }
  // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed. The block above
  // exists to end both first.
  QSqlDatabase::removeDatabase(conn);
  return n;
}

} // namespace

// Tests for the library on both back ends. Test functions with a _data partner that calls
// BackendRows run once per back end and get their location from fresh(); the rest mostly use files
// in m_dir. Each test makes its own libraries under names of its own, so they don't depend on each
// other's contents, but they do share the server and the spool: serverAwaySpools must bring the
// server back and leave the spool empty for what runs after it.
class TestLibrary : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  // Makes new libraries by back end name and holds the server that serverAwaySpools stops and
  // restarts.
  Backends m_backends;
  // A path in the temporary folder, which is deleted together with the test object.
  QString file(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
  // A new library of the row's back end.
  QString fresh(const char *name) {
    // Reads the column of the current data row, so fresh() can be called only from tests whose
    // data function adds a backend column. Tests without rows use file() or m_backends directly.
    QFETCH(QString, backend);
    const QString l = m_backends.fresh(backend, QString::fromLatin1(name));
    if (l.isEmpty()) qWarning("%s", qPrintable(m_backends.error()));
    return l;
  }

private slots:
  // QtTest runs this before the other tests, so the spool's place is set before a library is
  // opened. serverAwaySpools relies on a spool that starts empty.
  void initTestCase() { qputenv("VELMOR_SPOOL", m_dir.filePath(QStringLiteral("spool.sqlite")).toUtf8()); }
  void starterSet();
  // QtTest finds this function by its _data suffix and runs keepAndReadBack once for each row it
  // adds.
  void keepAndReadBack_data() { BackendRows(); }
  void keepAndReadBack();
  void aliasesNameTheSameType_data() { BackendRows(); }
  void aliasesNameTheSameType();
  void hostileText_data();
  void hostileText();
  void sentTwiceKeptOnce_data() { BackendRows(); }
  void sentTwiceKeptOnce();
  void serverAwaySpools();
  void copyBothWays();
  void oldFileGetsBenchAndUid();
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
  // The built-in list is checked by itself first; after that a new library must hold the same
  // number of types.
  const std::vector<TubeType> types = StarterTypes();
  QVERIFY(types.size() >= 25);
  QStringList names;
  for (const TubeType &t : types) names << t.name;
  for (const char *n : {"12AX7", "12AU7", "12AT7", "12BH7", "5751", "6DJ8", "6922", "6SN7", "6SL7", "6CG7",
                        "6N1P", "2A3", "300B", "EL84", "EL34", "6L6GC", "6V6GT", "KT66", "KT88", "6550", "EF86", "6AQ5"})
    QVERIFY2(names.contains(QString::fromLatin1(n)), n);
  // A type without a stated source for its figures fails here, and the message names the type.
  for (const TubeType &t : types) QVERIFY2(!t.source.isEmpty(), qPrintable(t.name));

  QString error;
  auto lib = Library::Open(file("starter.sqlite"), &error);
  QVERIFY2(lib, qPrintable(error));
  QCOMPARE(lib->types().size(), types.size());
  // Asks by an alias in lower case, so the lookup has to ignore case and lead from the alias to
  // the type's own name.
  const auto el84 = lib->findType(QStringLiteral("6bq5"));
  QVERIFY(el84);
  QCOMPARE(el84->name, QStringLiteral("EL84"));
  QCOMPARE(el84->kind, TypeKind::Pentode);
  QCOMPARE(el84->ref.vg, -7.3);
  // The screen voltage is optional. With value_or a missing one compares as 0 and fails the test
  // instead of reading an empty optional.
  QCOMPARE(el84->ref.vs.value_or(0), 250.0);

}

// Keeps a quick test and a family, reads them back through a second connection, then adds to the
// tube, tries keeps that must be refused, and deletes it. The steps build on one another: the
// counts further down include the tests kept at the top.
void TestLibrary::keepAndReadBack() {
  QString error;
  // A file path on one back end and a server address on the other; Library::Open and Count take
  // both.
  const QString path = fresh("keep");
  QVERIFY(!path.isEmpty());
  {
    // This library lives only to the end of the block, so its connection is gone before the
    // reading starts.
    auto lib = Library::Open(path, &error);
    QVERIFY2(lib, qPrintable(error));
    // Kept under the alias ECC83, while the family that follows names 12AX7. Both must lead to one
    // type, or the second keep would be refused as a label of another type.
    QVERIFY2(lib->keepQuick(QStringLiteral("A7-1"), QStringLiteral("ECC83"), QStringLiteral("from the attic"),
                            DoubleTriodeTest(), kSetup, kWhen, &error), qPrintable(error));
    // An empty notice means that the test went into the library itself. A keep that lands in the
    // spool leaves a sentence here, as serverAwaySpools shows.
    QVERIFY(lib->lastNotice().isEmpty());
    QVERIFY2(lib->keepFamily(QStringLiteral("A7-1"), QStringLiteral("12AX7"), {}, TenCurves(), kSetup,
                             kWhen.addSecs(60), &error), qPrintable(error));
  }
  // A new connection reads what the file holds, not what a connection remembers.
  auto lib = Library::Open(path, &error, false);
  QVERIFY2(lib, qPrintable(error));
  // The quick test comes first because it was kept 60 seconds before the family; the indexes below
  // rely on that order.
  const auto tests = lib->tests(QStringLiteral("A7-1"));
  QCOMPARE(tests.size(), size_t(2));
  QCOMPARE(tests[0].at, kWhen);
  QCOMPARE(tests[0].kind, TestKind::Quick);
  QCOMPARE(tests[0].setupLines, kSetup);
  // No bench was set before the keeps, so the tests carry the default one.
  QCOMPARE(tests[0].bench, DefaultBench());
  // Neither keep gave a uid, so the library had to make one for each test, and the two must
  // differ.
  QVERIFY(!tests[0].uid.isEmpty() && tests[0].uid != tests[1].uid);
  QVERIFY(tests[0].quick);
  // Compares with a freshly built copy of the input, so digits lost on the way through the library
  // show up here.
  QVERIFY(*tests[0].quick == DoubleTriodeTest());
  QCOMPARE(tests[1].kind, TestKind::Family);
  QVERIFY(tests[1].family);
  QCOMPARE(tests[1].family->rows.size(), size_t(210));
  QVERIFY(*tests[1].family == TenCurves());

  // The second quick test under the same label adds a test; the notes stay when none are given.
  auto rw = Library::Open(path, &error);
  // The first section falls to 60 % of 1.6 mA/V. The verdict still has to be set by hand on the
  // next line, since DoubleTriodeTest fills in Good whatever figures it is given.
  QuickResult weak = DoubleTriodeTest(1.6 * 0.6, 1.6 * 0.9);
  weak.verdict = Verdict::Weak;
  QVERIFY(rw->keepQuick(QStringLiteral("A7-1"), QStringLiteral("12ax7"), {}, weak, kSetup, kWhen.addDays(1), &error));
  const auto tube = rw->tube(QStringLiteral("A7-1"));
  QVERIFY(tube);
  // The quick test and the family from above, plus the weak test.
  QCOMPARE(tube->tests, 3);
  QCOMPARE(tube->type, QStringLiteral("12AX7"));
  QCOMPARE(tube->notes, QStringLiteral("from the attic"));
  QVERIFY(tube->last);
  // The summary must show the weak test kept a day later, not the good one kept first.
  QCOMPARE(tube->last->verdict, std::optional<Verdict>(Verdict::Weak));

  // The same label under another type is refused, and nothing is added.
  QVERIFY(!rw->keepQuick(QStringLiteral("A7-1"), QStringLiteral("EL84"), {}, weak, kSetup, kWhen, &error));
  // The message has to name the type the label already belongs to, so that the user can see the
  // conflict.
  QVERIFY(error.contains(QStringLiteral("12AX7")));
  QCOMPARE(rw->tube(QStringLiteral("A7-1"))->tests, 3);
  // An unknown type keeps nothing.
  QVERIFY(!rw->keepQuick(QStringLiteral("B1"), QStringLiteral("XYZ99"), {}, weak, kSetup, kWhen, &error));
  // The refused keep must not leave an empty tube behind either.
  QVERIFY(!rw->tube(QStringLiteral("B1")));

  // Delete takes the tests along.
  QVERIFY(rw->deleteTube(QStringLiteral("A7-1"), &error));
  QVERIFY(rw->list().empty());
  // The sum is 0 only when all three tables are empty, so rows or models left behind by the
  // deleted tests are found. A failed query gives -1 and fails as well.
  QCOMPARE(Count(path, QStringLiteral("SELECT (SELECT count(*) FROM tests) + (SELECT count(*) FROM test_rows) + (SELECT count(*) FROM models)")), 0);
}

void TestLibrary::aliasesNameTheSameType() {
  QString error;
  auto lib = Library::Open(fresh("alias"), &error);
  QVERIFY2(lib, qPrintable(error));
  // Aliases keep the order they were given in.
  QCOMPARE(lib->findType(QStringLiteral("12AX7"))->aliases, StarterType(QStringLiteral("12AX7"))->aliases);
  // A copy with its id set to 0 is saved as a new type; with the id left in place it would stand
  // for 12AU7 itself.
  TubeType t = *lib->findType(QStringLiteral("12AU7"));
  t.id = 0;
  t.name = QStringLiteral("ECC82"); // an alias of 12AU7 already
  // With the copied aliases gone, the name is the one thing that clashes in the first save.
  t.aliases.clear();
  QVERIFY(!lib->saveType(t, &error));
  // The refusal must name the type that already owns the alias.
  QVERIFY(error.contains(QStringLiteral("12AU7")));
  t.name = QStringLiteral("E82CC");
  t.ref.vg = 0.5; // a grid above 0 V is no reference
  QVERIFY(!lib->saveType(t, &error));
  t.ref.vg = -8.5;
  QVERIFY2(lib->saveType(t, &error), qPrintable(error));
  // saveType writes the new id into t, and that is what makes the second save below an edit of the
  // same type.
  QVERIFY(t.id > 0);
  t.ref.gm = 2.5; // edited
  QVERIFY(lib->saveType(t, &error));
  QCOMPARE(lib->findType(QStringLiteral("e82cc"))->ref.gm, 2.5);
  // Kept under 5814 and listed under ECC82: the tube is found because both are aliases of 12AU7.
  // The similar type E82CC, saved above, must stay without tubes.
  QVERIFY(lib->keepQuick(QStringLiteral("x"), QStringLiteral("5814"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));
  QCOMPARE(lib->list(QStringLiteral("ECC82")).size(), size_t(1));
  QCOMPARE(lib->list(QStringLiteral("E82CC")).size(), size_t(0));
}

void TestLibrary::hostileText_data() {
  QTest::addColumn<QString>("backend");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("notes");
  for (const QString &b : Backends::names()) {
  // Puts the back end's name in front of the row's, as in "sqlite sql", so that row names stay
  // distinct across back ends, and fills the first column. The rows below add label and notes.
  auto newRow = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(name))) << b; };
  newRow("sql") << QStringLiteral("x'); DROP TABLE tubes;--") << QStringLiteral("\"; DELETE FROM tests; --");
  newRow("quotes") << QStringLiteral("it's \"the\" `one`") << QStringLiteral("'''\"\"\"");
  // The note's letter takes two bytes in UTF-8, so its 10240 characters are 20480 bytes.
  newRow("10 kB") << QStringLiteral("long-") + QString(10240, QLatin1Char('L')) << QString(10240, QChar(0x00e9));
  // The note starts with a NUL character, the one text in this table that hostileText expects a
  // PostgreSQL server to refuse.
  newRow("control characters") << QStringLiteral("a\tb\nc\rd\x01\x1b[31m") << QString(QChar(0)) + QStringLiteral("after nul\x7f");
  // The last sign of the label lies outside the 16-bit range and takes two QChars, and the notes
  // mix scripts written from right to left with Greek.
  newRow("non-Latin") << QStringLiteral("Лампа-№1 真空管 ΩΔ 🜲") << QStringLiteral("تجربة עברית ελληνικά");
  // Percent and underscore are wildcards in SQL's LIKE, which matters for the search by label; %s,
  // %n and %1 are placeholders of printf and QString::arg.
  newRow("percent and underscore") << QStringLiteral("100%_%") << QStringLiteral("%s %n %1");
  // Backslashes, E'' and $$ have a meaning in PostgreSQL's string syntax, so they would be changed
  // if the text were pasted into a statement.
  newRow("backslashes and dollars") << QStringLiteral("\\x00\\'$1$$") << QStringLiteral("E'\\\\' $$;$$ \\N");
  }
}

void TestLibrary::hostileText() {
  QFETCH(QString, backend);
  QFETCH(QString, label);
  QFETCH(QString, notes);
  QString error;
  auto lib = Library::Open(fresh("hostile"), &error);
  QVERIFY2(lib, qPrintable(error));
  // The condition follows the data rather than the row's name, so a new row with a NUL takes this
  // path by itself.
  if (backend == QStringLiteral("postgresql") && (label.contains(QChar(0)) || notes.contains(QChar(0)))) {
    // A server's texts cannot hold NUL: refused whole rather than cut short.
    QVERIFY(!lib->keepQuick(label, QStringLiteral("12AX7"), notes, DoubleTriodeTest(), kSetup, kWhen, &error));
    QVERIFY2(error.contains(QStringLiteral("NUL")), qPrintable(error));
    // The refusal must come before the tube is written; a tube without its test would show here.
    QVERIFY(lib->list().empty());
    // Goes on with the rest of the note, so that the server also gets the other control
    // characters. The label needs no such step, as none in the table holds a NUL.
    notes.remove(QChar(0));
  }
  QVERIFY2(lib->keepQuick(label, QStringLiteral("12AX7"), notes, DoubleTriodeTest(), kSetup, kWhen, &error), qPrintable(error));
  const auto t = lib->tube(label);
  QVERIFY(t);
  // Full comparison of label and notes, so that a 10 kB text cut short fails as well as one that
  // was escaped wrongly.
  QCOMPARE(t->label, label);
  QCOMPARE(t->notes, notes);
  QCOMPARE(lib->tests(label).size(), size_t(1));
  // Searches by the first eight characters, which for "100%_%" is the whole label with its
  // wildcards.
  QVERIFY(lib->list({}, label.left(8)).size() >= 1);
  // Every table still stands.
  QVERIFY(lib->types().size() >= 25);
}

void TestLibrary::refusedFiles_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("why");
  QTest::newRow("text file") << QByteArray("label,type\n12AX7,x\n") << QStringLiteral("not a Velmor library");
  // The length of 16 takes in the NUL that ends the literal, which makes it SQLite's complete file
  // signature. The file thus looks like a database until its 4096 bytes of filler are read, unlike
  // the text file above.
  QByteArray damaged("SQLite format 3", 16);
  damaged += QByteArray(4096, '\xa5');
  QTest::newRow("damaged") << damaged << QStringLiteral("damaged");
  // The last two rows leave the content empty because refusedFiles builds their files itself,
  // choosing by row name. A row renamed here must be renamed there too, or the test just writes an
  // empty file.
  QTest::newRow("another program's") << QByteArray() << QStringLiteral("another program's file");
  QTest::newRow("read-only") << QByteArray() << QStringLiteral("read-only");
}

void TestLibrary::refusedFiles() {
  QFETCH(QByteArray, content);
  QFETCH(QString, why);
  const QString path = file("refused.sqlite");
  // The rows share one path, so what the row before left there has to go first.
  QFile::remove(path);
  if (QString::fromLatin1(QTest::currentDataTag()) == QStringLiteral("another program's")) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery(db).exec(QStringLiteral("CREATE TABLE photos(id INTEGER PRIMARY KEY, name TEXT)"));
    db.close();
    // Lets go of the last handle to the connection, which Qt wants before removeDatabase.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
  } else if (QString::fromLatin1(QTest::currentDataTag()) == QStringLiteral("read-only")) {
    QString e;
    // The library returned by Open is destroyed at the end of this statement, so the file is
    // closed before its permissions change.
    QVERIFY(Library::Open(path, &e)); // a sound library, then made read-only
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  } else {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  QFile before(path);
  QVERIFY(before.open(QIODevice::ReadOnly));
  // Taken before the attempt to open, to be compared byte for byte afterwards.
  const QByteArray bytes = before.readAll();
  before.close();

  QString error;
  // Opened in the default way, for keeping; the reason and the file's name must both be in the
  // error.
  QVERIFY(!Library::Open(path, &error));
  QVERIFY2(error.contains(why), qPrintable(error));
  QVERIFY2(error.contains(QStringLiteral("refused.sqlite")), qPrintable(error));
  QFile after(path);
  QVERIFY(after.open(QIODevice::ReadOnly));
  QCOMPARE(after.readAll(), bytes);
  // Besides the unchanged bytes, no write-ahead log may be left next to a refused file.
  QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
  // Makes the file writable again after the read-only row, since some platforms, such as Windows,
  // don't delete a read-only file.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestLibrary::lockedFile() {
  // Another program holds the write lock for longer than the library waits.
  const QString path = file("locked.sqlite");
  QString error;
  // Stays open through the whole test: the same connection must fail while the lock is held and
  // work again afterwards.
  auto lib = Library::Open(path, &error);
  QVERIFY(lib);
  QVERIFY(lib->keepQuick(QStringLiteral("first"), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));
  {
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    other.setDatabaseName(path);
    QVERIFY(other.open());
    QSqlQuery hold(other);
    // Takes the lock on a second connection, which to SQLite is the same as another program
    // holding it.
    QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QElapsedTimer t;
    t.start();
    QVERIFY(!lib->keepQuick(QStringLiteral("second"), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));
    QVERIFY2(error.contains(QStringLiteral("another program holds it")), qPrintable(error));
    // The keep must have waited for the lock instead of giving up at once. The 100 ms leave room
    // for an inexact timer.
    QVERIFY(t.elapsed() >= kBusyTimeoutMs - 100);
    // Opening for a keep finds it too, before anything would be measured.
    QVERIFY(!Library::Open(path, &error));
    QVERIFY2(error.contains(QStringLiteral("another program holds it")), qPrintable(error));
    // Releases the lock; the keep at the end of the test depends on it.
    hold.exec(QStringLiteral("ROLLBACK"));
    other.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("holder"));
  // One tube, "first": the keep that timed out has left nothing behind.
  QCOMPARE(lib->list().size(), size_t(1));
  QVERIFY(lib->keepQuick(QStringLiteral("second"), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));
}

void TestLibrary::schemaIsVersioned() {
  const QString path = file("schema.sqlite");
  QString error;
  // The library is closed again at the end of this line, and the file is then looked at through
  // plain Qt SQL.
  QVERIFY(Library::Open(path, &error));
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
  db.setDatabaseName(path);
  QVERIFY(db.open());
  {
    // The query sits in a block of its own so that it ends before the connection is closed and
    // removed.
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
    QCOMPARE(q.value(0).toInt(), kSchemaVersion);
    // SQLite records the WAL mode in the file itself, so this new connection reports what the
    // library set.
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

void TestLibrary::sentTwiceKeptOnce() {
  // A keep whose answer was lost is sent again under the same uid: one test, and no error.
  QString error;
  // Kept in a variable because Count needs the same location later.
  const QString where = fresh("twice");
  auto lib = Library::Open(where, &error);
  QVERIFY2(lib, qPrintable(error));
  // Set before the keeps, since both the stored test and the tube list must name this bench.
  lib->setBench(QStringLiteral("bench 2"));
  // The fixed uid is the point of the item: both calls below pass the same one, where keepQuick
  // gives none.
  KeepItem k{QStringLiteral("T1"), QStringLiteral("12AX7"), {}, TestKind::Quick, DoubleTriodeTest(), std::nullopt, kSetup, kWhen,
             {}, {}, QStringLiteral("3f1c-made-on-bench-2")};
  QVERIFY2(lib->keepItem(k, &error), qPrintable(error));
  QVERIFY(lib->lastKeepAdded());
  QVERIFY2(lib->keepItem(k, &error), qPrintable(error));
  // The second keep succeeds without adding anything; lastKeepAdded is how a caller tells the two
  // cases apart.
  QVERIFY(!lib->lastKeepAdded());
  const auto tests = lib->tests(QStringLiteral("T1"));
  QCOMPARE(tests.size(), size_t(1));
  QCOMPARE(tests[0].uid, k.uid);
  QCOMPARE(tests[0].bench, QStringLiteral("bench 2"));
  QCOMPARE(lib->list()[0].lastBench, QStringLiteral("bench 2"));
  // The five points of one test; 10 would mean that the repeated keep had stored its rows again.
  QCOMPARE(Count(where, QStringLiteral("SELECT count(*) FROM test_rows")), 5);
}

void TestLibrary::serverAwaySpools() {
  // A server nobody answers on: the keep goes to the spool at once, with the sentence the user
  // is told, and is stored once on the server that answers later.
  QString error;
  // Accepts a negative count as well as 0; the counts of 2 further down rely on nothing waiting
  // from before.
  QVERIFY2(SpoolCount(QStringLiteral("x")) <= 0, "the spool starts empty");
  const QString good = m_backends.fresh(QStringLiteral("postgresql"), QStringLiteral("later"));
  QVERIFY2(!good.isEmpty(), qPrintable(m_backends.error()));
  auto lib = Library::Open(good, &error);
  QVERIFY2(lib, qPrintable(error));
  // The notice and SpoolCount use the location in this form, so it is taken from the library
  // rather than from the string passed to Open.
  const QString shown = lib->path();
  // lib is left open on purpose: its connection is now dead without its having noticed, the second
  // way in which a keep reaches the spool.
  m_backends.server()->stop();
  QElapsedTimer t;
  t.start();
  // Opening for keeping still gives a library, marked as away. With false as the third argument,
  // as further down, the same call fails.
  auto away = Library::Open(good, &error);
  QVERIFY2(away, qPrintable(error));
  QVERIFY(away->away());
  // The timer covers this one Open, which may take the connection timeout and a second more.
  QVERIFY(t.elapsed() < (kConnectTimeoutS + 1) * 1000);
  // Reading needs the server.
  QVERIFY(!Library::Open(good, &error, false));
  QVERIFY2(error.contains(QStringLiteral("does not answer")), qPrintable(error));
  // Types can be looked up without the server, which a keep needs to check the type it is given.
  QVERIFY(away->findType(QStringLiteral("EL84")));
  QVERIFY2(away->keepQuick(QStringLiteral("S1"), QStringLiteral("12AX7"), QStringLiteral("spooled"), DoubleTriodeTest(), kSetup, kWhen, &error),
           qPrintable(error));
  QCOMPARE(away->lastNotice(), QStringLiteral("kept on this bench; will be sent to %1 when it answers").arg(shown));
  // The library opened before the server went away spools too, once it finds it gone.
  QVERIFY2(lib->keepFamily(QStringLiteral("S2"), QStringLiteral("12AX7"), {}, TenCurves(), kSetup, kWhen, &error), qPrintable(error));
  QVERIFY(!lib->lastNotice().isEmpty());
  // S1 from the library opened while the server was away, S2 from the one opened before.
  QCOMPARE(SpoolCount(shown), 2);
  // Sending while still away sends nothing and loses nothing.
  SyncResult none = SendSpool(*lib);
  QCOMPARE(none.sent, 0);
  QCOMPARE(SpoolCount(shown), 2);

  QVERIFY2(m_backends.server()->restart(&error), qPrintable(error));
  // The next connection sends the spool.
  auto back = Library::Open(good, &error, false);
  // Opened for reading, and yet the waiting tests are sent, so opening alone must do it.
  QVERIFY2(back, qPrintable(error));
  QCOMPARE(back->spoolSentOnOpen(), 2);
  QCOMPARE(SpoolCount(shown), 0);
  QCOMPARE(back->tests(QStringLiteral("S1")).size(), size_t(1));
  // The spooled test must match its input exactly, so the detour through the spool may not cost
  // digits.
  QVERIFY(*back->tests(QStringLiteral("S1"))[0].quick == DoubleTriodeTest());
  QCOMPARE(back->tube(QStringLiteral("S1"))->notes, QStringLiteral("spooled"));
  QVERIFY(*back->tests(QStringLiteral("S2"))[0].family == TenCurves());
  // The library that lost its connection finds the server again.
  QVERIFY2(lib->keepQuick(QStringLiteral("S3"), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error), qPrintable(error));
  // No notice this time, so S3 went to the server and not to the spool.
  QVERIFY(lib->lastNotice().isEmpty());
  // Counted through the other connection: S1 and S2 from the spool and S3 kept directly.
  QCOMPARE(back->list().size(), size_t(3));
}

void TestLibrary::copyBothWays() {
  // A bench's file into the shop's server and back: the lists equal, a second copy adds
  // nothing, and a label held as another type on the other side is left out.
  QString error;
  // Three libraries: the bench's file a, the shop's server b, and an empty file c that is filled
  // from the server. Here file is a local name that hides the method file().
  const QString file = m_backends.fresh(QStringLiteral("sqlite"), QStringLiteral("bench"));
  const QString shop = m_backends.fresh(QStringLiteral("postgresql"), QStringLiteral("shop"));
  const QString back = m_backends.fresh(QStringLiteral("sqlite"), QStringLiteral("back"));
  QVERIFY2(!shop.isEmpty(), qPrintable(m_backends.error()));
  auto a = Library::Open(file, &error);
  QVERIFY2(a, qPrintable(error));
  // A type that the starter set lacks, made as in aliasesNameTheSameType with an id of 0, and with
  // an alias of its own that must arrive too.
  TubeType own = *a->findType(QStringLiteral("12AU7"));
  own.id = 0;
  own.name = QStringLiteral("E80CC-X");
  own.aliases = {QStringLiteral("X80")};
  QVERIFY2(a->saveType(own, &error), qPrintable(error));
  QVERIFY(a->keepQuick(QStringLiteral("it's \"one\""), QStringLiteral("12AX7"), QStringLiteral("Лампа"), DoubleTriodeTest(), kSetup, kWhen, &error));
  QVERIFY(a->keepFamily(QStringLiteral("it's \"one\""), QStringLiteral("12AX7"), {}, TenCurves(), kSetup, kWhen.addSecs(5), &error));
  QVERIFY(a->keepQuick(QStringLiteral("X-1"), QStringLiteral("E80CC-X"), {}, DoubleTriodeTest(1.1), kSetup, kWhen, &error));
  // The label "clash" is an EL84 here and a 12AX7 on the server, so the copy must leave it out
  // instead of mixing two tubes.
  QVERIFY(a->keepQuick(QStringLiteral("clash"), QStringLiteral("EL84"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));
  QVERIFY(a->setStock(QStringLiteral("X-1"), match::Stock::Sold, &error));
  // Starts from the data sheet's recipe and changes name and voltages, so that the copy has one
  // recipe to carry over.
  Recipe low = DataSheetRecipe(*a->findType(QStringLiteral("12AX7")));
  low.name = QStringLiteral("12AX7 at 200 V");
  low.va = low.vs = 200;
  QVERIFY2(AddRecipe(*a, low, &error), qPrintable(error));
  auto b = Library::Open(shop, &error);
  QVERIFY2(b, qPrintable(error));
  QVERIFY(b->keepQuick(QStringLiteral("clash"), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));

  CopyResult r;
  QVERIFY2(CopyLibrary(*a, *b, &r, &error), qPrintable(error));
  // One new type, since both sides already have the starter set. The two tubes are the quoted
  // label, with two tests, and X-1 with one, which makes three tests.
  QCOMPARE(r.types, 1);
  QCOMPARE(r.recipes, 1);
  QCOMPARE(FindRecipe(b.get(), QStringLiteral("12ax7 AT 200 v"))->va, 200.0);
  QCOMPARE(r.tubes, 2);
  QCOMPARE(r.tests, 3);
  QCOMPARE(r.skipped.size(), 1);
  QVERIFY2(r.skipped[0].startsWith(QStringLiteral("clash")), qPrintable(r.skipped[0]));
  QCOMPARE(b->findType(QStringLiteral("x80"))->name, QStringLiteral("E80CC-X"));
  QCOMPARE(b->tube(QStringLiteral("X-1"))->stock, match::Stock::Sold);
  CopyResult again;
  QVERIFY(CopyLibrary(*a, *b, &again, &error));
  // The counts are added up, so a single item copied twice would make the sum differ from 0.
  QCOMPARE(again.types + again.recipes + again.tubes + again.tests, 0);
  // Groups and thresholds on the server, as in a file.
  QVERIFY2(b->setGroups(QStringLiteral("12AX7"), {{QStringLiteral("clash"), QStringLiteral("P1")}}, &error), qPrintable(error));
  QCOMPARE(b->tube(QStringLiteral("clash"))->group, QStringLiteral("P1"));
  Thresholds th = b->thresholds();
  th.goodFrom = 75;
  QVERIFY2(b->setThresholds(th, &error), qPrintable(error));
  // Set a second time with another value changed: the first save's goodFrom of 75 must still be
  // there next to the new checkAbove of 125.
  th.checkAbove = 125;
  QVERIFY2(b->setThresholds(th, &error), qPrintable(error));
  QCOMPARE(b->thresholds().goodFrom, 75.0);
  QCOMPARE(b->thresholds().checkAbove, 125.0);

  auto c = Library::Open(back, &error);
  QVERIFY(c);
  QVERIFY2(CopyLibrary(*b, *c, &r, &error), qPrintable(error));
  // What went there and back is what was here, test for test (the clash aside).
  for (const QString &label : {QStringLiteral("it's \"one\""), QStringLiteral("X-1")}) {
    // Compared by index, so both libraries must also return the tests in the same order.
    const auto ta = a->tests(label), tc = c->tests(label);
    QCOMPARE(tc.size(), ta.size());
    for (size_t i = 0; i < ta.size(); ++i) {
      QCOMPARE(tc[i].uid, ta[i].uid);
      QCOMPARE(tc[i].at, ta[i].at);
      QCOMPARE(tc[i].bench, ta[i].bench);
      QCOMPARE(tc[i].setupLines, ta[i].setupLines);
      // Both are optional and two empty ones count as equal, so a quick test that came back as a
      // family fails one of these two lines.
      QVERIFY(tc[i].quick == ta[i].quick);
      QVERIFY(tc[i].family == ta[i].family);
    }
    QCOMPARE(c->tube(label)->notes, a->tube(label)->notes);
  }
  // Two tubes on either side: the quoted label and the server's own "clash", which does go to c
  // because nothing there contradicts it.
  QCOMPARE(c->list(QStringLiteral("12AX7")).size(), b->list(QStringLiteral("12AX7")).size());
  // And back into the first: nothing new.
  CopyResult home;
  // The tests arrive under the uids they left with, so a recognises them as its own; "clash" is a
  // different type here and stays out again.
  QVERIFY(CopyLibrary(*c, *a, &home, &error));
  QCOMPARE(home.tests, 0);
}

void TestLibrary::oldFileGetsBenchAndUid() {
  // A file kept before benches: its tests get uids of their own and no bench, and its
  // aliases keep their order.
  const QString path = file("v4.sqlite");
  QString error;
  {
    auto lib = Library::Open(path, &error);
    QVERIFY2(lib, qPrintable(error));
    // This keep and the next are the same in label, figures and time, so after the upgrade nothing
    // but the uid can tell the two tests apart.
    QVERIFY(lib->keepQuick(QStringLiteral("old"), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));
    QVERIFY(lib->keepQuick(QStringLiteral("old"), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error));
  }
  // Turns the file back to schema 4; an empty string means that it worked. The next Open then has
  // to upgrade it.
  QCOMPARE(UndoSchemaTo(path, 4), QString());
  auto lib = Library::Open(path, &error);
  QVERIFY2(lib, qPrintable(error));
  const auto tests = lib->tests(QStringLiteral("old"));
  QCOMPARE(tests.size(), size_t(2));
  // Empty rather than this computer's bench: the old file doesn't say where the tests were made.
  QCOMPARE(tests[0].bench, QString());
  QVERIFY(!tests[0].uid.isEmpty() && tests[0].uid != tests[1].uid);
  QCOMPARE(lib->findType(QStringLiteral("12AX7"))->aliases, StarterType(QStringLiteral("12AX7"))->aliases);
}

void TestLibrary::report() {
  QString error;
  auto lib = Library::Open(file("report.sqlite"), &error);
  QVERIFY(lib);
  QVERIFY(lib->keepQuick(QStringLiteral("Box 7 / A"), QStringLiteral("ECC83"), QStringLiteral("Telefunken, smooth plates"),
                         DoubleTriodeTest(), kSetup, kWhen, &error));
  // Collects what the page shows, and WriteReport then draws it; an unknown label gives no result,
  // as the last line of the test checks.
  const auto in = ReportFor(*lib, QStringLiteral("Box 7 / A"), &error);
  QVERIFY2(in, qPrintable(error));
  const QString pdf = file("report.pdf");
  QVERIFY2(WriteReport(pdf, *in, &error), qPrintable(error));
  QFile f(pdf);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QVERIFY(f.read(5) == "%PDF-");
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  // Without pdftotext the test is skipped from here on, but the file's existence and its PDF
  // signature have been checked by then.
  if (!p.waitForStarted()) QSKIP("pdftotext is not installed (poppler-utils)");
  QVERIFY(p.waitForFinished());
  QCOMPARE(p.exitCode(), 0);
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  // Figures as rounded for print: 1.0873 becomes 1.087, 1.4608 becomes 1.461 and the balance of
  // 0.0857 becomes 8.6 %. ECC83 must appear although the tube is filed as 12AX7.
  for (const char *want : {"Box 7 / A", "12AX7", "ECC83", "double triode", "Telefunken", "Verdict: good", "Balance: 8.6 %",
                           "1.087", "0.9981", "1.461", "91.3 %", "87.1 %", "2026-03-14", "Va 250 V", "Vg -2 V"})
    QVERIFY2(text.contains(QString::fromUtf8(want)), qPrintable(QStringLiteral("%1 missing from:\n%2").arg(QString::fromUtf8(want), text)));
  QVERIFY(!ReportFor(*lib, QStringLiteral("nobody"), &error));
}

void TestLibrary::exportCsv() {
  // One row per test, the tube's fields on each; figures to the digits measured.
  TubeSummary t{QStringLiteral("a,\"b\""), QStringLiteral("12AX7"), QStringLiteral("line\nbreak"), 2, DoubleTriodeTest(), kWhen,
                QStringLiteral("P3")};
  // Tubes and tests are built by hand, so ExportCsv is checked without a library file.
  TestRecord quick{1, kWhen, TestKind::Quick, kSetup, DoubleTriodeTest(), std::nullopt};
  TestRecord family{2, kWhen.addSecs(60), TestKind::Family, kSetup, std::nullopt, TenCurves()};
  // Starts as the double triode and is cut down to one section. Without a balance, the unbalanced
  // column must stay empty too, although the flag is still false.
  QuickResult pentode = DoubleTriodeTest();
  pentode.kind = 2;
  pentode.sections = {QuickSection{40.123456, 4.56789, 11.3, 38000, std::nullopt, 83.3333, 100.1}};
  pentode.balance.reset();
  TubeSummary p{QStringLiteral("E1"), QStringLiteral("EL84"), {}, 1, pentode, kWhen, {}};
  TestRecord pq{3, kWhen, TestKind::Quick, kSetup, pentode, std::nullopt};
  TubeSummary none{QStringLiteral("Z"), QStringLiteral("EL84"), {}, 0, std::nullopt, {}, {}};
  // Rows end in CR LF, while the line break inside the notes is a bare LF, so this split leaves
  // the quoted field in one piece.
  const QStringList lines = ExportCsv({{t, {quick, family}}, {p, {pq}}, {none, {}}}).split(QStringLiteral("\r\n"));
  const QStringList header = lines[0].split(QLatin1Char(','));
  QCOMPARE(lines[0], QStringLiteral("label,type,group,notes,test,kept,kind,va,va2,vs,vg,"
                                    "ia1_ma,is1_ma,gm1_ma_per_v,ra1_ohm,mu1,ia1_pct,gm1_pct,"
                                    "ia2_ma,gm2_ma_per_v,ra2_ohm,mu2,ia2_pct,gm2_pct,"
                                    "balance_pct,unbalanced,verdict,points,model"));
  QCOMPARE(lines.size(), 6); // header, four rows, the empty end
  // Text with commas, quotes or line breaks is quoted and its quotes are doubled. Figures have
  // five significant digits, 99.87654321 becoming 99.877, and percentages one decimal. A triode
  // has no screen voltage, so vs is empty and va2 holds the second anode's.
  QCOMPARE(lines[1], QStringLiteral("\"a,\"\"b\"\"\",12AX7,P3,\"line\nbreak\",1,2026-03-14T09:26:53.589Z,quick,250,250,,-2,"
                                    "1.0873,,1.4608,68123,99.877,90.6,91.3,"
                                    "0.9981,1.3936,71235,101.25,83.2,87.1,"
                                    "8.6,no,good,,"));
  // A family fills neither voltages nor figures, just its number of points and the kind of its
  // model.
  QCOMPARE(lines[2], QStringLiteral("\"a,\"\"b\"\"\",12AX7,P3,\"line\nbreak\",2,2026-03-14T09:27:53.589Z,family,,,,,"
                                    ",,,,,,,,,,,,,,,,210,koren-triode"));
  // A pentode: its screen current and screen voltage, no second section.
  QCOMPARE(lines[3], QStringLiteral("E1,EL84,,,1,2026-03-14T09:26:53.589Z,quick,250,,250,-2,"
                                    "40.123,4.5679,11.3,38000,,83.3,100.1,,,,,,,,,good,,"));
  QCOMPARE(lines[4].split(QLatin1Char(',')).size(), header.size());
  // A tube without tests still gets a row, with its label and type and the rest empty.
  QVERIFY(lines[4].startsWith(QStringLiteral("Z,EL84,,,,")));
  for (int k = 1; k < 4; ++k) {
    // The first two rows hold a quoted comma as well, which a plain split would count as a column.
    // That leaves the pentode's row to be compared with the header here.
    if (lines[k].contains(QLatin1Char('\n'))) continue; // the quoted line break counts no column
    QCOMPARE(lines[k].split(QLatin1Char(',')).size(), header.size());
  }
}

void TestLibrary::nextFreeLabel_data() {
  QTest::addColumn<QString>("label");
  QTest::addColumn<QStringList>("taken");
  QTest::addColumn<QString>("next");
  QTest::newRow("the next number") << "A6" << QStringList{"A6"} << "A7";
  // Skips A7 and also A8, which is taken as "a8", so labels that differ in case alone count as the
  // same.
  QTest::newRow("past the taken ones") << "A6" << QStringList{"A6", "A7", "a8"} << "A9";
  // The width of three digits stays, and the label given is passed over even though nothing is
  // listed as taken.
  QTest::newRow("zeros kept") << "T009" << QStringList{} << "T010";
  QTest::newRow("a number that grows") << "B99" << QStringList{} << "B100";
  // The last number counts, not the 12 or the 7 of the type's name.
  QTest::newRow("a number inside") << "12AX7-3" << QStringList{} << "12AX7-4";
  // A label without a number counts as the first, so the next one gets a 2.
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
  // Q7 is a tube whose label looks like a group name; it goes into another group and must not turn
  // up among T1's mates.
  for (const char *label : {"T2", "T4", "Q7", "T8", "T1"})
    QVERIFY2(lib->keepQuick(QString::fromLatin1(label), QStringLiteral("12AX7"), {}, DoubleTriodeTest(), kSetup, kWhen, &error),
             qPrintable(error));
  QVERIFY2(lib->setGroups(QStringLiteral("12AX7"), {{"T1", "Q1"}, {"T2", "Q1"}, {"T4", "Q1"}, {"T8", "Q1"}, {"Q7", "P2"}}, &error),
           qPrintable(error));
  const auto in = ReportFor(*lib, QStringLiteral("T1"), &error);
  QVERIFY(in);
  // The mates leave out T1 itself. Three mates and the tube make four, hence "quad"; one mate
  // makes a pair, as in the next check.
  QCOMPARE(GroupLine(in->tube.group, in->mates), QStringLiteral("matched quad Q1 with T2, T4, T8"));
  QCOMPARE(GroupLine(QStringLiteral("P2"), {QStringLiteral("Q7b")}), QStringLiteral("matched pair P2 with Q7b"));
  // A tube in no group gets no line at all.
  QCOMPARE(GroupLine({}, {}), QString());
  const QString pdf = file("t1.pdf");
  QVERIFY2(WriteReport(pdf, *in, &error), qPrintable(error));
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  if (!p.waitForStarted()) QSKIP("pdftotext is not installed (poppler-utils)");
  QVERIFY(p.waitForFinished());
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  // The printed page must carry the same sentence that GroupLine gave above.
  QVERIFY2(text.contains(QStringLiteral("matched quad Q1 with T2, T4, T8")), qPrintable(text));
}

// The generated .moc file has to be included after this because the class with Q_OBJECT is
// declared in a .cpp file and not in a header.
QTEST_MAIN(TestLibrary)
#include "tst_library.moc"
