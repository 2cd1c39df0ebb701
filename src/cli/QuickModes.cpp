// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/QuickModes.h"

#include "base/TextFigures.h"
#include "cli/Terminal.h"

#include <QJsonArray>

namespace cli {

std::optional<double> ParseLifeHeater(const QString &text) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (!ok || !quicktest::kLifeHeaterBounds.contains(v)) return std::nullopt;
  return v;
}

PointRunEnd RunQuickInModes(Session &s, int kind, const QuickModes &m, bool twoSections, quicktest::ModeRun &run) {
  run = {};
  PointRunEnd end;
  if (m.atCurrent) {
    const double t1 = kind == 1 ? s.dblQTTIa1Nom : s.dblQTPIaNom;
    const double t2 = kind == 1 && twoSections ? s.dblQTTIa2Nom : 0;
    end = s.RunQuickTestAtCurrent(kind, t1, t2, run);
  } else {
    end = s.RunQuickTest(kind);
  }
  if (end != PointRunEnd::Ended || !run.message.isEmpty() || !m.life || s.intMeasStat != kMeasuring) return end;
  const PointRunEnd life = s.RunLifeTest(kind, m.lifeHeaterPct, run);
  // A life test stopped by its limits leaves the test at full heat as it was.
  return life == PointRunEnd::OutOfLimits ? PointRunEnd::Ended : life;
}

void AddModeJson(QJsonObject &o, const library::QuickResult &q) {
  o[QStringLiteral("mode")] = quicktest::ModeName(q.mode);
  QJsonArray sections = o.value(QStringLiteral("sections")).toArray();
  for (qsizetype i = 0; i < sections.size() && size_t(i) < q.sections.size(); ++i) {
    QJsonObject sec = sections[i].toObject();
    const auto &vg = q.sections[size_t(i)].vg;
    sec[QStringLiteral("vg")] = vg ? QJsonValue(*vg) : QJsonValue();
    sections[i] = sec;
  }
  o[QStringLiteral("sections")] = sections;
  if (!q.life) return;
  auto j = [](const std::optional<double> &v) { return v ? QJsonValue(*v) : QJsonValue(); };
  o[QStringLiteral("life")] = QJsonObject{
      {QStringLiteral("heater_pct"), q.life->heaterPct},
      {QStringLiteral("ia_fall_pct"), j(q.life->iaFallPct)},
      {QStringLiteral("gm_fall_pct"), j(q.life->gmFallPct)},
      {QStringLiteral("verdict"), q.life->weak ? QJsonValue(library::LifeVerdictName(*q.life->weak)) : QJsonValue()}};
}

void PrintModes(const QJsonObject &o) {
  if (o.value(QStringLiteral("mode")).toString() == quicktest::ModeName(quicktest::Mode::AtCurrent)) {
    QStringList vgs;
    for (const QJsonValue &v : o.value(QStringLiteral("sections")).toArray()) {
      const QJsonValue vg = v.toObject().value(QStringLiteral("vg"));
      vgs << (vg.isDouble() ? base::Significant(vg.toDouble(), 3) : QStringLiteral("N.A."));
    }
    PrintOut(QStringLiteral("at the nominal current: Vg %1 V\n").arg(vgs.join(QStringLiteral(" | "))));
  }
  const QJsonValue lv = o.value(QStringLiteral("life"));
  if (!lv.isObject()) return;
  const QJsonObject l = lv.toObject();
  auto pct = [&](const char *key) {
    const QJsonValue x = l.value(QString::fromLatin1(key));
    return x.isDouble() ? base::OneDecimal(x.toDouble()) + QStringLiteral(" %") : QStringLiteral("N.A.");
  };
  const QJsonValue verdict = l.value(QStringLiteral("verdict"));
  PrintOut(QStringLiteral("life test at %1 % heater: Ia fell %2, gm fell %3: %4\n")
               .arg(base::OneDecimal(l.value(QStringLiteral("heater_pct")).toDouble()), pct("ia_fall_pct"),
                    pct("gm_fall_pct"), verdict.isString() ? verdict.toString() : QStringLiteral("no verdict")));
}

} // namespace cli
