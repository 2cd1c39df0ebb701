// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library's two back ends for one table of test rows: a file in a folder of the test's
// own, and a database on a PostgreSQL server of the test's own (started on first use).
#include "PgServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class Backends {
public:
  static QStringList names() { return {QStringLiteral("sqlite"), QStringLiteral("postgresql")}; }

  // A new, empty library location of the back end, named after `name`.
  QString fresh(const QString &backend, const QString &name) {
    const QString unique = QStringLiteral("%1_%2").arg(name).arg(++m_count);
    if (backend == QStringLiteral("sqlite")) return m_dir.filePath(unique + QStringLiteral(".sqlite"));
    if (!m_server) {
      m_server = std::make_unique<PgServer>();
      QString error;
      if (!m_server->start(&error)) {
        m_error = error;
        return {};
      }
    }
    QString error;
    if (!m_server->createDatabase(unique, &error)) {
      m_error = error;
      return {};
    }
    return m_server->uri(unique);
  }
  QString error() const { return m_error; }
  PgServer *server() { return m_server.get(); }

private:
  QTemporaryDir m_dir;
  std::unique_ptr<PgServer> m_server;
  QString m_error;
  int m_count = 0;
};

// Adds the "backend" column and one row per back end for each of `cases` (a row per back end
// when empty), named "sqlite" or "sqlite case".
inline void BackendRows(const QStringList &cases = {}) {
  QTest::addColumn<QString>("backend");
  QTest::addColumn<int>("caseIndex");
  for (const QString &b : Backends::names()) {
    if (cases.isEmpty()) QTest::newRow(qPrintable(b)) << b << 0;
    for (int i = 0; i < cases.size(); ++i) QTest::newRow(qPrintable(b + QLatin1Char(' ') + cases[i])) << b << i;
  }
}
