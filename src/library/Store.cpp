// SPDX-License-Identifier: GPL-3.0-or-later
// The library's store: types and thresholds, keeping a test, and reading tubes and tests back.
// The same statements run on SQLite and on PostgreSQL.
#include "library/Library.h"

#include "library/Spool.h"
#include "library/SqlExec.h"
#include "library/StoredForm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <thread>

namespace library {

using namespace stored;

namespace {
// Only the bytes a to z change. Every byte of a multi-byte UTF-8 character lies above that range,
// so accented letters pass through whole and keep their case.
QByteArray FoldedAscii(const QString &s) {
  QByteArray b = s.toUtf8();
  for (char &c : b)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return b;
}
} // namespace

// ---- types ----

namespace {
// Reads by position, so the numbers here must follow the order of kTypeColumns. Columns that may
// be null go through OptOf, and a kind name that is not recognised reads as a double triode.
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
// TypeOfRow takes these as values 0 to 17. A column added in the middle shifts each number after
// it.
const char *const kTypeColumns =
    "id, name, kind, heater_v, heater_a, pa_max_w, va_max_v, vs_max_v, ref_va, ref_vs, ref_vg,"
    " ref_ia_ma, ref_is_ma, ref_gm, ref_mu, ref_ra_ohm, source, notes";
} // namespace

// An empty result can mean a failed read as well as an empty table; m_lastError is set on failure
// but not cleared here, so a caller that must tell the two apart clears it first, as insertType
// and storeItem do.
std::vector<TubeType> Library::types() const {
  // Away from the server, a bench knows the types it last read there, or else those every
  // library starts with.
  auto known = [&] { return m_knownTypes.empty() ? StarterTypes() : m_knownTypes; };
  if (m_away) return known();
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  std::vector<TubeType> out;
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT %1 FROM types").arg(QString::fromLatin1(kTypeColumns)))) {
    m_lastError = fault(q.lastError());
    // The server is asked only after a query has failed. If it is gone, the remembered types stand
    // in; if it still answers, the failure was the statement's own and the empty list goes back.
    if (m_engine == Engine::PostgreSQL && !answers()) return known();
    return out;
  }
  while (q.next()) out.push_back(TypeOfRow(q));
  // By name with the case of ASCII letters folded, as SQLite's NOCASE orders them: the same
  // order whatever collation a server was set up with.
  std::sort(out.begin(), out.end(), [](const TubeType &a, const TubeType &b) {
    return FoldedAscii(a.name) < FoldedAscii(b.name);
  });
  QSqlQuery a(db);
  a.exec(QStringLiteral("SELECT alias, type_id FROM aliases ORDER BY type_id, %1").arg(AliasOrder(m_engine)));
  while (a.next())
    for (TubeType &t : out)
      if (t.id == a.value(1).toLongLong()) t.aliases << a.value(0).toString();
  // The stock models live with the starter set, not in the file: a library made before they
  // were shipped has them too.
  const std::vector<TubeType> starter = StarterTypes();
  // The stock models are matched by name without regard to case, so a type whose name matches no
  // starter type gets none here.
  for (TubeType &t : out)
    for (const TubeType &s : starter)
      if (s.name.compare(t.name, Qt::CaseInsensitive) == 0) t.stock = s.stock;
  // Remembered only after a complete read, for the calls made while the server is away.
  m_knownTypes = out;
  return out;
}

// Gives a copy of the first match in name order. The whole list is read for each call, and nothing
// found may also mean that the read failed.
std::optional<TubeType> Library::findType(const QString &nameOrAlias) const {
  for (const TubeType &t : types())
    if (t.answersTo(nameOrAlias)) return t;
  return std::nullopt;
}

// An id of 0 asks for a new type, and on success `t` carries the id it was given; any other id
// changes that row.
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
  if (!beginWrite(error)) return false;
  // insertType sets the new id before the commit. Were a type given id 12 and then rolled back,
  // keeping the 12 would turn the next save into an update of a row that does not exist.
  const qint64 id = t.id;
  if (!insertType(t, error) || !Exec(q, QStringLiteral("COMMIT"), &e)) {
    // `e` is valid only when the COMMIT itself failed; when insertType failed, it has already
    // written the reason and that text stays.
    if (e.isValid() && error) *error = fault(e);
    rollback();
    t.id = id;
    return false;
  }
  return true;
}

// Opens no transaction of its own: the caller must hold the write lock, and must roll back on
// false, since the type's row may already be written when an alias fails.
bool Library::insertType(TubeType &t, QString *error) {
  // Cleared so that an error found after the loop can only come from this read. Without that
  // check, a failed read would look like a library in which every name is free.
  m_lastError.clear();
  for (const TubeType &o : types()) {
    // A type does not clash with itself, so it can be saved again under its own name and aliases.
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
  // Both statements name the columns in this one order, so one list serves them. The update's
  // WHERE takes the id as its eighteenth value, bound after the loop.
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
    // The aliases are replaced as a whole: deleting first drops those taken off the list, and
    // `pos` counts from 1 to keep the order of the rest.
    QSqlQuery d(db);
    d.prepare(QStringLiteral("DELETE FROM aliases WHERE type_id=?"));
    d.addBindValue(t.id);
    ok = d.exec();
    if (!ok) e = d.lastError();
    for (qsizetype n = 0; n < t.aliases.size(); ++n) {
      // Stops at the first failure, so `e` still holds that error when it is reported below.
      if (!ok) break;
      QSqlQuery i(db);
      i.prepare(QStringLiteral("INSERT INTO aliases(alias, type_id, pos) VALUES (?, ?, ?)"));
      i.addBindValue(t.aliases[n]);
      i.addBindValue(t.id);
      i.addBindValue(qint64(n + 1));
      ok = i.exec();
      if (!ok) e = i.lastError();
    }
  }
  if (!ok && error) *error = fault(e);
  return ok;
}

// A key not in the table leaves that threshold at its default. When the server is away or the read
// fails, the set last read is given, or the defaults if none was read.
Thresholds Library::thresholds() const {
  Thresholds t;
  if (m_away) return m_knownThresholds.value_or(t);
  QSqlQuery q(QSqlDatabase::database(m_connection, false));
  if (!q.exec(QStringLiteral("SELECT key, value FROM meta WHERE key LIKE 'threshold.%'"))) return m_knownThresholds.value_or(t);
  while (q.next()) {
    const QString k = q.value(0).toString();
    const double v = q.value(1).toDouble();
    if (k == QStringLiteral("threshold.replace_below")) t.replaceBelow = v;
    if (k == QStringLiteral("threshold.good_from")) t.goodFrom = v;
    if (k == QStringLiteral("threshold.check_above")) t.checkAbove = v;
    if (k == QStringLiteral("threshold.unbalanced_above")) t.unbalancedAbove = v;
    if (k == QStringLiteral("threshold.weak_emission_above")) t.weakEmissionAbove = v;
  }
  m_knownThresholds = t;
  return t;
}

// The five values go in as one transaction, so a reader never sees some of the new limits beside
// some of the old.
bool Library::setThresholds(const Thresholds &t, QString *error) {
  if (const QString f = ThresholdsFault(t); !f.isEmpty()) {
    if (error) *error = f;
    return false;
  }
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  if (!db.transaction()) {
    if (error) *error = fault(db.lastError());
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
    q.prepare(QStringLiteral("INSERT INTO meta(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    q.addBindValue(QString::fromLatin1(k));
    // Seventeen significant digits bring a double back exactly: 0.1 is written as
    // 0.10000000000000001 and reads as the same number.
    q.addBindValue(QString::number(v, 'g', 17));
    if (!q.exec()) {
      ok = false;
      e = q.lastError();
      break;
    }
  }
  // The comma expression rolls back and then yields false. When the commit is what failed, `e` is
  // still empty and the next line asks the connection for the reason.
  ok = ok ? db.commit() : (db.rollback(), false);
  if (!ok && error) *error = fault(e.isValid() ? e : db.lastError());
  return ok;
}

// ---- keeping ----

bool Library::keepQuick(const QString &label, const QString &type, const QString &notes,
                        const QuickResult &q, const QStringList &setupLines, const QDateTime &at,
                        QString *error, const QString &recipe) {
  // The uid and the bench are not given here; keepItem fills them in.
  KeepItem k{label, type, notes, TestKind::Quick, q, std::nullopt, setupLines, at, recipe, {}, {}};
  return keepItem(std::move(k), error);
}

bool Library::keepFamily(const QString &label, const QString &type, const QString &notes,
                         const FamilyResult &f, const QStringList &setupLines, const QDateTime &at,
                         QString *error) {
  KeepItem k{label, type, notes, TestKind::Family, std::nullopt, f, setupLines, at, {}, {}, {}};
  return keepItem(std::move(k), error);
}

// True means the test is stored or, with `allowSpool`, waits in the spool; m_notice is set in the
// second case. Go by the return value: after a retry that worked, *error may still hold the text
// of the earlier attempt.
bool Library::keepItem(KeepItem item, QString *error, bool allowSpool) {
  m_notice.clear();
  m_added = false;
  // Blanks are trimmed for this check only; the label goes on as it was given.
  if (item.label.trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("A tube needs a label to be kept");
    return false;
  }
  if (m_engine == Engine::PostgreSQL && (item.label.contains(QChar(0)) || item.notes.contains(QChar(0)))) {
    // PostgreSQL's texts cannot hold it; cut short, the label would name another tube.
    if (error) *error = QStringLiteral("A label or notes for a library on a server cannot hold the character NUL");
    return false;
  }
  // Given before the first attempt, so every retry and the spooled copy carry the same uid and the
  // test can be stored only once.
  if (item.uid.isEmpty()) item.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (item.bench.isEmpty()) item.bench = m_bench;
  // A keep that lost a race for a new label, or met a deadlock, is tried again from the start.
  auto store = [&] {
    // At most five attempts, with pauses of 5, 10, 15 and 20 ms between them, 50 ms in all. A
    // failure that is not marked for retry ends the loop at once.
    for (int attempt = 0;; ++attempt) {
      bool retry = false;
      if (storeItem(item, error, &retry)) return true;
      if (!retry || attempt == 4) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * (attempt + 1)));
    }
  };
  // Away: each keep asks once more (a refused connection answers at once; a silent network
  // within the connect timeout), and one that finds the server sends what waited.
  const bool wasAway = m_away;
  if (m_away && allowSpool) answers();
  if (!m_away) {
    if (store()) {
      // The spool is sent only after this keep has succeeded. SendSpool comes back into keepItem,
      // but by then m_away is false, so the inner calls do not start another send.
      if (wasAway) m_sentOnOpen += SendSpool(*this).sent;
      return true;
    }
    // A library in a file has no server to wait for, so its failure is final and nothing is
    // spooled.
    if (m_engine == Engine::SQLite) return false;
    // The server refused it (a label of another type, say): the user is told. A connection
    // lost and found again gets one more try, which the uid makes safe if the first arrived.
    if (answers()) {
      // If the server still answers after a second failure, the refusal stands and its reason is
      // in *error. If it has gone at either question, control falls through to the spool.
      if (store()) return true;
      if (answers()) return false;
    }
  }
  // This is the way back for SendSpool, whose entry is in the spool already.
  if (!allowSpool) {
    if (error) *error = failure(QStringLiteral("the server does not answer"));
    return false;
  }
  QString why;
  // The entry is filed under m_path, so keeps for several servers can wait in one spool file.
  if (!SpoolKeep(m_path, item, &why)) {
    if (error) *error = why;
    return false;
  }
  m_notice = QStringLiteral("kept on this bench; will be sent to %1 when it answers").arg(m_path);
  return true;
}

// Writes the tube, the test, its rows and any model in one transaction, so a test is never seen
// without its readings. *retry is set only through `failed`; a refusal such as an unknown type
// would be the same next time and is not retried.
bool Library::storeItem(const KeepItem &k, QString *error, bool *retry) {
  auto refuse = [&](const QString &why) {
    if (error) *error = why;
    return false;
  };
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  QSqlQuery q(db);
  QSqlError e;
  // SQLite serialises writers at once; on PostgreSQL a keep takes no lock of its own: the
  // tube's unique label and the test's unique uid decide between two benches at once.
  if (m_engine == Engine::SQLite ? !beginWrite(error) : !Exec(q, QStringLiteral("BEGIN"), &e))
    return e.isValid() ? refuse(fault(e)) : false;
  // Every step either goes on or rolls the whole keep back.
  auto step = [&](const QString &sql, const QVariantList &values) {
    // Every step shares `q`, so what a SELECT found must be read out before the next step prepares
    // over it.
    q.prepare(sql);
    for (const QVariant &v : values) q.addBindValue(v);
    if (q.exec()) return true;
    e = q.lastError();
    return false;
  };
  auto abandon = [&](const QString &why) {
    rollback();
    return refuse(why);
  };
  auto failed = [&](const QSqlError &err) {
    *retry = Retryable(m_engine, err);
    // The error's text is made before `abandon` rolls back, so the rollback cannot change what is
    // reported.
    return abandon(fault(err));
  };
  m_lastError.clear();
  const auto type = findType(k.type);
  if (!type) {
    // findType gives nothing both for an unknown type and for a failed read; the cleared
    // m_lastError tells which it was.
    if (!m_lastError.isEmpty()) return abandon(m_lastError);
    return abandon(QStringLiteral("The library knows no tube type \"%1\"").arg(k.type));
  }
  if (!step(QStringLiteral("INSERT INTO tubes(label, type_id, notes, created) VALUES (?,?,?,?) ON CONFLICT(label) DO NOTHING"),
            {Text(k.label), type->id, Text(k.notes), TimeText(k.at)}))
    return failed(e);
  // One row affected means this keep made the tube; none means the label was there before. The id
  // is then read back by label, which serves both cases.
  const bool made = q.numRowsAffected() == 1;
  if (!step(QStringLiteral("SELECT tubes.id, tubes.type_id, types.name FROM tubes JOIN types ON types.id = tubes.type_id WHERE label=?"),
            {k.label}))
    return failed(e);
  if (!q.next()) return abandon(failure(QStringLiteral("the tube \"%1\" vanished while it was kept").arg(k.label)));
  const qint64 tubeId = q.value(0).toLongLong();
  // A label belongs to one type. Without this check, a mistyped label would add a test to a tube
  // of another kind.
  if (q.value(1).toLongLong() != type->id)
    return abandon(QStringLiteral("The tube \"%1\" is in the library as a %2, not a %3").arg(k.label, q.value(2).toString(), type->name));
  q.finish();
  // A tube already known takes the new notes only when there are some, so a keep without notes
  // does not wipe the old ones.
  if (!made && !k.notes.isEmpty() && !step(QStringLiteral("UPDATE tubes SET notes=? WHERE id=?"), {Text(k.notes), tubeId}))
    return failed(e);
  // One of `quick` and `family` must be set: without a quick test the family is read unchecked. A
  // family stores an empty results object, as its data are its rows and its model.
  const std::vector<MatrixRow> &rows = k.quick ? k.quick->points : k.family->rows;
  const QJsonObject results = k.quick ? QuickJson(*k.quick) : QJsonObject{};
  if (!step(QStringLiteral("INSERT INTO tests(tube_id, at, kind, setup, results, row_count, recipe, bench, uid)"
                           " VALUES (?,?,?,?,?,?,?,?,?) ON CONFLICT(uid) DO NOTHING"),
            {tubeId, TimeText(k.at), k.kind == TestKind::Quick ? QStringLiteral("quick") : QStringLiteral("family"),
             Text(k.setupLines.join(QLatin1Char('\n'))),
             QString::fromUtf8(QJsonDocument(results).toJson(QJsonDocument::Compact)),
             static_cast<qint64>(rows.size()), k.recipe.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(k.recipe),
             Text(k.bench), k.uid}))
    return failed(e);
  // Rolling back, rather than committing, also undoes the notes written above, so a late resend
  // cannot put old notes over newer ones. m_added stays false.
  if (q.numRowsAffected() == 0) {
    // Sent before, and its answer lost: the library has it already.
    rollback();
    return true;
  }
  // Must be read before `q` runs another statement.
  const qint64 testId = q.lastInsertId().toLongLong();
  // A hundred rows a statement: on a server each statement is a round trip.
  constexpr size_t kRowsAStatement = 100;
  QSqlQuery r(db);
  size_t prepared = 0;
  for (size_t first = 0; first < rows.size(); first += kRowsAStatement) {
    const size_t n = std::min(kRowsAStatement, rows.size() - first);
    // Prepared again only when the number of rows changes: 250 rows go as 100, 100 and 50, with
    // two prepares. A full statement has 100 x 9 = 900 places, below the 999 that older SQLite
    // builds allow.
    if (n != prepared) {
      QStringList values(qsizetype(n), QStringLiteral("(?,?,?,?,?,?,?,?,?)"));
      r.prepare(QStringLiteral("INSERT INTO test_rows(test_id, row, c0, c1, c2, c3, c4, c5, c6) VALUES ") + values.join(QLatin1Char(',')));
      prepared = n;
    }
    // Counts the places across the whole statement, nine to a row. Each one is bound anew every
    // time, so nothing is left over from the batch before.
    int at = 0;
    for (size_t i = first; i < first + n; ++i) {
      r.bindValue(at++, testId);
      // The row number runs on across the batches; tests() sorts by it to give the points back in
      // their order.
      r.bindValue(at++, static_cast<qint64>(i));
      for (int c = 0; c < 7; ++c) r.bindValue(at++, Cell(rows[i][static_cast<size_t>(c)]));
    }
    if (!r.exec()) return failed(r.lastError());
  }
  // No row in `models` means no fitted model, and tests() reads it that way.
  if (k.family && k.family->model) {
    const ModelRecord &m = *k.family->model;
    if (!step(QStringLiteral("INSERT INTO models(test_id, kind, params, rms_ma, rms_pct, points) VALUES (?,?,?,?,?,?)"),
              {testId, Text(m.kind), QString::fromUtf8(QJsonDocument(ModelJson(m)).toJson(QJsonDocument::Compact)),
               m.rmsMa, m.rmsPercent, m.pointsUsed}))
      return failed(e);
  }
  if (!Exec(q, QStringLiteral("COMMIT"), &e)) return failed(e);
  // Set only after the commit, so it marks a test newly stored and not one the library already
  // had.
  m_added = true;
  return true;
}

// ---- reading ----

std::vector<TubeSummary> Library::list(const QString &type, const QString &text) const {
  // An empty `type` lists every tube. A type that is not known gives an empty list.
  std::vector<TubeSummary> out;
  if (m_away) {
    m_lastError = failure(QStringLiteral("the server does not answer"));
    return out;
  }
  std::optional<qint64> typeId;
  if (!type.isEmpty()) {
    const auto t = findType(type);
    if (!t) return out;
    typeId = t->id;
  }
  QSqlQuery q(QSqlDatabase::database(m_connection, false));
  q.setForwardOnly(true);
  // Both subqueries for the latest quick test use the same order, time and then id, so the results
  // and the bench come from the same test even when two share a time.
  q.prepare(QStringLiteral(
      "SELECT t.label, ty.name, t.notes,"
      " (SELECT count(*) FROM tests x WHERE x.tube_id = t.id),"
      " (SELECT max(at) FROM tests x WHERE x.tube_id = t.id),"
      " (SELECT results FROM tests y WHERE y.tube_id = t.id AND y.kind = 'quick'"
      "  ORDER BY y.at DESC, y.id DESC LIMIT 1),"
      " t.match_group, t.stock,"
      " (SELECT bench FROM tests y WHERE y.tube_id = t.id AND y.kind = 'quick'"
      "  ORDER BY y.at DESC, y.id DESC LIMIT 1)"
      " FROM tubes t JOIN types ty ON ty.id = t.type_id"
      " WHERE ? = 0 OR t.type_id = ?"));
  // A first value of 0 switches the type filter off, and the second value then does not matter.
  q.addBindValue(typeId ? 1 : 0);
  q.addBindValue(typeId.value_or(0));
  if (!q.exec()) {
    m_lastError = fault(q.lastError());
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
    // Null when the tube has no quick test, perhaps only families; `last` then stays unset.
    if (!q.value(5).isNull()) s.last = QuickOf(ParseObject(q.value(5).toString()));
    s.group = q.value(6).toString();
    s.stock = match::StockFromName(q.value(7).toString()).value_or(match::Stock::InStock);
    s.lastBench = q.value(8).toString();
    out.push_back(std::move(s));
  }
  // By the label's bytes, as SQLite orders texts: not by the server's locale.
  std::vector<std::pair<QByteArray, size_t>> keys;
  // Sorts small pairs of label and index, then moves each summary once into its place. Bytes put
  // capitals first: "B1" comes before "a1".
  keys.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) keys.emplace_back(out[i].label.toUtf8(), i);
  std::sort(keys.begin(), keys.end());
  std::vector<TubeSummary> sorted;
  sorted.reserve(out.size());
  for (const auto &k : keys) sorted.push_back(std::move(out[k.second]));
  return sorted;
}

// Reads the whole list and compares labels exactly, case included. While the server is away it
// finds nothing and m_lastError says why.
std::optional<TubeSummary> Library::tube(const QString &label) const {
  for (TubeSummary &s : list())
    if (s.label == label) return s;
  return std::nullopt;
}

// Oldest first, with the id settling equal times. An unknown label gives an empty list and no
// error.
std::vector<TestRecord> Library::tests(const QString &label) const {
  std::vector<TestRecord> out;
  if (m_away) {
    m_lastError = failure(QStringLiteral("the server does not answer"));
    return out;
  }
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  QSqlQuery q(db);
  q.prepare(QStringLiteral("SELECT tests.id, at, kind, setup, results, recipe, bench, uid FROM tests JOIN tubes ON tubes.id = tests.tube_id"
                           " WHERE tubes.label = ? ORDER BY at, tests.id"));
  q.addBindValue(label);
  if (!q.exec()) {
    m_lastError = fault(q.lastError());
    return out;
  }
  while (q.next()) {
    TestRecord t;
    t.id = q.value(0).toLongLong();
    t.at = TimeOf(q.value(1).toString());
    // Any kind other than "family" is read as a quick test.
    t.kind = q.value(2).toString() == QStringLiteral("family") ? TestKind::Family : TestKind::Quick;
    // Undoes the join in storeItem. An empty set-up comes back as one empty line, not as an empty
    // list.
    t.setupLines = q.value(3).toString().split(QLatin1Char('\n'));
    t.recipe = q.value(5).toString();
    t.bench = q.value(6).toString();
    t.uid = q.value(7).toString();
    std::vector<MatrixRow> rows;
    // A query of its own, so `q` keeps its place among the tests while the rows are read.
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
      // The points are kept in test_rows and not taken from the results text, so they are put in
      // here.
      t.quick->points = std::move(rows);
    } else {
      FamilyResult f;
      f.rows = std::move(rows);
      QSqlQuery m(db);
      m.prepare(QStringLiteral("SELECT kind, params, rms_ma, rms_pct, points FROM models WHERE test_id = ?"));
      m.addBindValue(t.id);
      if (m.exec() && m.next()) {
        ModelRecord mr = ModelOf(m.value(0).toString(), ParseObject(m.value(1).toString()));
        // The fit's errors and point count have columns of their own and are set over whatever
        // ModelOf returned.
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

// A label the library does not hold also gives true, as the number of rows deleted is not checked.
bool Library::deleteTube(const QString &label, QString *error) {
  QSqlQuery q(QSqlDatabase::database(m_connection, false));
  q.prepare(QStringLiteral("DELETE FROM tubes WHERE label = ?"));
  q.addBindValue(label);
  if (!q.exec()) {
    if (error) *error = fault(q.lastError());
    return false;
  }
  return true;
}

// Replaces all the groups of one type in a single transaction: either every label given is placed
// or the old groups remain. An empty list just clears them.
bool Library::setGroups(const QString &typeName, const std::vector<std::pair<QString, QString>> &groups,
                        QString *error, bool reserve) {
  auto refuse = [&](const QString &why) {
    if (error) *error = why;
    return false;
  };
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  QSqlQuery q(db);
  QSqlError e;
  if (!beginWrite(error)) return false;
  auto abandon = [&](const QString &why) {
    rollback();
    return refuse(why);
  };
  const auto type = findType(typeName);
  if (!type) return abandon(QStringLiteral("The library knows no tube type \"%1\"").arg(typeName));
  // Cleared first, so a tube that is not in the new list ends up in no group.
  q.prepare(QStringLiteral("UPDATE tubes SET match_group = '' WHERE type_id = ?"));
  q.addBindValue(type->id);
  if (!q.exec()) return abandon(fault(q.lastError()));
  q.prepare(QStringLiteral("UPDATE tubes SET match_group = ? WHERE label = ? AND type_id = ?"));
  for (const auto &[label, group] : groups) {
    q.bindValue(0, Text(group));
    q.bindValue(1, label);
    q.bindValue(2, type->id);
    if (!q.exec()) return abandon(fault(q.lastError()));
    // No row changed means the label is unknown or belongs to another type; the whole change is
    // then rolled back, the clearing included.
    if (q.numRowsAffected() != 1)
      return abandon(QStringLiteral("The library holds no %1 labelled \"%2\"").arg(type->name, label));
  }
  // Only the tubes listed are marked, and the loop above has shown that each exists. A tube that
  // has just lost its group keeps the stock state it had.
  if (reserve) {
    QSqlQuery u(db);
    u.prepare(QStringLiteral("UPDATE tubes SET stock = 'reserved' WHERE label = ? AND type_id = ?"));
    for (const auto &[label, group] : groups) {
      u.bindValue(0, label);
      u.bindValue(1, type->id);
      if (!u.exec()) return abandon(fault(u.lastError()));
    }
  }
  if (!Exec(q, QStringLiteral("COMMIT"), &e)) return abandon(fault(e));
  return true;
}

bool Library::setStock(const QString &label, match::Stock stock, QString *error) {
  QSqlQuery q(QSqlDatabase::database(m_connection, false));
  q.prepare(QStringLiteral("UPDATE tubes SET stock = ? WHERE label = ?"));
  q.addBindValue(match::StockName(stock));
  q.addBindValue(label);
  if (!q.exec()) {
    if (error) *error = fault(q.lastError());
    return false;
  }
  // An update that matches nothing is no error in SQL, so the row count is what reveals an unknown
  // label.
  if (q.numRowsAffected() != 1) {
    if (error) *error = QStringLiteral("The library holds no tube \"%1\"").arg(label);
    return false;
  }
  return true;
}

} // namespace library
