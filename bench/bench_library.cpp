// SPDX-License-Identifier: GPL-3.0-or-later
// The tube library: the time to keep a 1000-point family (one transaction, synchronous to the
// disk) and to list a library of 10,000 tubes with their latest quick test; medians, in ms.
//   build/bench/bench_library [folder]   (the library is made in a fresh temporary folder by default)
#include "library/Library.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

static double MedianMs(const std::function<void()> &f, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  QTemporaryDir tmp(argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("bench-XXXXXX")) : QString());
  const QString path = tmp.filePath(library::kLibraryFileName);
  QString error;
  auto lib = library::Library::Open(path, &error);
  if (!lib) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  library::FamilyResult family;
  for (int r = 0; r < kBlockRows; ++r) {
    const double va = 3.0 * (r % 100);
    family.rows.push_back({double(r / 100 + 1), std::pow(va, 1.5) / 300.0, va / 77.0, 6.3, -(r / 100) * 0.5, 200, va});
  }
  const QStringList setup(160, QStringLiteral(" 19500         a setup line"));
  int n = 0;
  const double keepMs = MedianMs([&] {
    if (!lib->keepFamily(QStringLiteral("F%1").arg(n++ % 5), QStringLiteral("12AX7"), {}, family, setup,
                         QDateTime::currentDateTimeUtc(), &error))
      std::fprintf(stderr, "%s\n", qPrintable(error));
  }, 31);
  std::printf("keep a 1000-point family      %8.2f ms\n", keepMs);

  // 10,000 tubes with a quick test each: one kept as the program keeps it, the rest copied
  // from it in one transaction (the listing does not care how they came in).
  library::QuickResult q;
  q.kind = 1;
  q.va = q.vs.emplace(250);
  q.vg = -2;
  q.sections = {library::QuickSection{1.1, {}, 1.55, 62000, 96, 91.7, 96.9}, library::QuickSection{1.2, {}, 1.6, 61000, 97, 100, 100}};
  q.atReference = true;
  q.verdict = library::Verdict::Good;
  q.balance = 0.087;
  for (int r = 0; r < 5; ++r) q.points.push_back({1, 1.1, 1.2, 6.3, -2, 250, 250});
  lib->keepQuick(QStringLiteral("T00000"), QStringLiteral("12AX7"), QStringLiteral("notes"), q, setup, QDateTime::currentDateTimeUtc(), &error);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(path);
    db.open();
    QSqlQuery s(db);
    s.exec(QStringLiteral("BEGIN"));
    s.exec(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 9999) "
                          "INSERT INTO tubes(label, type_id, notes, created) SELECT printf('T%05d', i), type_id, notes, created "
                          "FROM k, tubes WHERE tubes.label = 'T00000'"));
    s.exec(QStringLiteral("INSERT INTO tests(tube_id, at, kind, setup, results, row_count) SELECT t.id, x.at, x.kind, x.setup, "
                          "x.results, x.row_count FROM tubes t, tests x JOIN tubes s ON s.id = x.tube_id AND s.label = 'T00000' "
                          "WHERE t.label LIKE 'T%' AND t.label <> 'T00000'"));
    s.exec(QStringLiteral("INSERT INTO test_rows SELECT x.id, r.row, r.c0, r.c1, r.c2, r.c3, r.c4, r.c5, r.c6 FROM tests x, "
                          "test_rows r WHERE r.test_id = (SELECT min(id) FROM tests WHERE kind = 'quick') AND x.kind = 'quick' AND x.id <> r.test_id"));
    s.exec(QStringLiteral("COMMIT"));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("fill"));
  size_t count = 0;
  const double listMs = MedianMs([&] { count = lib->list().size(); }, 11);
  std::printf("list a library of %zu tubes  %8.2f ms\n", count, listMs);
  const double filterMs = MedianMs([&] { count = lib->list(QStringLiteral("ECC83"), QStringLiteral("T09")).size(); }, 11);
  std::printf("  filtered by type and text (%zu)  %8.2f ms\n", count, filterMs);
  return 0;
}
