// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A statement run with its error kept, for the library's own files.
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace library {

inline bool Exec(QSqlQuery &q, const QString &sql, QSqlError *e) {
  if (q.exec(sql)) return true;
  *e = q.lastError();
  return false;
}

} // namespace library
