// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few places where SQLite and PostgreSQL speak differently. Every other statement of the
// library is written once, in the SQL both engines take.
#include <QSqlError>
#include <QString>

namespace library {

enum class Engine { SQLite, PostgreSQL };

// A schema statement as the engine takes it: SQLite's row ids and REAL columns become
// PostgreSQL's identity and double columns; SQLite's case-folding collation and row-id
// clauses are dropped (names are compared without case by the program, under the write lock).
QString Ddl(Engine e, const char *sqliteStatement);

// What an SQL error means to the user.
QString Cause(Engine e, const QSqlError &error);

// SQLite's "busy" or "locked": another connection holds the file for a moment.
bool Busy(const QSqlError &e);

// PostgreSQL's "try again": a serialisation failure or a deadlock that rolled the
// transaction back, or a unique key another transaction took at the same moment.
bool Retryable(Engine e, const QSqlError &error);

// The order in which a type's aliases were given: SQLite files kept before the position
// column hold 0 there, in the order of their row ids.
QString AliasOrder(Engine e);

// The key of the advisory lock under which a PostgreSQL library is created, migrated and
// written where SQLite's BEGIN IMMEDIATE would serialise writers ("VLMR").
inline constexpr qint64 kAdvisoryLockKey = 0x564C4D52;

} // namespace library
