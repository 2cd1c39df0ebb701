// SPDX-License-Identifier: GPL-3.0-or-later
// One library on a PostgreSQL server shared by a shop's benches: eight programs keeping at
// once, half of them under the same labels, end with every test once and no tube twice; a
// server stopped in the middle of a series of keeps loses none of them, and after it returns
// and the spool is sent, every test is there exactly once.
#include "Backends.h"
#include "library/Library.h"
#include "library/Spool.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestSharedLibrary : public QObject {
  Q_OBJECT
  Backends m_backends;
  QTemporaryDir m_dir;
private slots:
  void eightBenchesAtOnce();
  void serverStoppedDuringKeeps();
};

namespace {
// The uid of every test of the library, and how many there are in all.
struct Census {
  int tubes = 0, tests = 0;
  QSet<QString> uids;
  QString error;
};
Census Take(const QString &location) {
  Census c;
  QString error;
  auto lib = library::Library::Open(location, &error, false);
  if (!lib) return c.error = error, c;
  for (const auto &t : lib->list()) {
    ++c.tubes;
    for (const auto &test : lib->tests(t.label)) {
      ++c.tests;
      c.uids.insert(test.uid);
    }
  }
  return c;
}
} // namespace

void TestSharedLibrary::eightBenchesAtOnce() {
  const QString where = m_backends.fresh(QStringLiteral("postgresql"), QStringLiteral("shop"));
  QVERIFY2(!where.isEmpty(), qPrintable(m_backends.error()));
  const int programs = 8, keeps = 50;
  std::vector<std::unique_ptr<QProcess>> ps;
  for (int i = 0; i < programs; ++i) {
    ps.push_back(std::make_unique<QProcess>());
    // Half keep the same labels as one another; half labels of their own.
    const QString prefix = i % 2 ? QStringLiteral("shared") : QStringLiteral("own%1").arg(i);
    ps.back()->start(QStringLiteral(VELMOR_KEEPER_EXE), {where, QStringLiteral("--many"), QString::number(keeps), prefix});
  }
  for (int i = 0; i < programs; ++i) {
    QProcess &p = *ps[size_t(i)];
    if (p.state() != QProcess::NotRunning) QVERIFY2(p.waitForFinished(120000), qPrintable(QStringLiteral("program %1 did not end").arg(i)));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(QStringLiteral("program %1: %2").arg(i).arg(err)));
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    QCOMPARE(out.count(QStringLiteral("kept ")), keeps);
  }
  const Census c = Take(where);
  QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
  QCOMPARE(c.tests, programs * keeps);
  QCOMPARE(c.uids.size(), programs * keeps);
  QCOMPARE(c.tubes, keeps + programs / 2 * keeps); // the shared labels once each
  QString error;
  auto lib = library::Library::Open(where, &error, false);
  QCOMPARE(lib->tube(QStringLiteral("shared-7"))->tests, programs / 2);
}

void TestSharedLibrary::serverStoppedDuringKeeps() {
  const QString where = m_backends.fresh(QStringLiteral("postgresql"), QStringLiteral("away"));
  QVERIFY2(!where.isEmpty(), qPrintable(m_backends.error()));
  const QString spool = m_dir.filePath(QStringLiteral("spool.sqlite"));
  qputenv("VELMOR_SPOOL", spool.toUtf8());
  const int keeps = 300;
  QProcess p;
  p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  p.start(QStringLiteral(VELMOR_KEEPER_EXE), {where, QStringLiteral("--many"), QString::number(keeps), QStringLiteral("S"), QStringLiteral("10")});
  QVERIFY(p.waitForStarted());
  QString out;
  auto readUntil = [&](const QString &word, int count) {
    QElapsedTimer t;
    t.start();
    while (out.count(word) < count && t.elapsed() < 60000 && p.state() == QProcess::Running) {
      p.waitForReadyRead(100);
      out += QString::fromLatin1(p.readAllStandardOutput());
    }
    return out.count(word) >= count;
  };
  QVERIFY2(readUntil(QStringLiteral("kept"), 20), qPrintable(out));
  QVERIFY(m_backends.server()->stop());
  QVERIFY2(readUntil(QStringLiteral("spooled"), 20), qPrintable(out + QString::fromLocal8Bit(p.readAllStandardError())));
  QString error;
  QVERIFY2(m_backends.server()->restart(&error), qPrintable(error));
  if (p.state() != QProcess::NotRunning) QVERIFY(p.waitForFinished(120000));
  out += QString::fromLatin1(p.readAllStandardOutput());
  QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
  // Every keep was either stored or spooled, none refused.
  QCOMPARE(out.count(QStringLiteral("kept")) + out.count(QStringLiteral("spooled")), keeps);
  QVERIFY(out.count(QStringLiteral("spooled")) >= 20);

  // What is still spooled goes at the next connection.
  auto lib = library::Library::Open(where, &error, false);
  QVERIFY2(lib, qPrintable(error));
  QCOMPARE(library::SpoolCount(lib->path()), 0);
  // A second send finds nothing to send.
  QCOMPARE(library::SendSpool(*lib).sent, 0);
  const Census c = Take(where);
  QCOMPARE(c.tests, keeps);
  QCOMPARE(c.uids.size(), keeps);
  QCOMPARE(c.tubes, keeps);
}

QTEST_GUILESS_MAIN(TestSharedLibrary)
#include "tst_sharedlibrary.moc"
