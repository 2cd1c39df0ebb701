// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Library.h"

#include "library/StoredForm.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace library {

using stored::TimeText;

// Holds a library's database connection until it is torn down, and supplies what its writes lean
// on: starting a transaction, rolling it back, asking whether a server still answers, and wording
// errors. The connection is kept by name alone, so these methods look it up in Qt's registry,
// passing false so that the lookup does not open it. The free functions below stand outside the
// class: one finds the next label of a series, and WithTests gathers the tubes with their tests in
// the shape ExportCsv turns into rows.
Library::Library(QString path, QString connection, Engine engine)
    : m_path(std::move(path)), m_connection(std::move(connection)), m_engine(engine) {}

Library::~Library() {
  {
    // The inner scope ends this handle before removeDatabase runs: Qt warns that a connection is
    // still in use when a QSqlDatabase refers to it at that moment.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(m_connection);
}

QString Library::failure(const QString &what) const {
  const QString where = m_engine == Engine::SQLite ? QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath()) : m_path;
  return QStringLiteral("The library \"%1\" cannot be used: %2.").arg(where, what);
}

QString Library::fault(const QSqlError &e) const { return failure(Cause(m_engine, e)); }

// IMMEDIATE takes SQLite's write lock here rather than at the first write. PostgreSQL's advisory
// lock belongs to the transaction and is released by its commit or rollback, so after true the
// caller must end the transaction; after false none is left open.
bool Library::beginWrite(QString *error) {
  QSqlQuery q(QSqlDatabase::database(m_connection, false));
  bool ok = q.exec(m_engine == Engine::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
  if (ok && m_engine == Engine::PostgreSQL) {
    q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    q.addBindValue(kAdvisoryLockKey);
    ok = q.exec();
    if (!ok) {
      if (error) *error = fault(q.lastError());
      rollback();
      return false;
    }
  }
  if (!ok && error) *error = fault(q.lastError());
  return ok;
}

void Library::rollback() const {
  QSqlQuery r(QSqlDatabase::database(m_connection, false));
  r.exec(QStringLiteral("ROLLBACK"));
}

bool Library::answers() const {
  if (m_engine == Engine::SQLite) return true;
  QSqlDatabase db = QSqlDatabase::database(m_connection, false);
  auto asked = [&] {
    QSqlQuery q(db);
    return db.isOpen() && q.exec(QStringLiteral("SELECT 1")) && q.next();
  };
  // The assignment clears m_away and yields false, so this returns true.
  if (asked()) return !(m_away = false);
  // The connection may be the one lost, not the server: a new one is tried once.
  db.close();
  m_away = !(db.open() && asked());
  // The setting belongs to a session, and reopening started a new one.
  if (!m_away) QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO error"));
  return !m_away;
}

QString NextFreeLabel(const QString &label, const QStringList &taken) {
  // The lazy stem leaves the whole run of final digits to the number: "T009" splits into "T" and
  // "009", where a greedy one would take "T00" and leave "9".
  static const QRegularExpression series(QStringLiteral("^(.*?)([0-9]+)$"));
  const auto m = series.match(label.trimmed());
  const QString stem = m.hasMatch() ? m.captured(1) : label.trimmed();
  const int width = m.hasMatch() ? int(m.captured(2).size()) : 1;
  qlonglong n = m.hasMatch() ? m.captured(2).toLongLong() : 1;
  QString next;
  do {
    // The old width pads the number, so "T009" gives "T010", while "A99" grows to "A100". Counting
    // goes on past taken labels, and "a7" blocks "A7" as well.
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
  // A cell holding a comma, quote or line break is quoted and its quotes doubled: 6" tall becomes
  // "6"" tall".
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
      // The 25 blanks stand for the columns after the tube's four, so this row is as wide as the
      // others; a new column must be counted here too.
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
        // The second voltage goes under vs for a pentode and under va2 otherwise; the other column
        // stays blank.
        c << fig(q->va) << (pentode ? QString() : fig(q->vs)) << (pentode ? fig(q->vs) : QString()) << fig(q->vg);
      } else {
        c << QString() << QString() << QString() << QString();
      }
      for (size_t k = 0; k < 2; ++k) {
        // Null for a family or a section the tube lacks, which leaves blank cells and keeps later
        // columns in place.
        const QuickSection *sec = q && q->sections.size() > k ? &q->sections[k] : nullptr;
        c << (sec ? fig(sec->iaMa) : QString());
        if (k == 0) c << (sec ? fig(sec->isMa) : QString());
        c << (sec ? fig(sec->gm) : QString()) << (sec ? fig(sec->raOhm) : QString()) << (sec ? fig(sec->mu) : QString())
          << (sec ? pct(sec->iaPct) : QString()) << (sec ? pct(sec->gmPct) : QString());
      }
      // Balance is kept as a fraction: 0.031 prints as 3.1.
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
