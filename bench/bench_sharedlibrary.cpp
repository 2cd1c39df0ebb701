// SPDX-License-Identifier: GPL-3.0-or-later
// The library in a file and on a PostgreSQL server of its own (loopback, flushing to the disk
// as PostgreSQL does by default): the time to keep a quick test and a 1000-point family, to
// list a library of 10,000 tubes, and the keeps per second of eight benches keeping at once
// (eight connections, each in its own thread, 50 quick tests each, half under shared labels).
// Medians, in ms.   build/bench/bench_sharedlibrary
#include "PgServer.h"
#include "library/Library.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

double MedianMs(const std::function<void()> &f, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

library::QuickResult Quick() {
  library::QuickResult q;
  q.kind = 1;
  q.va = q.vs.emplace(250);
  q.vg = -2;
  q.sections = {library::QuickSection{1.1, {}, 1.55, 62000, 96, 91.7, 96.9}, library::QuickSection{1.2, {}, 1.6, 61000, 97, 100, 100}};
  q.atReference = true;
  q.verdict = library::Verdict::Good;
  q.balance = 0.087;
  for (int r = 0; r < 5; ++r) q.points.push_back({1, 1.1, 1.2, 6.3, -2, 250, 250});
  return q;
}

const QStringList kSetup(160, QStringLiteral(" 19500         a setup line"));

// 10,000 tubes with a quick test each: one kept as the program keeps it, the rest copied from
// it by the engine (the listing does not care how they came in).
bool Fill(library::Library &lib, QSqlDatabase db, bool server) {
  QString error;
  if (!lib.keepQuick(QStringLiteral("T00000"), QStringLiteral("12AX7"), QStringLiteral("notes"), Quick(), kSetup,
                     QDateTime::currentDateTimeUtc(), &error))
    return std::fprintf(stderr, "%s\n", qPrintable(error)), false;
  QSqlQuery s(db);
  const QString numbers = server ? QStringLiteral("SELECT i FROM generate_series(1, 9999) AS g(i)")
                                 : QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 9999) SELECT i FROM k");
  const QString label = server ? QStringLiteral("'T' || lpad(n.i::text, 5, '0')") : QStringLiteral("printf('T%05d', n.i)");
  const QString uid = server ? QStringLiteral("md5(random()::text || t.id)") : QStringLiteral("lower(hex(randomblob(16)))");
  bool ok = s.exec(QStringLiteral("BEGIN")) &&
            s.exec(QStringLiteral("INSERT INTO tubes(label, type_id, notes, created) SELECT %1, type_id, notes, created "
                                  "FROM (%2) n, tubes WHERE tubes.label = 'T00000'").arg(label, numbers)) &&
            s.exec(QStringLiteral("INSERT INTO tests(tube_id, at, kind, setup, results, row_count, bench, uid) SELECT t.id, x.at, x.kind,"
                                  " x.setup, x.results, x.row_count, x.bench, %1 FROM tubes t, tests x JOIN tubes s ON s.id = x.tube_id"
                                  " AND s.label = 'T00000' WHERE t.label <> 'T00000'").arg(uid)) &&
            s.exec(QStringLiteral("INSERT INTO test_rows SELECT x.id, r.row, r.c0, r.c1, r.c2, r.c3, r.c4, r.c5, r.c6 FROM tests x,"
                                  " test_rows r WHERE r.test_id = (SELECT min(id) FROM tests) AND x.id <> r.test_id")) &&
            s.exec(QStringLiteral("COMMIT"));
  if (!ok) std::fprintf(stderr, "fill: %s\n", qPrintable(s.lastError().text()));
  if (server) s.exec(QStringLiteral("ANALYZE"));
  return ok;
}

// Eight connections keeping 50 quick tests each at once; keeps per second.
double EightBenches(const QString &location) {
  const int benches = 8, keeps = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  const auto a = std::chrono::steady_clock::now();
  for (int b = 0; b < benches; ++b)
    threads.emplace_back([&, b] {
      QString error;
      auto lib = library::Library::Open(location, &error);
      if (!lib) return void(++failed);
      lib->setBench(QStringLiteral("bench %1").arg(b));
      const library::QuickResult q = Quick();
      for (int k = 0; k < keeps; ++k) {
        const QString label = b % 2 ? QStringLiteral("shared-%1").arg(k) : QStringLiteral("own%1-%2").arg(b).arg(k);
        if (!lib->keepQuick(label, QStringLiteral("12AX7"), {}, q, kSetup, QDateTime::currentDateTimeUtc(), &error)) {
          std::fprintf(stderr, "%s\n", qPrintable(error));
          ++failed;
        }
      }
    });
  for (auto &t : threads) t.join();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
  if (failed) std::fprintf(stderr, "%d keeps failed\n", failed.load());
  return benches * keeps / s;
}

// One back end's figures; false when it could not be measured.
bool Measure(const char *name, const QString &location, const QString &eightAt) {
  QString error;
  auto lib = library::Library::Open(location, &error);
  if (!lib) return std::fprintf(stderr, "%s\n", qPrintable(error)), false;
  library::FamilyResult family;
  for (int r = 0; r < kBlockRows; ++r) {
    const double va = 3.0 * (r % 100);
    family.rows.push_back({double(r / 100 + 1), std::pow(va, 1.5) / 300.0, va / 77.0, 6.3, -(r / 100) * 0.5, 200, va});
  }
  int n = 0;
  const library::QuickResult q = Quick();
  const double quickMs = MedianMs([&] {
    if (!lib->keepQuick(QStringLiteral("Q%1").arg(n++ % 5), QStringLiteral("12AX7"), {}, q, kSetup, QDateTime::currentDateTimeUtc(), &error))
      std::fprintf(stderr, "%s\n", qPrintable(error));
  }, 51);
  const double familyMs = MedianMs([&] {
    if (!lib->keepFamily(QStringLiteral("F%1").arg(n++ % 5), QStringLiteral("12AX7"), {}, family, kSetup,
                         QDateTime::currentDateTimeUtc(), &error))
      std::fprintf(stderr, "%s\n", qPrintable(error));
  }, 21);
  std::printf("%-10s keep a quick test             %8.2f ms\n", name, quickMs);
  std::printf("%-10s keep a 1000-point family      %8.2f ms\n", name, familyMs);
  const double perSecond = EightBenches(eightAt);
  std::printf("%-10s eight benches keeping at once %8.0f keeps/s\n", name, perSecond);
  return true;
}

} // namespace

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  QTemporaryDir tmp;
  // ---- the file ----
  const QString file = tmp.filePath(QStringLiteral("bench.sqlite"));
  const QString fileList = tmp.filePath(QStringLiteral("list.sqlite"));
  const QString fileEight = tmp.filePath(QStringLiteral("eight.sqlite"));
  // ---- the server ----
  PgServer server;
  QString error;
  const bool pg = server.start(&error, true);
  if (!pg) std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
  for (const char *db : {"bench", "list", "eight"})
    if (pg && !server.createDatabase(QString::fromLatin1(db), &error)) std::fprintf(stderr, "%s\n", qPrintable(error));

  struct Back {
    const char *name;
    QString keep, list, eight;
    bool server;
  };
  std::vector<Back> backs{{"file", file, fileList, fileEight, false}};
  if (pg) backs.push_back({"postgresql", server.uri(QStringLiteral("bench")), server.uri(QStringLiteral("list")), server.uri(QStringLiteral("eight")), true});
  for (const Back &b : backs) {
    Measure(b.name, b.keep, b.eight);
    // The list is measured on a library of its own, holding only the 10,000.
    auto lib = library::Library::Open(b.list, &error);
    if (!lib) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      continue;
    }
    QSqlDatabase db = QSqlDatabase::database(lib->connectionName(), false);
    if (!Fill(*lib, db, b.server)) continue;
    size_t count = 0;
    const double listMs = MedianMs([&] { count = lib->list().size(); }, 11);
    std::printf("%-10s list a library of %zu tubes  %8.2f ms\n", b.name, count, listMs);
  }
  return 0;
}
