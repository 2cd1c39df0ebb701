// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Spool.h"

#include "library/Location.h"
#include "library/StoredForm.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace library {

namespace {

// One connection to the spool for as long as it lives.
class SpoolFile {
public:
  // With `create` false, a missing file leaves the object closed with an empty error, which
  // callers read as nothing waiting. A closed object with an error text means the spool is there,
  // or was to be made, but cannot be used.
  explicit SpoolFile(bool create) {
    static std::atomic<int> counter{0};
    // Qt knows connections by name, and adding a name again replaces the older connection, so
    // every SpoolFile takes a number of its own.
    m_name = QStringLiteral("velmor-spool-%1").arg(++counter);
    const QString path = SpoolPath();
    if (!create && !QFileInfo::exists(path)) return;
    if (create && !QDir().mkpath(QFileInfo(path).absolutePath())) {
      m_error = QStringLiteral("The spool \"%1\" cannot be made: its folder cannot be written").arg(QDir::toNativeSeparators(path));
      return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    QSqlQuery q(db);
    // With a write-ahead log, FULL syncs the log at each commit, so a keep reported as held
    // outlasts a power cut.
    if (!db.open() || !q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.exec(QStringLiteral("PRAGMA synchronous=FULL")) ||
        !q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS spool(id INTEGER PRIMARY KEY, server TEXT NOT NULL,"
                               " uid TEXT NOT NULL UNIQUE, item TEXT NOT NULL)"))) {
      const QSqlError e = db.isOpen() ? q.lastError() : db.lastError();
      m_error = QStringLiteral("The spool \"%1\" cannot be used: %2").arg(QDir::toNativeSeparators(path), e.text());
      return;
    }
    m_open = true;
  }
  // The inner block ends the local handle before removeDatabase, which must not run while a handle
  // or query still uses the connection. Callers declare their queries after the SpoolFile, so
  // those are destroyed first.
  ~SpoolFile() {
    {
      QSqlDatabase db = QSqlDatabase::database(m_name, false);
      if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
  }
  bool open() const { return m_open; }
  QString error() const { return m_error; }
  QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
  QString m_name, m_error;
  bool m_open = false;
};

} // namespace

// A uid already in the spool counts as success and leaves the first entry as it was.
bool SpoolKeep(const QString &server, const KeepItem &item, QString *error) {
  SpoolFile f(true);
  if (!f.open()) {
    if (error) *error = f.error();
    return false;
  }
  QSqlQuery q(f.db());
  q.prepare(QStringLiteral("INSERT INTO spool(server, uid, item) VALUES (?, ?, ?) ON CONFLICT(uid) DO NOTHING"));
  q.addBindValue(server);
  q.addBindValue(item.uid);
  q.addBindValue(QString::fromUtf8(QJsonDocument(stored::ItemJson(item)).toJson(QJsonDocument::Compact)));
  if (!q.exec()) {
    if (error) *error = QStringLiteral("The test could not be kept on this bench either: %1").arg(q.lastError().text());
    return false;
  }
  return true;
}

int SpoolCount(const QString &server) {
  SpoolFile f(false);
  // An empty error means the file was never made, so the count is 0; a file that cannot be used
  // gives -1.
  if (!f.open()) return f.error().isEmpty() ? 0 : -1;
  QSqlQuery q(f.db());
  q.prepare(QStringLiteral("SELECT count(*) FROM spool WHERE server = ?"));
  q.addBindValue(server);
  if (!q.exec() || !q.next()) return -1;
  return q.value(0).toInt();
}

SyncResult SendSpool(Library &lib) {
  SyncResult r;
  SpoolFile f(false);
  if (!f.open()) {
    r.error = f.error();
    return r;
  }
  QSqlQuery q(f.db());
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT id, item FROM spool WHERE server = ? ORDER BY id"));
  q.addBindValue(lib.path());
  if (!q.exec()) {
    r.error = q.lastError().text();
    return r;
  }
  std::vector<std::pair<qint64, QString>> waiting;
  while (q.next()) waiting.emplace_back(q.value(0).toLongLong(), q.value(1).toString());
  // The waiting keeps are now all in memory and the read is closed, so no open cursor stands in
  // the way of the deletes below.
  q.finish();
  // keepItem is called with spooling off: otherwise a failed send would find its uid in the spool,
  // report success, and have its only copy deleted here. A damaged or refused entry stays and the
  // loop goes on to the next.
  for (const auto &[id, text] : waiting) {
    const auto item = stored::ItemOf(QJsonDocument::fromJson(text.toUtf8()).object());
    QString why;
    if (!item) {
      why = QStringLiteral("a spooled test is damaged and stays in the spool");
    } else if (lib.keepItem(*item, &why, false)) {
      // Stored (now or by an earlier send whose answer was lost): it leaves the spool.
      QSqlQuery d(f.db());
      d.prepare(QStringLiteral("DELETE FROM spool WHERE id = ?"));
      d.addBindValue(id);
      if (d.exec()) {
        ++r.sent;
        continue;
      }
      // The library has the test but the entry remains; the next send finds the uid stored and
      // only has to delete it.
      why = d.lastError().text();
    }
    if (r.error.isEmpty()) r.error = why;
    ++r.left;
    // With 5 waiting, 2 sent and the server lost on the third, `left` is 5 - 2 = 3, which counts
    // the two not tried as well.
    if (lib.away()) {
      // Gone again: what is left waits for the next time.
      r.left = int(waiting.size()) - r.sent;
      break;
    }
  }
  return r;
}

} // namespace library
