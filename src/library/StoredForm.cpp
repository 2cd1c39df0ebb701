// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/StoredForm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <cmath>

namespace library::stored {

namespace {
QJsonValue J(const std::optional<double> &v) { return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue(); }
std::optional<double> FromJ(const QJsonValue &v) {
  if (!v.isDouble()) return std::nullopt;
  return v.toDouble();
}
} // namespace

QVariant Text(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }
QVariant Opt(const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double)); }
std::optional<double> OptOf(const QVariant &v) {
  if (v.isNull()) return std::nullopt;
  return v.toDouble();
}
QVariant Cell(double v) { return std::isnan(v) ? QVariant(QMetaType(QMetaType::Double)) : QVariant(v); }
double CellOf(const QVariant &v) { return v.isNull() ? std::nan("") : v.toDouble(); }

QString TimeText(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }
QDateTime TimeOf(const QString &s) {
  QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
  t.setTimeSpec(Qt::UTC);
  return t;
}

// The mode a quick test ran in and its life test, in the results it is kept with.
namespace {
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

} // namespace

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


ModelRecord ModelOf(const QString &kind, const QJsonObject &p) {
  ModelRecord mr;
  mr.kind = kind;
  for (const QJsonValue &n : p.value(QStringLiteral("names")).toArray()) mr.names << n.toString();
  for (const QJsonValue &v : p.value(QStringLiteral("values")).toArray()) mr.values.push_back(v.toDouble());
  return mr;
}

namespace {
QJsonArray RowsJson(const std::vector<MatrixRow> &rows) {
  QJsonArray a;
  for (const MatrixRow &r : rows) {
    QJsonArray row;
    for (double v : r) row.append(std::isnan(v) ? QJsonValue() : QJsonValue(v));
    a.append(row);
  }
  return a;
}
std::vector<MatrixRow> RowsOf(const QJsonArray &a) {
  std::vector<MatrixRow> rows;
  for (const QJsonValue &v : a) {
    MatrixRow row{};
    const QJsonArray cells = v.toArray();
    for (size_t c = 0; c < row.size(); ++c) {
      const QJsonValue x = cells.at(qsizetype(c));
      row[c] = x.isDouble() ? x.toDouble() : std::nan("");
    }
    rows.push_back(row);
  }
  return rows;
}
} // namespace

QJsonObject ItemJson(const KeepItem &k) {
  QJsonObject o{{QStringLiteral("label"), k.label},
                {QStringLiteral("type"), k.type},
                {QStringLiteral("notes"), k.notes},
                {QStringLiteral("kind"), k.kind == TestKind::Quick ? QStringLiteral("quick") : QStringLiteral("family")},
                {QStringLiteral("setup"), QJsonArray::fromStringList(k.setupLines)},
                {QStringLiteral("at"), TimeText(k.at)},
                {QStringLiteral("recipe"), k.recipe},
                {QStringLiteral("bench"), k.bench},
                {QStringLiteral("uid"), k.uid}};
  if (k.quick) {
    o[QStringLiteral("quick")] = QuickJson(*k.quick);
    o[QStringLiteral("rows")] = RowsJson(k.quick->points);
  }
  if (k.family) {
    o[QStringLiteral("rows")] = RowsJson(k.family->rows);
    if (const auto &m = k.family->model) {
      QJsonObject mj = ModelJson(*m);
      mj[QStringLiteral("kind")] = m->kind;
      mj[QStringLiteral("rms_ma")] = m->rmsMa;
      mj[QStringLiteral("rms_pct")] = m->rmsPercent;
      mj[QStringLiteral("points")] = m->pointsUsed;
      o[QStringLiteral("model")] = mj;
    }
  }
  return o;
}

std::optional<KeepItem> ItemOf(const QJsonObject &o) {
  KeepItem k;
  k.label = o.value(QStringLiteral("label")).toString();
  k.type = o.value(QStringLiteral("type")).toString();
  k.notes = o.value(QStringLiteral("notes")).toString();
  const QString kind = o.value(QStringLiteral("kind")).toString();
  k.kind = kind == QStringLiteral("family") ? TestKind::Family : TestKind::Quick;
  for (const QJsonValue &v : o.value(QStringLiteral("setup")).toArray()) k.setupLines << v.toString();
  k.at = TimeOf(o.value(QStringLiteral("at")).toString());
  k.recipe = o.value(QStringLiteral("recipe")).toString();
  k.bench = o.value(QStringLiteral("bench")).toString();
  k.uid = o.value(QStringLiteral("uid")).toString();
  if (k.label.isEmpty() || k.type.isEmpty() || k.uid.isEmpty() || !k.at.isValid() ||
      (kind != QStringLiteral("quick") && kind != QStringLiteral("family")))
    return std::nullopt;
  std::vector<MatrixRow> rows = RowsOf(o.value(QStringLiteral("rows")).toArray());
  if (k.kind == TestKind::Quick) {
    if (!o.value(QStringLiteral("quick")).isObject()) return std::nullopt;
    k.quick = QuickOf(o.value(QStringLiteral("quick")).toObject());
    k.quick->points = std::move(rows);
  } else {
    FamilyResult f;
    f.rows = std::move(rows);
    if (o.value(QStringLiteral("model")).isObject()) {
      const QJsonObject m = o.value(QStringLiteral("model")).toObject();
      ModelRecord mr = ModelOf(m.value(QStringLiteral("kind")).toString(), m);
      mr.rmsMa = m.value(QStringLiteral("rms_ma")).toDouble();
      mr.rmsPercent = m.value(QStringLiteral("rms_pct")).toDouble();
      mr.pointsUsed = m.value(QStringLiteral("points")).toInt();
      f.model = mr;
    }
    k.family = std::move(f);
  }
  return k;
}

} // namespace library::stored
