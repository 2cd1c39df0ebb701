// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: keeps one family after another in the library in the folder given (or at the
// postgresql:// location given), for ever, and says "kept N" once keep N is committed. The
// crash test kills it at random moments.
// With "--once LABEL" it keeps one small family under LABEL and ends (0 when kept): the
// creation test starts many at once on a new library.
// With "--many N PREFIX [MS]" it keeps N small families under PREFIX-0 .. PREFIX-(N-1), MS
// milliseconds apart, saying "kept K" or "spooled K" after each, and ends (0 when every one
// was kept or spooled).
#include "library/Library.h"

#include <QCoreApplication>
#include <QDir>
#include <chrono>
#include <cstdio>
#include <thread>

// The rows of keep n: every value follows from n and the row, so a reader can tell a keep
// that is whole from one that is not.
std::vector<MatrixRow> KeepRows(int n) {
  std::vector<MatrixRow> rows;
  for (int r = 0; r < 1000; ++r)
    rows.push_back({double(r / 100 + 1), n + r / 1000.0 + 1.0 / 3, r * 1e-3, 6.3, -0.1 * (r / 100), 0, r * 0.25});
  return rows;
}

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  const QString dir = app.arguments().value(1);
  QString error;
  const QString where = dir.startsWith(QStringLiteral("postgresql://")) ? dir : QDir(dir).filePath(library::kLibraryFileName);
  auto lib = library::Library::Open(where, &error);
  if (!lib) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 3;
  }
  if (app.arguments().value(2) == QStringLiteral("--once")) {
    library::FamilyResult f;
    f.rows = KeepRows(0);
    f.rows.resize(10);
    if (!lib->keepFamily(app.arguments().value(3), QStringLiteral("12AX7"), {}, f, {QStringLiteral("once")},
                         QDateTime::currentDateTimeUtc(), &error)) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return 1;
    }
    return 0;
  }
  if (app.arguments().value(2) == QStringLiteral("--many")) {
    const int count = app.arguments().value(3).toInt();
    const QString prefix = app.arguments().value(4);
    const int pauseMs = app.arguments().value(5).toInt();
    for (int k = 0; k < count; ++k) {
      library::FamilyResult f;
      f.rows = KeepRows(k);
      f.rows.resize(10);
      if (!lib->keepFamily(QStringLiteral("%1-%2").arg(prefix).arg(k), QStringLiteral("12AX7"), {}, f,
                           {QStringLiteral("many %1").arg(k)}, QDateTime::currentDateTimeUtc(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
      }
      std::printf("%s %d\n", lib->lastNotice().isEmpty() ? "kept" : "spooled", k);
      std::fflush(stdout);
      if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return 0;
  }
  int n = 0;
  for (const auto &t : lib->list()) n += t.tests;
  for (;; ++n) {
    library::FamilyResult f;
    f.rows = KeepRows(n);
    if (!lib->keepFamily(QStringLiteral("tube-%1").arg(n % 7), QStringLiteral("12AX7"), QStringLiteral("notes %1").arg(n), f,
                         {QStringLiteral("keep %1").arg(n)}, QDateTime::currentDateTimeUtc(), &error)) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return 1;
    }
    std::printf("kept %d\n", n);
    std::fflush(stdout);
  }
}
