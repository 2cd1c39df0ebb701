// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Library.h"

#include "library/Recipe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <functional>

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
  };
  return steps;
}

// Qt binds a null QString as SQL NULL: an empty text must stay a text.
QVariant Text(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }
QVariant Opt(const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double)); }
std::optional<double> OptOf(const QVariant &v) {
  if (v.isNull()) return std::nullopt;
  return v.toDouble();
}
QJsonValue J(const std::optional<double> &v) { return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue(); }
std::optional<double> FromJ(const QJsonValue &v) {
  if (!v.isDouble()) return std::nullopt;
  return v.toDouble();
}
// SQLite keeps no NaN: an undefined cell comes back as NULL, and reads as NaN again.
double CellOf(const QVariant &v) { return v.isNull() ? std::nan("") : v.toDouble(); }

QString TimeText(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }
QDateTime TimeOf(const QString &s) {
  QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
  t.setTimeSpec(Qt::UTC);
  return t;
}

// The mode a quick test ran in and its life test, in the results it is kept with.
QJsonObject LifeAndModeJson(const QuickResult &q) {
  QJsonObject o{{QStringLiteral("mode"), quicktest::ModeName(q.mode)}};
  if (q.life)
    o[QStringLiteral("life")] = QJsonObject{
        {QStringLiteral("heater_pct"), q.life->heaterPct},
        {QStringLiteral("ia_fall_pct"), J(q.life->iaFallPct)},
        {QStringLiteral("gm_fall_pct"), J(q.life->gmFallPct)},
        {QStringLiteral("verdict"), q.life->weak ? QJsonValue(LifeVerdictName(*q.life->weak)) : QJsonValue()}};
  return o;
}
void ReadLifeAndMode(const QJsonObject &o, QuickResult &q) {
  q.mode = quicktest::ModeFromName(o.value(QStringLiteral("mode")).toString()).value_or(quicktest::Mode::FixedGrid);
  const QJsonValue life = o.value(QStringLiteral("life"));
  if (!life.isObject()) return;
  const QJsonObject l = life.toObject();
  LifeResult r;
  r.heaterPct = l.value(QStringLiteral("heater_pct")).toDouble(quicktest::kLifeHeaterPct);
  r.iaFallPct = FromJ(l.value(QStringLiteral("ia_fall_pct")));
  r.gmFallPct = FromJ(l.value(QStringLiteral("gm_fall_pct")));
  const QString v = l.value(QStringLiteral("verdict")).toString();
  if (!v.isEmpty()) r.weak = v == LifeVerdictName(true);
  q.life = r;
}

QJsonObject QuickJson(const QuickResult &q) {
  QJsonArray sections;
  for (const QuickSection &s : q.sections) {
    QJsonObject o{{QStringLiteral("ia_ma"), s.iaMa},
                  {QStringLiteral("gm_ma_per_v"), J(s.gm)},
                  {QStringLiteral("ra_ohm"), J(s.raOhm)},
                  {QStringLiteral("mu"), J(s.mu)},
                  {QStringLiteral("ia_pct"), J(s.iaPct)},
                  {QStringLiteral("gm_pct"), J(s.gmPct)}};
    if (s.isMa) o[QStringLiteral("is_ma")] = *s.isMa;
    if (s.vg) o[QStringLiteral("vg")] = *s.vg;
    sections.append(o);
  }
  QJsonObject o = LifeAndModeJson(q);
  const QJsonObject rest{{QStringLiteral("test"), q.kind},
          {QStringLiteral("va"), q.va},
          {QStringLiteral("vs"), J(q.vs)},
          {QStringLiteral("vg"), q.vg},
          {QStringLiteral("va_pct"), q.vaPct},
          {QStringLiteral("vs_pct"), q.vsPct},
          {QStringLiteral("vg_pct"), q.vgPct},
          {QStringLiteral("nominal1"), q.nominal1},
          {QStringLiteral("nominal2"), q.nominal2},
          {QStringLiteral("at_reference"), q.atReference},
          {QStringLiteral("sections"), sections},
          {QStringLiteral("verdict"), q.verdict ? QJsonValue(VerdictName(*q.verdict)) : QJsonValue()},
          {QStringLiteral("balance"), J(q.balance)},
          {QStringLiteral("unbalanced"), q.unbalanced}};
  for (auto it = rest.begin(); it != rest.end(); ++it) o.insert(it.key(), it.value());
  return o;
}

QuickResult QuickOf(const QJsonObject &o) {
  QuickResult q;
  q.kind = o.value(QStringLiteral("test")).toInt(1);
  q.va = o.value(QStringLiteral("va")).toDouble();
  q.vs = FromJ(o.value(QStringLiteral("vs")));
  q.vg = o.value(QStringLiteral("vg")).toDouble();
  q.vaPct = o.value(QStringLiteral("va_pct")).toDouble();
  q.vsPct = o.value(QStringLiteral("vs_pct")).toDouble();
  q.vgPct = o.value(QStringLiteral("vg_pct")).toDouble();
  q.nominal1 = o.value(QStringLiteral("nominal1")).toDouble();
  q.nominal2 = o.value(QStringLiteral("nominal2")).toDouble();
  q.atReference = o.value(QStringLiteral("at_reference")).toBool();
  for (const QJsonValue &v : o.value(QStringLiteral("sections")).toArray()) {
    const QJsonObject s = v.toObject();
    QuickSection x;
    x.iaMa = s.value(QStringLiteral("ia_ma")).toDouble();
    x.isMa = FromJ(s.value(QStringLiteral("is_ma")));
    x.gm = FromJ(s.value(QStringLiteral("gm_ma_per_v")));
    x.raOhm = FromJ(s.value(QStringLiteral("ra_ohm")));
    x.mu = FromJ(s.value(QStringLiteral("mu")));
    x.iaPct = FromJ(s.value(QStringLiteral("ia_pct")));
    x.gmPct = FromJ(s.value(QStringLiteral("gm_pct")));
    x.vg = FromJ(s.value(QStringLiteral("vg")));
    q.sections.push_back(x);
  }
  q.verdict = VerdictFromName(o.value(QStringLiteral("verdict")).toString());
  q.balance = FromJ(o.value(QStringLiteral("balance")));
  q.unbalanced = o.value(QStringLiteral("unbalanced")).toBool();
  ReadLifeAndMode(o, q);
  return q;
}

QJsonObject ModelJson(const ModelRecord &m) {
  QJsonArray names, values;
  for (const QString &n : m.names) names.append(n);
  for (double v : m.values) values.append(v);
  return {{QStringLiteral("names"), names}, {QStringLiteral("values"), values}};
}

QJsonObject ParseObject(const QString &text) {
  return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

Library::Library(QString path, QString connection)
    : m_path(std::move(path)), m_connection(std::move(connection)) {}

Library::~Library() {
  {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(m_connection);
}

QString Library::failure(const QString &what) const {
  return QStringLiteral("The library \"%1\" cannot be used: %2.")
      .arg(QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath()), what);
}

namespace {

// What an SQL error means to the user.
QString Cause(const QSqlError &e) {
  const QString t = e.databaseText().isEmpty() ? e.text() : e.databaseText();
  if (t.contains(QStringLiteral("locked"), Qt::CaseInsensitive) || t.contains(QStringLiteral("busy"), Qt::CaseInsensitive))
    return QStringLiteral("another program holds it (waited %1 s)").arg(kBusyTimeoutMs / 1000);
  if (t.contains(QStringLiteral("readonly"), Qt::CaseInsensitive) || t.contains(QStringLiteral("read-only"), Qt::CaseInsensitive))
    return QStringLiteral("it is read-only");
  if (t.contains(QStringLiteral("malformed"), Qt::CaseInsensitive) || t.contains(QStringLiteral("not a database"), Qt::CaseInsensitive) ||
      t.contains(QStringLiteral("corrupt"), Qt::CaseInsensitive))
    return QStringLiteral("it is damaged (%1)").arg(t);
  if (t.contains(QStringLiteral("disk"), Qt::CaseInsensitive) || t.contains(QStringLiteral("full"), Qt::CaseInsensitive))
    return QStringLiteral("it cannot be written (%1)").arg(t);
  return QStringLiteral("SQLite says: %1").arg(t);
}

// SQLITE_BUSY or SQLITE_LOCKED: another connection holds the file.
bool Busy(const QSqlError &e) {
  const QString code = e.nativeErrorCode();
  return code == QStringLiteral("5") || code == QStringLiteral("6") ||
         e.databaseText().contains(QStringLiteral("locked"), Qt::CaseInsensitive);
}

bool Exec(QSqlQuery &q, const QString &sql, QSqlError *e) {
  if (q.exec(sql)) return true;
  *e = q.lastError();
  return false;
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
      if (!Exec(q, QString::fromLatin1(sql), &e)) return *error = failure(Cause(e)), false;
  if (version < kSchemaVersion &&
      (!Exec(q, QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion), &e) ||
       !Exec(q, QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId), &e)))
    return *error = failure(Cause(e)), false;
  if (version == 0) {
    // A new library starts with the starter set, in the same transaction as its tables.
    for (TubeType t : StarterTypes())
      if (!insertType(t, error)) return false;
  }
  return true;
}

std::unique_ptr<Library> Library::Open(const QString &path, QString *error, bool write) {
  static std::atomic<int> counter{0};
  const QFileInfo fi(path);
  const QString conn = QStringLiteral("velmor-library-%1").arg(++counter);
  std::unique_ptr<Library> lib(new Library(fi.absoluteFilePath(), conn));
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
    if (!db.open()) return fail(Cause(db.lastError()));
  }
  QSqlDatabase db = QSqlDatabase::database(conn, false);
  QSqlQuery q(db);
  QSqlError e;
  FileState state;
  if (!ReadState(db, &state, &e)) return fail(Cause(e));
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
      if (!Busy(e) || deadline.hasExpired()) return fail(Cause(e));
      q.finish();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!q.next() || q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
    return fail(QStringLiteral("its write-ahead log cannot be used"));
  q.finish();
  if (!Exec(q, QStringLiteral("PRAGMA synchronous=FULL"), &e) || !Exec(q, QStringLiteral("PRAGMA foreign_keys=ON"), &e))
    return fail(Cause(e));
  if (state.version == kSchemaVersion && !write) return lib;

  // Writing is tried at once, so that a locked file is found before anything is measured.
  if (!Exec(q, QStringLiteral("BEGIN IMMEDIATE"), &e)) return fail(Cause(e));
  auto rollback = [&](const QString &why) {
    QSqlQuery r(db);
    r.exec(QStringLiteral("ROLLBACK"));
    if (error) *error = why;
    return nullptr;
  };
  // Holding the write lock, the file is what it is: another program may have created or
  // migrated it while this one waited.
  if (!ReadState(db, &state, &e)) return rollback(lib->failure(Cause(e)));
  if (const QString why = Judge(state); !why.isEmpty()) return rollback(lib->failure(why));
  QString why;
  if (!lib->bringUpToDate(state.version, &why)) return rollback(why);
  if (!Exec(q, QStringLiteral("COMMIT"), &e)) return rollback(lib->failure(Cause(e)));
  return lib;
}

// ---- types ----

namespace {
TubeType TypeOfRow(const QSqlQuery &q) {
  TubeType t;
  t.id = q.value(0).toLongLong();
  t.name = q.value(1).toString();
  t.kind = KindFromName(q.value(2).toString()).value_or(TypeKind::DoubleTriode);
  t.heaterV = q.value(3).toDouble();
  t.heaterA = q.value(4).toDouble();
  t.paMaxW = q.value(5).toDouble();
  t.vaMaxV = q.value(6).toDouble();
  t.vsMaxV = OptOf(q.value(7));
  t.ref.va = q.value(8).toDouble();
  t.ref.vs = OptOf(q.value(9));
  t.ref.vg = q.value(10).toDouble();
  t.ref.iaMa = q.value(11).toDouble();
  t.ref.isMa = OptOf(q.value(12));
  t.ref.gm = q.value(13).toDouble();
  t.ref.mu = OptOf(q.value(14));
  t.ref.raOhm = OptOf(q.value(15));
  t.source = q.value(16).toString();
  t.notes = q.value(17).toString();
  return t;
}
const char *const kTypeColumns =
    "id, name, kind, heater_v, heater_a, pa_max_w, va_max_v, vs_max_v, ref_va, ref_vs, ref_vg,"
    " ref_ia_ma, ref_is_ma, ref_gm, ref_mu, ref_ra_ohm, source, notes";
} // namespace

std::vector<TubeType> Library::types() const {
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  std::vector<TubeType> out;
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT %1 FROM types ORDER BY name").arg(QString::fromLatin1(kTypeColumns)))) {
    m_lastError = failure(Cause(q.lastError()));
    return out;
  }
  while (q.next()) out.push_back(TypeOfRow(q));
  QSqlQuery a(db);
  a.exec(QStringLiteral("SELECT alias, type_id FROM aliases ORDER BY rowid"));
  while (a.next())
    for (TubeType &t : out)
      if (t.id == a.value(1).toLongLong()) t.aliases << a.value(0).toString();
  // The stock models live with the starter set, not in the file: a library made before they
  // were shipped has them too.
  const std::vector<TubeType> starter = StarterTypes();
  for (TubeType &t : out)
    for (const TubeType &s : starter)
      if (s.name.compare(t.name, Qt::CaseInsensitive) == 0) t.stock = s.stock;
  return out;
}

std::optional<TubeType> Library::findType(const QString &nameOrAlias) const {
  for (const TubeType &t : types())
    if (t.answersTo(nameOrAlias)) return t;
  return std::nullopt;
}

bool Library::saveType(TubeType &t, QString *error) {
  if (const QString f = TypeFault(t); !f.isEmpty()) {
    if (error) *error = f;
    return false;
  }
  // The names are checked and the type written under one write lock, so two programs cannot
  // both find a name free and both take it.
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  QSqlQuery q(db);
  QSqlError e;
  if (!Exec(q, QStringLiteral("BEGIN IMMEDIATE"), &e)) {
    if (error) *error = failure(Cause(e));
    return false;
  }
  const qint64 id = t.id;
  if (!insertType(t, error) || !Exec(q, QStringLiteral("COMMIT"), &e)) {
    if (e.isValid() && error) *error = failure(Cause(e));
    QSqlQuery r(db);
    r.exec(QStringLiteral("ROLLBACK"));
    t.id = id;
    return false;
  }
  return true;
}

bool Library::insertType(TubeType &t, QString *error) {
  m_lastError.clear();
  for (const TubeType &o : types()) {
    if (o.id == t.id) continue;
    for (const QString &n : QStringList{t.name} + t.aliases)
      if (o.answersTo(n)) {
        if (error) *error = QStringLiteral("The name %1 is already the type %2").arg(n, o.name);
        return false;
      }
  }
  if (!m_lastError.isEmpty()) {
    if (error) *error = m_lastError;
    return false;
  }
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  QSqlQuery q(db);
  if (t.id == 0)
    q.prepare(QStringLiteral("INSERT INTO types(name, kind, heater_v, heater_a, pa_max_w, va_max_v,"
                             " vs_max_v, ref_va, ref_vs, ref_vg, ref_ia_ma, ref_is_ma, ref_gm, ref_mu,"
                             " ref_ra_ohm, source, notes) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
  else
    q.prepare(QStringLiteral("UPDATE types SET name=?, kind=?, heater_v=?, heater_a=?, pa_max_w=?,"
                             " va_max_v=?, vs_max_v=?, ref_va=?, ref_vs=?, ref_vg=?, ref_ia_ma=?,"
                             " ref_is_ma=?, ref_gm=?, ref_mu=?, ref_ra_ohm=?, source=?, notes=? WHERE id=?"));
  for (const QVariant &v : {QVariant(t.name), QVariant(KindName(t.kind)), QVariant(t.heaterV),
                            QVariant(t.heaterA), QVariant(t.paMaxW), QVariant(t.vaMaxV), Opt(t.vsMaxV),
                            QVariant(t.ref.va), Opt(t.ref.vs), QVariant(t.ref.vg), QVariant(t.ref.iaMa),
                            Opt(t.ref.isMa), QVariant(t.ref.gm), Opt(t.ref.mu), Opt(t.ref.raOhm),
                            Text(t.source), Text(t.notes)})
    q.addBindValue(v);
  if (t.id != 0) q.addBindValue(t.id);
  bool ok = q.exec();
  QSqlError e = q.lastError();
  if (ok && t.id == 0) t.id = q.lastInsertId().toLongLong();
  if (ok) {
    QSqlQuery d(db);
    d.prepare(QStringLiteral("DELETE FROM aliases WHERE type_id=?"));
    d.addBindValue(t.id);
    ok = d.exec();
    if (!ok) e = d.lastError();
    for (const QString &a : t.aliases) {
      if (!ok) break;
      QSqlQuery i(db);
      i.prepare(QStringLiteral("INSERT INTO aliases(alias, type_id) VALUES (?, ?)"));
      i.addBindValue(a);
      i.addBindValue(t.id);
      ok = i.exec();
      if (!ok) e = i.lastError();
    }
  }
  if (!ok && error) *error = failure(Cause(e));
  return ok;
}

Thresholds Library::thresholds() const {
  Thresholds t;
  QSqlQuery q(QSqlDatabase::database(m_connection, false));
  if (!q.exec(QStringLiteral("SELECT key, value FROM meta WHERE key LIKE 'threshold.%'"))) return t;
  while (q.next()) {
    const QString k = q.value(0).toString();
    const double v = q.value(1).toDouble();
    if (k == QStringLiteral("threshold.replace_below")) t.replaceBelow = v;
    if (k == QStringLiteral("threshold.good_from")) t.goodFrom = v;
    if (k == QStringLiteral("threshold.check_above")) t.checkAbove = v;
    if (k == QStringLiteral("threshold.unbalanced_above")) t.unbalancedAbove = v;
    if (k == QStringLiteral("threshold.weak_emission_above")) t.weakEmissionAbove = v;
  }
  return t;
}

bool Library::setThresholds(const Thresholds &t, QString *error) {
  if (const QString f = ThresholdsFault(t); !f.isEmpty()) {
    if (error) *error = f;
    return false;
  }
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  if (!db.transaction()) {
    if (error) *error = failure(Cause(db.lastError()));
    return false;
  }
  bool ok = true;
  QSqlError e;
  const std::pair<const char *, double> values[5] = {{"threshold.replace_below", t.replaceBelow},
                                                     {"threshold.good_from", t.goodFrom},
                                                     {"threshold.check_above", t.checkAbove},
                                                     {"threshold.unbalanced_above", t.unbalancedAbove},
                                                     {"threshold.weak_emission_above", t.weakEmissionAbove}};
  for (const auto &[k, v] : values) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)"));
    q.addBindValue(QString::fromLatin1(k));
    q.addBindValue(QString::number(v, 'g', 17));
    if (!q.exec()) {
      ok = false;
      e = q.lastError();
      break;
    }
  }
  ok = ok ? db.commit() : (db.rollback(), false);
  if (!ok && error) *error = failure(Cause(e.isValid() ? e : db.lastError()));
  return ok;
}

// ---- keeping ----

bool Library::keepQuick(const QString &label, const QString &type, const QString &notes,
                        const QuickResult &q, const QStringList &setupLines, const QDateTime &at,
                        QString *error, const QString &recipe) {
  return keep(label, type, notes, TestKind::Quick, &q, nullptr, setupLines, at, error, recipe);
}

bool Library::keepFamily(const QString &label, const QString &type, const QString &notes,
                         const FamilyResult &f, const QStringList &setupLines, const QDateTime &at,
                         QString *error) {
  return keep(label, type, notes, TestKind::Family, nullptr, &f, setupLines, at, error);
}

bool Library::keep(const QString &label, const QString &typeName, const QString &notes,
                   TestKind kind, const QuickResult *quick, const FamilyResult *family,
                   const QStringList &setupLines, const QDateTime &at, QString *error,
                   const QString &recipe) {
  auto refuse = [&](const QString &why) {
    if (error) *error = why;
    return false;
  };
  if (label.trimmed().isEmpty()) return refuse(QStringLiteral("A tube needs a label to be kept"));

  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  QSqlQuery q(db);
  QSqlError e;
  if (!Exec(q, QStringLiteral("BEGIN IMMEDIATE"), &e)) return refuse(failure(Cause(e)));
  // Every step either goes on or rolls the whole keep back.
  auto step = [&](const QString &sql, const QVariantList &values) {
    q.prepare(sql);
    for (const QVariant &v : values) q.addBindValue(v);
    if (q.exec()) return true;
    e = q.lastError();
    return false;
  };
  auto abandon = [&](const QString &why) {
    QSqlQuery r(db);
    r.exec(QStringLiteral("ROLLBACK"));
    return refuse(why);
  };
  // Under the write lock: the type, and the tube made or found by its unique label, so two
  // programs keeping a new label at once end with one tube holding both tests.
  const auto type = findType(typeName);
  if (!type) return abandon(QStringLiteral("The library knows no tube type \"%1\"").arg(typeName));
  if (!step(QStringLiteral("INSERT INTO tubes(label, type_id, notes, created) VALUES (?,?,?,?) ON CONFLICT(label) DO NOTHING"),
            {Text(label), type->id, Text(notes), TimeText(at)}))
    return abandon(failure(Cause(e)));
  const bool made = q.numRowsAffected() == 1;
  if (!step(QStringLiteral("SELECT tubes.id, tubes.type_id, types.name FROM tubes JOIN types ON types.id = tubes.type_id WHERE label=?"),
            {label}) ||
      !q.next())
    return abandon(failure(Cause(e)));
  const qint64 tubeId = q.value(0).toLongLong();
  if (q.value(1).toLongLong() != type->id)
    return abandon(QStringLiteral("The tube \"%1\" is in the library as a %2, not a %3").arg(label, q.value(2).toString(), type->name));
  q.finish();
  if (!made && !notes.isEmpty() && !step(QStringLiteral("UPDATE tubes SET notes=? WHERE id=?"), {Text(notes), tubeId}))
    return abandon(failure(Cause(e)));
  const std::vector<MatrixRow> &rows = quick ? quick->points : family->rows;
  QJsonObject results = quick ? QuickJson(*quick) : QJsonObject{};
  if (!step(QStringLiteral("INSERT INTO tests(tube_id, at, kind, setup, results, row_count, recipe) VALUES (?,?,?,?,?,?,?)"),
            {tubeId, TimeText(at), kind == TestKind::Quick ? QStringLiteral("quick") : QStringLiteral("family"),
             Text(setupLines.join(QLatin1Char('\n'))),
             QString::fromUtf8(QJsonDocument(results).toJson(QJsonDocument::Compact)),
             static_cast<qint64>(rows.size()), recipe.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(recipe)}))
    return abandon(failure(Cause(e)));
  const qint64 testId = q.lastInsertId().toLongLong();
  QSqlQuery r(db);
  r.prepare(QStringLiteral("INSERT INTO test_rows(test_id, row, c0, c1, c2, c3, c4, c5, c6) VALUES (?,?,?,?,?,?,?,?,?)"));
  for (size_t i = 0; i < rows.size(); ++i) {
    r.bindValue(0, testId);
    r.bindValue(1, static_cast<qint64>(i));
    for (int c = 0; c < 7; ++c) {
      const double v = rows[i][static_cast<size_t>(c)];
      r.bindValue(2 + c, std::isnan(v) ? QVariant(QMetaType(QMetaType::Double)) : QVariant(v));
    }
    if (!r.exec()) return abandon(failure(Cause(r.lastError())));
  }
  if (family && family->model) {
    const ModelRecord &m = *family->model;
    if (!step(QStringLiteral("INSERT INTO models(test_id, kind, params, rms_ma, rms_pct, points) VALUES (?,?,?,?,?,?)"),
              {testId, Text(m.kind), QString::fromUtf8(QJsonDocument(ModelJson(m)).toJson(QJsonDocument::Compact)),
               m.rmsMa, m.rmsPercent, m.pointsUsed}))
      return abandon(failure(Cause(e)));
  }
  if (!Exec(q, QStringLiteral("COMMIT"), &e)) return abandon(failure(Cause(e)));
  return true;
}

// ---- reading ----

std::vector<TubeSummary> Library::list(const QString &type, const QString &text) const {
  std::vector<TubeSummary> out;
  std::optional<qint64> typeId;
  if (!type.isEmpty()) {
    const auto t = findType(type);
    if (!t) return out;
    typeId = t->id;
  }
  QSqlQuery q(QSqlDatabase::database(m_connection, false));
  q.setForwardOnly(true);
  q.prepare(QStringLiteral(
      "SELECT t.label, ty.name, t.notes,"
      " (SELECT count(*) FROM tests x WHERE x.tube_id = t.id),"
      " (SELECT max(at) FROM tests x WHERE x.tube_id = t.id),"
      " (SELECT results FROM tests y WHERE y.tube_id = t.id AND y.kind = 'quick'"
      "  ORDER BY y.at DESC, y.id DESC LIMIT 1),"
      " t.match_group, t.stock"
      " FROM tubes t JOIN types ty ON ty.id = t.type_id"
      " WHERE ? = 0 OR t.type_id = ? ORDER BY t.label"));
  q.addBindValue(typeId ? 1 : 0);
  q.addBindValue(typeId.value_or(0));
  if (!q.exec()) {
    m_lastError = failure(Cause(q.lastError()));
    return out;
  }
  while (q.next()) {
    TubeSummary s;
    s.label = q.value(0).toString();
    s.notes = q.value(2).toString();
    // The text filter runs here: SQLite folds the case of Latin letters only.
    if (!text.isEmpty() && !s.label.contains(text, Qt::CaseInsensitive) && !s.notes.contains(text, Qt::CaseInsensitive))
      continue;
    s.type = q.value(1).toString();
    s.tests = q.value(3).toInt();
    s.lastAt = TimeOf(q.value(4).toString());
    if (!q.value(5).isNull()) s.last = QuickOf(ParseObject(q.value(5).toString()));
    s.group = q.value(6).toString();
    s.stock = match::StockFromName(q.value(7).toString()).value_or(match::Stock::InStock);
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<TubeSummary> Library::tube(const QString &label) const {
  for (TubeSummary &s : list())
    if (s.label == label) return s;
  return std::nullopt;
}

std::vector<TestRecord> Library::tests(const QString &label) const {
  std::vector<TestRecord> out;
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  QSqlQuery q(db);
  q.prepare(QStringLiteral("SELECT tests.id, at, kind, setup, results, recipe FROM tests JOIN tubes ON tubes.id = tests.tube_id"
                           " WHERE tubes.label = ? ORDER BY at, tests.id"));
  q.addBindValue(label);
  if (!q.exec()) {
    m_lastError = failure(Cause(q.lastError()));
    return out;
  }
  while (q.next()) {
    TestRecord t;
    t.id = q.value(0).toLongLong();
    t.at = TimeOf(q.value(1).toString());
    t.kind = q.value(2).toString() == QStringLiteral("family") ? TestKind::Family : TestKind::Quick;
    t.setupLines = q.value(3).toString().split(QLatin1Char('\n'));
    t.recipe = q.value(5).toString();
    std::vector<MatrixRow> rows;
    QSqlQuery r(db);
    r.setForwardOnly(true);
    r.prepare(QStringLiteral("SELECT c0, c1, c2, c3, c4, c5, c6 FROM test_rows WHERE test_id = ? ORDER BY row"));
    r.addBindValue(t.id);
    r.exec();
    while (r.next()) {
      MatrixRow row{};
      for (int c = 0; c < 7; ++c) row[static_cast<size_t>(c)] = CellOf(r.value(c));
      rows.push_back(row);
    }
    if (t.kind == TestKind::Quick) {
      t.quick = QuickOf(ParseObject(q.value(4).toString()));
      t.quick->points = std::move(rows);
    } else {
      FamilyResult f;
      f.rows = std::move(rows);
      QSqlQuery m(db);
      m.prepare(QStringLiteral("SELECT kind, params, rms_ma, rms_pct, points FROM models WHERE test_id = ?"));
      m.addBindValue(t.id);
      if (m.exec() && m.next()) {
        ModelRecord mr;
        mr.kind = m.value(0).toString();
        const QJsonObject p = ParseObject(m.value(1).toString());
        for (const QJsonValue &n : p.value(QStringLiteral("names")).toArray()) mr.names << n.toString();
        for (const QJsonValue &v : p.value(QStringLiteral("values")).toArray()) mr.values.push_back(v.toDouble());
        mr.rmsMa = m.value(2).toDouble();
        mr.rmsPercent = m.value(3).toDouble();
        mr.pointsUsed = m.value(4).toInt();
        f.model = mr;
      }
      t.family = std::move(f);
    }
    out.push_back(std::move(t));
  }
  return out;
}

bool Library::deleteTube(const QString &label, QString *error) {
  QSqlQuery q(QSqlDatabase::database(m_connection, false));
  q.prepare(QStringLiteral("DELETE FROM tubes WHERE label = ?"));
  q.addBindValue(label);
  if (!q.exec()) {
    if (error) *error = failure(Cause(q.lastError()));
    return false;
  }
  return true;
}

bool Library::setGroups(const QString &typeName, const std::vector<std::pair<QString, QString>> &groups,
                        QString *error, bool reserve) {
  auto refuse = [&](const QString &why) {
    if (error) *error = why;
    return false;
  };
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  QSqlQuery q(db);
  QSqlError e;
  if (!Exec(q, QStringLiteral("BEGIN IMMEDIATE"), &e)) return refuse(failure(Cause(e)));
  auto abandon = [&](const QString &why) {
    QSqlQuery r(db);
    r.exec(QStringLiteral("ROLLBACK"));
    return refuse(why);
  };
  const auto type = findType(typeName);
  if (!type) return abandon(QStringLiteral("The library knows no tube type \"%1\"").arg(typeName));
  q.prepare(QStringLiteral("UPDATE tubes SET match_group = '' WHERE type_id = ?"));
  q.addBindValue(type->id);
  if (!q.exec()) return abandon(failure(Cause(q.lastError())));
  q.prepare(QStringLiteral("UPDATE tubes SET match_group = ? WHERE label = ? AND type_id = ?"));
  for (const auto &[label, group] : groups) {
    q.bindValue(0, Text(group));
    q.bindValue(1, label);
    q.bindValue(2, type->id);
    if (!q.exec()) return abandon(failure(Cause(q.lastError())));
    if (q.numRowsAffected() != 1)
      return abandon(QStringLiteral("The library holds no %1 labelled \"%2\"").arg(type->name, label));
  }
  if (reserve) {
    QSqlQuery u(db);
    u.prepare(QStringLiteral("UPDATE tubes SET stock = 'reserved' WHERE label = ? AND type_id = ?"));
    for (const auto &[label, group] : groups) {
      u.bindValue(0, label);
      u.bindValue(1, type->id);
      if (!u.exec()) return abandon(failure(Cause(u.lastError())));
    }
  }
  if (!Exec(q, QStringLiteral("COMMIT"), &e)) return abandon(failure(Cause(e)));
  return true;
}

bool Library::setStock(const QString &label, match::Stock stock, QString *error) {
  QSqlQuery q(QSqlDatabase::database(m_connection, false));
  q.prepare(QStringLiteral("UPDATE tubes SET stock = ? WHERE label = ?"));
  q.addBindValue(match::StockName(stock));
  q.addBindValue(label);
  if (!q.exec()) {
    if (error) *error = failure(Cause(q.lastError()));
    return false;
  }
  if (q.numRowsAffected() != 1) {
    if (error) *error = QStringLiteral("The library holds no tube \"%1\"").arg(label);
    return false;
  }
  return true;
}

QString NextFreeLabel(const QString &label, const QStringList &taken) {
  static const QRegularExpression series(QStringLiteral("^(.*?)([0-9]+)$"));
  const auto m = series.match(label.trimmed());
  const QString stem = m.hasMatch() ? m.captured(1) : label.trimmed();
  const int width = m.hasMatch() ? int(m.captured(2).size()) : 1;
  qlonglong n = m.hasMatch() ? m.captured(2).toLongLong() : 1;
  QString next;
  do {
    next = stem + QStringLiteral("%1").arg(++n, width, 10, QLatin1Char('0'));
  } while (taken.contains(next, Qt::CaseInsensitive));
  return next;
}

std::vector<TubeTests> WithTests(const Library &lib, const std::vector<TubeSummary> &tubes) {
  std::vector<TubeTests> out;
  out.reserve(tubes.size());
  for (const TubeSummary &t : tubes) out.push_back({t, lib.tests(t.label)});
  return out;
}

QString ExportCsv(const std::vector<TubeTests> &tubes) {
  auto cell = [](const QString &s) {
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')) &&
        !s.contains(QLatin1Char('\r')))
      return s;
    QString t = s;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
  };
  // Figures to the digits the instrument gives (its 10-bit readings carry no more than four);
  // percentages to a tenth, as the windows show them.
  auto fig = [](const std::optional<double> &v) { return v ? QString::number(*v, 'g', 5) : QString(); };
  auto pct = [](const std::optional<double> &v) { return v ? QString::number(*v, 'f', 1) : QString(); };
  QString out = QStringLiteral(
      "label,type,group,notes,test,kept,kind,va,va2,vs,vg,"
      "ia1_ma,is1_ma,gm1_ma_per_v,ra1_ohm,mu1,ia1_pct,gm1_pct,"
      "ia2_ma,gm2_ma_per_v,ra2_ohm,mu2,ia2_pct,gm2_pct,"
      "balance_pct,unbalanced,verdict,points,model\r\n");
  for (const TubeTests &tt : tubes) {
    const TubeSummary &t = tt.tube;
    const QStringList tube{cell(t.label), cell(t.type), cell(t.group), cell(t.notes)};
    if (tt.tests.empty()) {
      out += (tube + QStringList(25, QString())).join(QLatin1Char(',')) + QStringLiteral("\r\n");
      continue;
    }
    int n = 0;
    for (const TestRecord &r : tt.tests) {
      QStringList c = tube;
      c << QString::number(++n) << TimeText(r.at) << (r.kind == TestKind::Quick ? QStringLiteral("quick") : QStringLiteral("family"));
      const QuickResult *q = r.quick ? &*r.quick : nullptr;
      if (q) {
        const bool pentode = q->kind == 2;
        c << fig(q->va) << (pentode ? QString() : fig(q->vs)) << (pentode ? fig(q->vs) : QString()) << fig(q->vg);
      } else {
        c << QString() << QString() << QString() << QString();
      }
      for (size_t k = 0; k < 2; ++k) {
        const QuickSection *sec = q && q->sections.size() > k ? &q->sections[k] : nullptr;
        c << (sec ? fig(sec->iaMa) : QString());
        if (k == 0) c << (sec ? fig(sec->isMa) : QString());
        c << (sec ? fig(sec->gm) : QString()) << (sec ? fig(sec->raOhm) : QString()) << (sec ? fig(sec->mu) : QString())
          << (sec ? pct(sec->iaPct) : QString()) << (sec ? pct(sec->gmPct) : QString());
      }
      c << (q && q->balance ? pct(*q->balance * 100) : QString())
        << (q && q->balance ? (q->unbalanced ? QStringLiteral("yes") : QStringLiteral("no")) : QString())
        << (q && q->verdict ? VerdictName(*q->verdict) : QString());
      c << (r.family ? QString::number(r.family->rows.size()) : QString())
        << (r.family && r.family->model ? r.family->model->kind : QString());
      out += c.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
  }
  return out;
}

} // namespace library
