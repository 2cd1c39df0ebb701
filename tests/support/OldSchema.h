// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A library file turned back into what an older schema left: the columns, indexes and tables
// of every later step dropped and the file's version set back, as a program of that time kept it.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <vector>

// Empty when done, otherwise the statement that failed and why.
inline QString UndoSchemaTo(const QString &path, int version) {
  // Each version's undoing, newest first.
  const std::vector<std::pair<int, std::vector<const char *>>> undo = {
      {5, {"DROP INDEX tests_by_uid", "ALTER TABLE tests DROP COLUMN uid", "ALTER TABLE tests DROP COLUMN bench",
           "ALTER TABLE aliases DROP COLUMN pos"}},
      {4, {"DROP INDEX tests_by_recipe", "ALTER TABLE tests DROP COLUMN recipe", "DROP TABLE recipes"}},
      {3, {"ALTER TABLE tubes DROP COLUMN stock"}},
      {2, {"ALTER TABLE tubes DROP COLUMN match_group"}}};
  const QString conn = QStringLiteral("undo-schema");
  QString why;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
    db.setDatabaseName(path);
    if (!db.open()) why = db.lastError().text();
    QSqlQuery q(db);
    for (const auto &[v, statements] : undo)
      for (const char *sql : statements)
        if (why.isEmpty() && v > version && !q.exec(QString::fromLatin1(sql)))
          why = QStringLiteral("%1: %2").arg(QString::fromLatin1(sql), q.lastError().text());
    if (why.isEmpty() && !q.exec(QStringLiteral("PRAGMA user_version=%1").arg(version))) why = q.lastError().text();
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(conn);
  return why;
}
