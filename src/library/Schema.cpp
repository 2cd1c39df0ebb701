// SPDX-License-Identifier: GPL-3.0-or-later
// The library's schema: its steps from version to version, creating or migrating a library
// once whoever opens it first, and opening a file or a server.
#include "library/Library.h"

#include "library/Recipe.h"
#include "library/Spool.h"
#include "library/SqlExec.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace library {

namespace {

// PRAGMA application_id of a Velmor library ("VLMR"): a file of that name from anything else
// is left alone.
constexpr qint64 kApplicationId = 0x564C4D52;

// Version 3: whether a tube is in stock, reserved for a customer or sold; every tube kept
// before is taken as in stock.
std::vector<const char *> StockStateStep() {
  return {"ALTER TABLE tubes ADD COLUMN stock TEXT NOT NULL DEFAULT 'in'"
          " CHECK(stock IN ('in','reserved','sold'))"};
}

// Version 5: the bench that measured each test, and the test's own id made where it was
// measured, so that a test sent again after a lost answer is stored once; the position of a
// type's aliases, which PostgreSQL has no row ids to keep.
std::vector<const char *> BenchStep() {
  return {"ALTER TABLE tests ADD COLUMN bench TEXT NOT NULL DEFAULT ''",
          "ALTER TABLE tests ADD COLUMN uid TEXT",
          "UPDATE tests SET uid = lower(hex(randomblob(16))) WHERE uid IS NULL",
          "CREATE UNIQUE INDEX tests_by_uid ON tests(uid)",
          "ALTER TABLE aliases ADD COLUMN pos INTEGER NOT NULL DEFAULT 0"};
}

// Each schema version's statements, applied in order from the file's version up. A new
// version only ever appends a step.
const std::vector<std::vector<const char *>> &Migrations() {
  static const std::vector<std::vector<const char *>> steps = {
      // version 1
      {"CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
       "CREATE TABLE types(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
       " kind TEXT NOT NULL CHECK(kind IN ('triode','double triode','pentode')),"
       " heater_v REAL NOT NULL, heater_a REAL NOT NULL, pa_max_w REAL NOT NULL,"
       " va_max_v REAL NOT NULL, vs_max_v REAL, ref_va REAL NOT NULL, ref_vs REAL,"
       " ref_vg REAL NOT NULL, ref_ia_ma REAL NOT NULL, ref_is_ma REAL, ref_gm REAL NOT NULL,"
       " ref_mu REAL, ref_ra_ohm REAL, source TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '')",
       "CREATE TABLE aliases(alias TEXT PRIMARY KEY COLLATE NOCASE,"
       " type_id INTEGER NOT NULL REFERENCES types(id) ON DELETE CASCADE)",
       "CREATE TABLE tubes(id INTEGER PRIMARY KEY, label TEXT NOT NULL UNIQUE,"
       " type_id INTEGER NOT NULL REFERENCES types(id), notes TEXT NOT NULL DEFAULT '',"
       " created TEXT NOT NULL)",
       "CREATE TABLE tests(id INTEGER PRIMARY KEY,"
       " tube_id INTEGER NOT NULL REFERENCES tubes(id) ON DELETE CASCADE, at TEXT NOT NULL,"
       " kind TEXT NOT NULL CHECK(kind IN ('quick','family')), setup TEXT NOT NULL,"
       " results TEXT NOT NULL, row_count INTEGER NOT NULL)",
       "CREATE INDEX tests_by_tube ON tests(tube_id, kind, at)",
       "CREATE TABLE test_rows(test_id INTEGER NOT NULL REFERENCES tests(id) ON DELETE CASCADE,"
       " row INTEGER NOT NULL, c0 REAL, c1 REAL, c2 REAL, c3 REAL, c4 REAL, c5 REAL, c6 REAL,"
       " PRIMARY KEY(test_id, row)) WITHOUT ROWID",
       "CREATE TABLE models(test_id INTEGER PRIMARY KEY REFERENCES tests(id) ON DELETE CASCADE,"
       " kind TEXT NOT NULL, params TEXT NOT NULL, rms_ma REAL, rms_pct REAL, points INTEGER)"},
      // version 2: the group a matching labelled the tube with
      {"ALTER TABLE tubes ADD COLUMN match_group TEXT NOT NULL DEFAULT ''"},
      StockStateStep(),
      RecipeSchemaStep(),
      BenchStep(),
  };
  return steps;
}


} // namespace

namespace {

// What a file holds, read in one statement and so from one snapshot: a program creating the
// library commits its tables, its mark and its version together, and this sees all or none.
struct FileState {
  qint64 appId = 0;
  int version = 0;
  int objects = 0;
  // Nothing in it yet: a new file, or one whose creator has not committed.
  bool empty() const { return appId == 0 && version == 0 && objects == 0; }
  bool ours() const { return appId == kApplicationId; }
};

bool ReadState(QSqlDatabase &db, FileState *s, QSqlError *e) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT (SELECT application_id FROM pragma_application_id),"
                             " (SELECT user_version FROM pragma_user_version),"
                             " (SELECT count(*) FROM sqlite_master)")) ||
      !q.next()) {
    *e = q.lastError();
    return false;
  }
  s->appId = q.value(0).toLongLong();
  s->version = q.value(1).toInt();
  s->objects = q.value(2).toInt();
  return true;
}

// The same of a PostgreSQL database: its tables, and the mark and version in the meta table.
bool ReadServerState(QSqlDatabase &db, FileState *s, QSqlError *e) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT (SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()),"
                             " to_regclass('meta') IS NOT NULL")) ||
      !q.next()) {
    *e = q.lastError();
    return false;
  }
  *s = FileState{};
  s->objects = q.value(0).toInt();
  if (!q.value(1).toBool()) return true;
  QSqlQuery m(db);
  if (!m.exec(QStringLiteral("SELECT key, value FROM meta WHERE key IN ('application', 'schema_version')"))) {
    *e = m.lastError();
    return false;
  }
  while (m.next()) {
    if (m.value(0).toString() == QStringLiteral("application") && m.value(1).toString() == QStringLiteral("Velmor"))
      s->appId = kApplicationId;
    if (m.value(0).toString() == QStringLiteral("schema_version")) s->version = m.value(1).toInt();
  }
  return true;
}

// Why a file cannot be taken as a library this program may use, or an empty text.
QString Judge(const FileState &s) {
  if (!s.empty() && !s.ours()) return QStringLiteral("it is another program's file, not a Velmor library");
  if (s.version > kSchemaVersion)
    return QStringLiteral("it was written by a newer Velmor (schema %1; this one knows up to %2)").arg(s.version).arg(kSchemaVersion);
  return {};
}

} // namespace

bool Library::bringUpToDate(int version, QString *error) {
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  QSqlQuery q(db);
  QSqlError e;
  const auto &steps = Migrations();
  for (int v = version; v < kSchemaVersion; ++v)
    for (const char *sql : steps[static_cast<size_t>(v)])
      if (!Exec(q, Ddl(m_engine, sql), &e)) return *error = fault(e), false;
  if (version < kSchemaVersion) {
    bool marked = false;
    if (m_engine == Engine::SQLite) {
      marked = Exec(q, QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion), &e) &&
               Exec(q, QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId), &e);
    } else {
      q.prepare(QStringLiteral("INSERT INTO meta(key, value) VALUES ('application', 'Velmor'), ('schema_version', ?)"
                               " ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
      q.addBindValue(QString::number(kSchemaVersion));
      marked = q.exec();
      if (!marked) e = q.lastError();
    }
    if (!marked) return *error = fault(e), false;
  }
  if (version == 0) {
    // A new library starts with the starter set, in the same transaction as its tables.
    for (TubeType t : StarterTypes())
      if (!insertType(t, error)) return false;
  }
  return true;
}

std::unique_ptr<Library> Library::OpenFile(const QString &path, QString *error, bool write) {
  static std::atomic<int> counter{0};
  const QFileInfo fi(path);
  const QString conn = QStringLiteral("velmor-library-%1").arg(++counter);
  std::unique_ptr<Library> lib(new Library(fi.absoluteFilePath(), conn, Engine::SQLite));
  auto fail = [&](const QString &what) {
    if (error) *error = lib->failure(what);
    return nullptr;
  };
  const bool exists = fi.exists();
  if (exists && !fi.isFile()) return fail(QStringLiteral("it is not a file"));
  if (exists && fi.size() > 0) {
    QFile f(fi.absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly)) return fail(QStringLiteral("it cannot be read (%1)").arg(f.errorString()));
    if (f.read(16) != QByteArray("SQLite format 3\0", 16))
      return fail(QStringLiteral("it is not a Velmor library (not an SQLite file)"));
  }
  // A file marked read-only is taken as such even where the user could write it anyway (root).
  const bool readOnly = exists && (!fi.isWritable() || !(fi.permissions() & QFileDevice::WriteOwner));
  if (readOnly && write) return fail(QStringLiteral("it is read-only"));
  if (!exists && !QFileInfo(fi.absolutePath()).isWritable())
    return fail(QStringLiteral("its folder cannot be written"));

  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
    if (!db.isValid()) return fail(QStringLiteral("Qt's SQLite driver is missing (libqt6sql6-sqlite)"));
    db.setDatabaseName(fi.absoluteFilePath());
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    if (readOnly) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    if (!db.open()) return fail(Cause(Engine::SQLite, db.lastError()));
  }
  QSqlDatabase db = QSqlDatabase::database(conn, false);
  QSqlQuery q(db);
  QSqlError e;
  FileState state;
  if (!ReadState(db, &state, &e)) return fail(Cause(Engine::SQLite, e));
  // An empty file is not judged here: another program may be creating the library in it, and
  // the write transaction below waits for that one.
  if (const QString why = Judge(state); !why.isEmpty()) return fail(why);
  if (readOnly) {
    if (state.version < kSchemaVersion) return fail(QStringLiteral("it is read-only and must be brought up to date"));
    q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    return lib;
  }
  // A crash or a power cut loses at most the transaction under way: the log keeps the file whole.
  // Turning a new file to the log takes it whole for a moment; a program that was reading it
  // then is told "busy" at once, without SQLite's wait (it would deadlock), so it waits here.
  {
    QDeadlineTimer deadline(kBusyTimeoutMs);
    while (!Exec(q, QStringLiteral("PRAGMA journal_mode=WAL"), &e)) {
      if (!Busy(e) || deadline.hasExpired()) return fail(Cause(Engine::SQLite, e));
      q.finish();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!q.next() || q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
    return fail(QStringLiteral("its write-ahead log cannot be used"));
  q.finish();
  if (!Exec(q, QStringLiteral("PRAGMA synchronous=FULL"), &e) || !Exec(q, QStringLiteral("PRAGMA foreign_keys=ON"), &e))
    return fail(Cause(Engine::SQLite, e));
  if (state.version == kSchemaVersion && !write) return lib;

  // Writing is tried at once, so that a locked file is found before anything is measured.
  if (!Exec(q, QStringLiteral("BEGIN IMMEDIATE"), &e)) return fail(Cause(Engine::SQLite, e));
  auto rollback = [&](const QString &why) {
    QSqlQuery r(db);
    r.exec(QStringLiteral("ROLLBACK"));
    if (error) *error = why;
    return nullptr;
  };
  // Holding the write lock, the file is what it is: another program may have created or
  // migrated it while this one waited.
  if (!ReadState(db, &state, &e)) return rollback(lib->fault(e));
  if (const QString why = Judge(state); !why.isEmpty()) return rollback(lib->failure(why));
  QString why;
  if (!lib->bringUpToDate(state.version, &why)) return rollback(why);
  if (!Exec(q, QStringLiteral("COMMIT"), &e)) return rollback(lib->fault(e));
  return lib;
}


namespace {

// The options given with this program's defaults for those not given: the connect timeout,
// and TCP's limits, so that a network gone silent fails a query in seconds, not minutes.
QString ConnectOptions(const Location &where) {
  QStringList all = where.options.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  const std::pair<const char *, QString> defaults[] = {{"connect_timeout", QString::number(kConnectTimeoutS)},
                                                       {"tcp_user_timeout", QString::number(kConnectTimeoutS * 1000)},
                                                       {"keepalives_idle", QStringLiteral("5")},
                                                       {"keepalives_interval", QStringLiteral("2")},
                                                       {"keepalives_count", QStringLiteral("2")}};
  for (const auto &[key, value] : defaults) {
    const QString k = QString::fromLatin1(key);
    if (std::none_of(all.begin(), all.end(), [&](const QString &kv) { return kv.section(QLatin1Char('='), 0, 0) == k; }))
      all << k + QLatin1Char('=') + value;
  }
  return all.join(QLatin1Char(';'));
}

} // namespace

std::unique_ptr<Library> Library::OpenServer(const Location &where, QString *error, bool write) {
  static std::atomic<int> counter{0};
  const QString conn = QStringLiteral("velmor-server-%1").arg(++counter);
  std::unique_ptr<Library> lib(new Library(where.shown(), conn, Engine::PostgreSQL));
  auto fail = [&](const QString &what) {
    if (error) *error = lib->failure(what);
    return nullptr;
  };
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
    if (!db.isValid()) return fail(QStringLiteral("Qt's PostgreSQL driver is missing (libqt6sql6-psql)"));
    db.setHostName(where.host);
    db.setPort(where.port);
    db.setUserName(where.user);
    db.setPassword(where.password);
    db.setDatabaseName(where.database);
    db.setConnectOptions(ConnectOptions(where));
    if (!db.open()) {
      if (!write) return fail(Cause(Engine::PostgreSQL, db.lastError()));
      // Away: the keeps of this run go to the spool; nothing else can be written.
      lib->m_away = true;
      return lib;
    }
  }
  QSqlDatabase db = QSqlDatabase::database(conn, false);
  QSqlQuery q(db);
  QSqlError e;
  // The server's notices (a table that already exists, say) are not the user's business.
  q.exec(QStringLiteral("SET client_min_messages TO error"));
  FileState state;
  if (!ReadServerState(db, &state, &e)) return fail(Cause(Engine::PostgreSQL, e));
  if (!state.empty() && !state.ours()) return fail(QStringLiteral("the database holds another program's tables, not a Velmor library"));
  if (const QString why = Judge(state); !why.isEmpty()) return fail(why);
  if (state.version < kSchemaVersion) {
    // Whoever comes first creates or migrates; the others wait on the lock and then find the
    // work done. PostgreSQL's schema statements are transactional: all of it or nothing.
    auto rollback = [&](const QString &why) {
      lib->rollback();
      if (error) *error = why;
      return nullptr;
    };
    if (!Exec(q, QStringLiteral("BEGIN"), &e)) return fail(Cause(Engine::PostgreSQL, e));
    q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    q.addBindValue(kAdvisoryLockKey);
    if (!q.exec()) return rollback(lib->fault(q.lastError()));
    if (!ReadServerState(db, &state, &e)) return rollback(lib->fault(e));
    if (const QString why = Judge(state); !why.isEmpty()) return rollback(lib->failure(why));
    QString why;
    if (!lib->bringUpToDate(state.version, &why)) return rollback(why);
    if (!Exec(q, QStringLiteral("COMMIT"), &e)) return rollback(lib->fault(e));
  }
  // Keeps spooled while the server was away go now that it answers.
  lib->m_sentOnOpen = SendSpool(*lib).sent;
  return lib;
}

std::unique_ptr<Library> Library::Open(const QString &location, QString *error, bool write) {
  const auto where = ParseLocation(location, QDir::currentPath(), error);
  if (!where) return nullptr;
  std::unique_ptr<Library> lib = where->server() ? OpenServer(*where, error, write) : OpenFile(where->file, error, write);
  if (lib) lib->m_bench = DefaultBench();
  return lib;
}

} // namespace library
