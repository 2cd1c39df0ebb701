// SPDX-License-Identifier: GPL-3.0-or-later
// Many programs that find no library start one at the same moment in the same folder (or on
// the same new database of a server): every one of them succeeds, the library is made once,
// and each keep is in it. Run on a new folder or database each round, since the race is in the
// creation.
#include "Backends.h"
#include "library/Library.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <set>

class TestCreateRace : public QObject {
  Q_OBJECT
  Backends m_backends;
  // A new library of the row's back end: a folder's file, or a server's database.
  QString fresh(const QTemporaryDir &dir) {
    QFETCH(QString, backend);
    return backend == QStringLiteral("sqlite") ? dir.path() : m_backends.fresh(backend, QStringLiteral("race"));
  }
  static QString file(const QString &where) {
    return where.startsWith(QStringLiteral("postgresql://")) ? where : QDir(where).filePath(library::kLibraryFileName);
  }
private slots:
  void manyProgramsCreateOneLibrary_data() { BackendRows(); }
  void manyProgramsCreateOneLibrary();
  void sameNewLabelFromManyPrograms_data() { BackendRows(); }
  void sameNewLabelFromManyPrograms();
};

namespace {
// Starts `n` keepers on `dir`, each keeping under label(i), and waits for all of them; the
// failures as "program i: exit code, what it said".
QStringList RunKeepers(const QString &dir, int n, const std::function<QString(int)> &label) {
  std::vector<std::unique_ptr<QProcess>> ps;
  for (int i = 0; i < n; ++i) {
    ps.push_back(std::make_unique<QProcess>());
    ps.back()->start(QStringLiteral(VELMOR_KEEPER_EXE), {dir, QStringLiteral("--once"), label(i)});
  }
  QStringList failures;
  for (int i = 0; i < n; ++i) {
    QProcess &p = *ps[size_t(i)];
    // A program that has ended already is not waited for: waitForFinished says false then.
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      failures << QStringLiteral("program %1 did not end (%2)").arg(i).arg(p.errorString());
    } else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      failures << QStringLiteral("program %1: exit %2, %3").arg(i).arg(p.exitCode()).arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    }
  }
  return failures;
}
} // namespace

void TestCreateRace::manyProgramsCreateOneLibrary() {
  const int programs = 16, rounds = 20;
  for (int round = 0; round < rounds; ++round) {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString where = fresh(dir);
    QVERIFY2(!where.isEmpty(), qPrintable(m_backends.error()));
    const QStringList failures = RunKeepers(where, programs, [](int i) { return QStringLiteral("T%1").arg(i); });
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(failures.join(QStringLiteral("; ")))));
    QString error;
    auto lib = library::Library::Open(file(where), &error, false);
    QVERIFY2(lib, qPrintable(error));
    // The starter set went in once, not once per program.
    QCOMPARE(lib->types().size(), library::StarterTypes().size());
    const auto tubes = lib->list();
    QCOMPARE(int(tubes.size()), programs);
    for (const auto &t : tubes) QCOMPARE(t.tests, 1);
  }
}

void TestCreateRace::sameNewLabelFromManyPrograms() {
  // Keeping a label not yet kept makes the tube; programs doing so at once share that tube.
  QTemporaryDir dir;
  const QString where = fresh(dir);
  QVERIFY2(!where.isEmpty(), qPrintable(m_backends.error()));
  const QStringList failures = RunKeepers(where, 8, [](int) { return QStringLiteral("shared"); });
  QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
  QString error;
  auto lib = library::Library::Open(file(where), &error, false);
  QVERIFY2(lib, qPrintable(error));
  const auto tubes = lib->list();
  QCOMPARE(int(tubes.size()), 1);
  QCOMPARE(tubes[0].tests, 8);
}

QTEST_GUILESS_MAIN(TestCreateRace)
#include "tst_createrace.moc"
