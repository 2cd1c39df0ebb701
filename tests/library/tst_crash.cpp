// SPDX-License-Identifier: GPL-3.0-or-later
// A process killed (SIGKILL) in the middle of keeps, again and again at random moments, into a
// file and into a server's database: the library still opens (the file passes SQLite's
// integrity check), every keep the process finished is there whole, and the one it was in the
// middle of is there whole or not at all.
#include "Backends.h"
#include "library/Library.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include <signal.h>

std::vector<MatrixRow> KeepRows(int n) {
  std::vector<MatrixRow> rows;
  for (int r = 0; r < 1000; ++r)
    rows.push_back({double(r / 100 + 1), n + r / 1000.0 + 1.0 / 3, r * 1e-3, 6.3, -0.1 * (r / 100), 0, r * 0.25});
  return rows;
}

class TestCrash : public QObject {
  Q_OBJECT
  Backends m_backends;
private slots:
  void killedInTheMiddle_data() { BackendRows(); }
  void killedInTheMiddle();
};

void TestCrash::killedInTheMiddle() {
  QFETCH(QString, backend);
  QTemporaryDir dir;
  const bool file = backend == QStringLiteral("sqlite");
  const QString path = file ? dir.filePath(library::kLibraryFileName) : m_backends.fresh(backend, QStringLiteral("crash"));
  QVERIFY2(!path.isEmpty(), qPrintable(m_backends.error()));
  const int kills = 50;
  int finished = -1;   // the highest keep a killed process reported as done
  int interrupted = 0; // kills that left a keep out
  int caughtInside = 0; // kills that found the keep under way and dropped it whole
  QRandomGenerator rng(20260314);
  QElapsedTimer clock;
  clock.start();
  for (int k = 0; k < kills; ++k) {
    QProcess p;
    p.start(QStringLiteral(VELMOR_KEEPER_EXE), {file ? dir.path() : path});
    QVERIFY(p.waitForStarted());
    // Once it keeps (the first keep done), kill it anywhere in the next ones: a keep of 1000
    // rows takes some 20 ms.
    QVERIFY(p.waitForReadyRead(20000));
    QTest::qWait(int(rng.bounded(0, 30)));
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    const QStringList said = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!said.isEmpty()) finished = said.last().mid(5).toInt();

    if (file) {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
      db.setDatabaseName(path);
      QVERIFY(db.open());
      {
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
      }
      db.close();
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    QString error;
    auto lib = library::Library::Open(path, &error);
    QVERIFY2(lib, qPrintable(error));
    std::set<int> found;
    for (const auto &tube : lib->list())
      for (const auto &t : lib->tests(tube.label)) {
        const int n = t.setupLines.value(0).mid(5).toInt();
        QVERIFY(t.family);
        QVERIFY2(t.family->rows == KeepRows(n), qPrintable(QStringLiteral("keep %1 is not whole").arg(n)));
        QCOMPARE(tube.label, QStringLiteral("tube-%1").arg(n % 7));
        QVERIFY(found.insert(n).second);
      }
    for (int n = 0; n <= finished; ++n) QVERIFY2(found.count(n), qPrintable(QStringLiteral("keep %1 was lost").arg(n)));
    const int last = found.empty() ? -1 : *found.rbegin();
    QVERIFY(last <= finished + 1); // at most the keep under way, committed before it could say so
    QCOMPARE(int(found.size()), last + 1);
    if (last == finished) ++interrupted;
    else ++caughtInside;
    finished = last;
  }
  qInfo("%s: %d kills in %lld ms: %d keeps found whole; %d kills between or inside a keep that was then absent, "
        "%d inside a keep that had committed",
        qPrintable(backend), kills, static_cast<long long>(clock.elapsed()), finished + 1, interrupted, caughtInside);
  QVERIFY(finished + 1 >= kills); // every process kept before it was killed
}

QTEST_MAIN(TestCrash)
#include "tst_crash.moc"
