// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/TubeType.h"

#include <QFile>
#include <cmath>

namespace library {

QString KindName(TypeKind k) {
  switch (k) {
  case TypeKind::Triode: return QStringLiteral("triode");
  case TypeKind::DoubleTriode: return QStringLiteral("double triode");
  case TypeKind::Pentode: return QStringLiteral("pentode");
  }
  return {};
}

std::optional<TypeKind> KindFromName(const QString &name) {
  for (TypeKind k : {TypeKind::Triode, TypeKind::DoubleTriode, TypeKind::Pentode})
    if (KindName(k) == name.trimmed().toLower()) return k;
  return std::nullopt;
}

bool TubeType::answersTo(const QString &n) const {
  const QString t = n.trimmed();
  if (t.compare(name, Qt::CaseInsensitive) == 0) return true;
  for (const QString &a : aliases)
    if (t.compare(a, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString TypeFault(const TubeType &t) {
  if (t.name.trimmed().isEmpty()) return QStringLiteral("a type needs a name");
  auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  if (!positive(t.vaMaxV) || !positive(t.paMaxW))
    return QStringLiteral("%1: the anode limits must be above 0").arg(t.name);
  if (!positive(t.ref.va) || t.ref.va > t.vaMaxV)
    return QStringLiteral("%1: the reference anode voltage must lie between 0 and the anode limit").arg(t.name);
  if (!(t.ref.vg < 0)) return QStringLiteral("%1: the reference grid voltage must be below 0 V").arg(t.name);
  if (!(t.ref.iaMa >= 0) || !(t.ref.gm >= 0))
    return QStringLiteral("%1: the reference current and gm cannot be negative").arg(t.name);
  if (t.kind == TypeKind::Pentode && (!t.ref.vs || !positive(*t.ref.vs)))
    return QStringLiteral("%1: a pentode's reference needs a screen voltage").arg(t.name);
  if (t.kind != TypeKind::Pentode && t.ref.vs)
    return QStringLiteral("%1: a triode's reference has no screen voltage").arg(t.name);
  return {};
}

namespace {

// The cells of one CSV line: commas separate, double quotes enclose a cell that holds one.
QStringList CsvCells(const QString &line) {
  QStringList cells;
  QString cell;
  bool quoted = false;
  for (int i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
        cell += c;
        ++i;
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char(',')) {
      cells << cell;
      cell.clear();
    } else {
      cell += c;
    }
  }
  cells << cell;
  return cells;
}

const QStringList kColumns = {
    QStringLiteral("name"),    QStringLiteral("aliases"),  QStringLiteral("kind"),
    QStringLiteral("heater_v"), QStringLiteral("heater_a"), QStringLiteral("pa_max_w"),
    QStringLiteral("va_max_v"), QStringLiteral("vs_max_v"), QStringLiteral("va"),
    QStringLiteral("vs"),      QStringLiteral("vg"),       QStringLiteral("ia_ma"),
    QStringLiteral("is_ma"),   QStringLiteral("gm_ma_per_v"), QStringLiteral("mu"),
    QStringLiteral("ra_ohm"),  QStringLiteral("source")};

} // namespace

std::vector<TubeType> ParseTypesCsv(const QString &text, QString *error) {
  std::vector<TubeType> out;
  bool header = false;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int n = 0; n < lines.size(); ++n) {
    QString line = lines[n];
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList c = CsvCells(line);
    auto fail = [&](const QString &why) {
      if (error) *error = QStringLiteral("line %1: %2").arg(n + 1).arg(why);
      return std::vector<TubeType>{};
    };
    if (!header) {
      if (c != kColumns) return fail(QStringLiteral("the header must be %1").arg(kColumns.join(QLatin1Char(','))));
      header = true;
      continue;
    }
    if (c.size() != kColumns.size()) return fail(QStringLiteral("%1 cells, not %2").arg(c.size()).arg(kColumns.size()));
    bool ok = true;
    auto num = [&](int i) {
      bool good = false;
      const double v = c[i].trimmed().toDouble(&good);
      if (!good || !std::isfinite(v)) ok = false;
      return v;
    };
    auto opt = [&](int i) -> std::optional<double> {
      if (c[i].trimmed().isEmpty()) return std::nullopt;
      return num(i);
    };
    TubeType t;
    t.name = c[0].trimmed();
    for (const QString &a : c[1].split(QLatin1Char('|'), Qt::SkipEmptyParts)) t.aliases << a.trimmed();
    const auto kind = KindFromName(c[2]);
    if (!kind) return fail(QStringLiteral("unknown kind \"%1\"").arg(c[2]));
    t.kind = *kind;
    t.heaterV = num(3);
    t.heaterA = num(4);
    t.paMaxW = num(5);
    t.vaMaxV = num(6);
    t.vsMaxV = opt(7);
    t.ref.va = num(8);
    t.ref.vs = opt(9);
    t.ref.vg = num(10);
    t.ref.iaMa = num(11);
    t.ref.isMa = opt(12);
    t.ref.gm = num(13);
    t.ref.mu = opt(14);
    t.ref.raOhm = opt(15);
    t.source = c[16].trimmed();
    if (!ok) return fail(QStringLiteral("a cell that should hold a number does not"));
    if (const QString f = TypeFault(t); !f.isEmpty()) return fail(f);
    for (const TubeType &o : out)
      for (const QString &n2 : QStringList{t.name} + t.aliases)
        if (o.answersTo(n2)) return fail(QStringLiteral("the name %1 is taken by %2").arg(n2, o.name));
    out.push_back(t);
  }
  if (!header && error) *error = QStringLiteral("no header line");
  return out;
}

std::vector<TubeType> StarterTypes() {
  QFile f(QStringLiteral(":/library/tube-types.csv"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QString error;
  return ParseTypesCsv(QString::fromUtf8(f.readAll()), &error);
}

} // namespace library
