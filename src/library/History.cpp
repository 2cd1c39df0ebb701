// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/History.h"

#include "library/Recipe.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

namespace library {

namespace {
const QString kWornKey = QStringLiteral("threshold.worn_gm_fall");
QJsonValue J(const std::optional<double> &v) { return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue(); }
} // namespace

QStringList RecipesTested(const std::vector<TestRecord> &tests, const TubeType &type) {
  QStringList out;
  for (const TestRecord &t : tests) {
    if (!t.quick) continue;
    const QString r = RecipeOfTest(t, type);
    if (!r.isEmpty() && !out.contains(r)) out << r;
  }
  return out;
}

QString LatestRecipe(const std::vector<TestRecord> &tests, const TubeType &type) {
  for (auto it = tests.rbegin(); it != tests.rend(); ++it)
    if (it->quick)
      if (const QString r = RecipeOfTest(*it, type); !r.isEmpty()) return r;
  return {};
}

TubeHistory HistoryOf(const QString &label, const std::vector<TestRecord> &tests, const TubeType &type,
                      const QString &recipe, double wornAbove) {
  TubeHistory h;
  h.label = label;
  h.recipe = recipe;
  for (const TestRecord &t : tests) {
    if (!t.quick || t.quick->sections.empty() || RecipeOfTest(t, type) != recipe) continue;
    const QuickSection &s = t.quick->sections.front();
    HistoryEntry e;
    e.at = t.at;
    e.iaMa = s.iaMa;
    e.gm = s.gm;
    h.tests.push_back(e);
  }
  if (h.tests.empty()) return h;
  const HistoryEntry first = h.tests.front();
  for (HistoryEntry &e : h.tests) {
    e.iaPctOfFirst = PercentOf(e.iaMa, first.iaMa);
    e.gmPctOfFirst = first.gm ? PercentOf(e.gm, *first.gm) : std::nullopt;
  }
  if (h.tests.size() < 2) return h;
  const HistoryEntry &last = h.tests.back();
  if (last.iaPctOfFirst) h.iaChangePct = *last.iaPctOfFirst - 100;
  if (last.gmPctOfFirst) h.gmChangePct = *last.gmPctOfFirst - 100;
  h.worn = h.gmChangePct && -*h.gmChangePct > wornAbove;
  return h;
}

QJsonObject HistoryJson(const TubeHistory &h) {
  QJsonArray tests;
  for (const HistoryEntry &e : h.tests)
    tests.append(QJsonObject{{QStringLiteral("time"), e.at.toUTC().toString(Qt::ISODateWithMs)},
                             {QStringLiteral("ia_ma"), e.iaMa},
                             {QStringLiteral("gm_ma_per_v"), J(e.gm)},
                             {QStringLiteral("ia_pct_of_first"), J(e.iaPctOfFirst)},
                             {QStringLiteral("gm_pct_of_first"), J(e.gmPctOfFirst)}});
  return {{QStringLiteral("label"), h.label},
          {QStringLiteral("recipe"), h.recipe},
          {QStringLiteral("tests"), tests},
          {QStringLiteral("worn"), h.worn}};
}

double WornThreshold(const Library &lib) {
  QSqlQuery q(QSqlDatabase::database(lib.connectionName(), false));
  q.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
  q.addBindValue(kWornKey);
  if (q.exec() && q.next()) {
    bool ok = false;
    const double v = q.value(0).toString().toDouble(&ok);
    if (ok && WornThresholdFault(v).isEmpty()) return v;
  }
  return kDefaultWornAbove;
}

QString WornThresholdFault(double percent) {
  if (!std::isfinite(percent) || percent < 0 || percent > 100)
    return QStringLiteral("The worn threshold must be a number from 0 to 100 %");
  return {};
}

bool SetWornThreshold(Library &lib, double percent, QString *error) {
  if (const QString f = WornThresholdFault(percent); !f.isEmpty()) {
    if (error) *error = f;
    return false;
  }
  QSqlDatabase db = QSqlDatabase::database(lib.connectionName(), false);
  if (!db.transaction()) {
    if (error) *error = lib.usageFailure(db.lastError().text());
    return false;
  }
  // Replaced as two plain statements, which every SQL server takes alike.
  QSqlQuery d(db), i(db);
  d.prepare(QStringLiteral("DELETE FROM meta WHERE key = ?"));
  d.addBindValue(kWornKey);
  i.prepare(QStringLiteral("INSERT INTO meta(key, value) VALUES (?, ?)"));
  i.addBindValue(kWornKey);
  i.addBindValue(QString::number(percent, 'g', 17));
  if (!d.exec() || !i.exec() || !db.commit()) {
    const QSqlError e = d.lastError().isValid() ? d.lastError() : i.lastError().isValid() ? i.lastError() : db.lastError();
    db.rollback();
    if (error) *error = lib.usageFailure(e.databaseText().isEmpty() ? e.text() : e.databaseText());
    return false;
  }
  return true;
}

} // namespace library
