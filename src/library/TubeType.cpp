// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/TubeType.h"

#include "library/TypeCells.h"

#include <QFile>
#include <cmath>
#include <cstdio>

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
  // A data sheet's point lies inside the sheet's own limits; one outside is a mistyped figure.
  const double pa = t.ref.va * t.ref.iaMa / 1000;
  if (pa > t.paMaxW * (1 + 1e-9))
    return QStringLiteral("%1: the reference point dissipates %2 W (%3 V x %4 mA), above the anode limit of %5 W")
        .arg(t.name, QString::number(pa, 'g', 4), QString::number(t.ref.va), QString::number(t.ref.iaMa), QString::number(t.paMaxW));
  if (t.vsMaxV && !positive(*t.vsMaxV)) return QStringLiteral("%1: the screen limit must be above 0").arg(t.name);
  if (t.ref.vs && t.vsMaxV && *t.ref.vs > *t.vsMaxV)
    return QStringLiteral("%1: the reference screen voltage %2 V is above the screen limit of %3 V")
        .arg(t.name, QString::number(*t.ref.vs), QString::number(*t.vsMaxV));
  if (t.stock) {
    const bool pentodeModel = t.stock->kind == model::Kind::Pentode;
    if (pentodeModel != (t.kind == TypeKind::Pentode))
      return QStringLiteral("%1: a %2 model does not describe a %3").arg(t.name, QLatin1String(model::KindName(t.stock->kind)), KindName(t.kind));
    for (double v : model::ParamValues(t.stock->kind, t.stock->params))
      if (!positive(v)) return QStringLiteral("%1: the stock model's parameters must be above 0").arg(t.name);
    if (t.stock->source.trimmed().isEmpty()) return QStringLiteral("%1: the stock model needs its source").arg(t.name);
  }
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
    QStringLiteral("ra_ohm"),  QStringLiteral("source"),   QStringLiteral("model"),
    QStringLiteral("model_of"), QStringLiteral("MU"),      QStringLiteral("EX"),
    QStringLiteral("KG1"),     QStringLiteral("KP"),       QStringLiteral("KVB"),
    QStringLiteral("KG2"),     QStringLiteral("model_source")};

} // namespace

std::optional<TubeType> TypeOfCells(const QStringList &c, std::vector<int> *bad) {
  auto cell = [&](int i) { return c.value(i).trimmed(); };
  auto num = [&](int i) {
    bool good = false;
    const double v = cell(i).toDouble(&good);
    if ((!good || !std::isfinite(v)) && bad) bad->push_back(i);
    return v;
  };
  auto opt = [&](int i) -> std::optional<double> {
    if (cell(i).isEmpty()) return std::nullopt;
    return num(i);
  };
  const auto kind = KindFromName(cell(2));
  if (!kind) return std::nullopt;
  TubeType t;
  t.name = cell(0);
  for (const QString &a : c.value(1).split(QLatin1Char('|'), Qt::SkipEmptyParts)) t.aliases << a.trimmed();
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
  t.source = cell(16);
  return t;
}

std::vector<TubeType> ParseTypesCsv(const QString &text, QStringList *skipped) {
  std::vector<TubeType> out;
  bool header = false;
  auto tell = [&](const QString &why) {
    if (skipped) *skipped << why;
  };
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int n = 0; n < lines.size(); ++n) {
    QString line = lines[n];
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList c = CsvCells(line);
    if (!header) {
      if (c != kColumns) {
        tell(QStringLiteral("line %1: the header must be %2").arg(n + 1).arg(kColumns.join(QLatin1Char(','))));
        return {};
      }
      header = true;
      continue;
    }
    // A faulty line is left out on its own: the others still make the set.
    const QString name = c.value(0).trimmed();
    auto skip = [&](const QString &why) {
      tell(QStringLiteral("line %1 (%2): %3").arg(n + 1).arg(name.isEmpty() ? QStringLiteral("no name") : name, why));
    };
    if (c.size() != kColumns.size()) {
      skip(QStringLiteral("%1 cells, not %2").arg(c.size()).arg(kColumns.size()));
      continue;
    }
    QStringList bad;
    auto num = [&](int i) {
      bool good = false;
      const double v = c[i].trimmed().toDouble(&good);
      if (!good || !std::isfinite(v)) bad << kColumns[i];
      return v;
    };
    std::vector<int> badCells;
    const auto parsed = TypeOfCells(c, &badCells);
    if (!parsed) {
      skip(QStringLiteral("unknown kind \"%1\"").arg(c[2]));
      continue;
    }
    TubeType t = *parsed;
    for (int i : badCells) bad << kColumns[i];
    if (const QString m = c[17].trimmed(); !m.isEmpty()) {
      const auto mk = model::KindFromName(m.toStdString());
      if (!mk || *mk == model::Kind::CohenHelieTriode) {
        skip(QStringLiteral("unknown model \"%1\" (koren-triode or koren-pentode)").arg(m));
        continue;
      }
      StockModel s;
      s.kind = *mk;
      s.of = c[18].trimmed();
      s.params.MU = num(19);
      s.params.EX = num(20);
      s.params.KG1 = num(21);
      s.params.KP = num(22);
      s.params.KVB = num(23);
      if (s.kind == model::Kind::Pentode) s.params.KG2 = num(24);
      else if (!c[24].trimmed().isEmpty()) bad << kColumns[24];
      s.source = c[25].trimmed();
      t.stock = s;
    } else {
      for (int i = 18; i < kColumns.size(); ++i)
        if (!c[i].trimmed().isEmpty()) bad << kColumns[i];
    }
    if (!bad.isEmpty()) {
      skip(QStringLiteral("%1 %2 not as the set takes %3").arg(bad.join(QStringLiteral(", ")),
                                                             bad.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                                                             bad.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")));
      continue;
    }
    if (const QString f = TypeFault(t); !f.isEmpty()) {
      skip(f);
      continue;
    }
    QString taken;
    for (const TubeType &o : out)
      for (const QString &n2 : QStringList{t.name} + t.aliases)
        if (taken.isEmpty() && o.answersTo(n2)) taken = QStringLiteral("the name %1 is taken by %2").arg(n2, o.name);
    if (!taken.isEmpty()) {
      skip(taken);
      continue;
    }
    out.push_back(t);
  }
  if (!header) tell(QStringLiteral("no header line"));
  return out;
}

std::vector<TubeType> StarterTypes(QStringList *skipped) {
  static const auto set = [] {
    std::pair<std::vector<TubeType>, QStringList> r;
    QFile f(QStringLiteral(":/library/tube-types.csv"));
    if (!f.open(QIODevice::ReadOnly)) {
      r.second << QStringLiteral("the starter set is missing from the program");
      return r;
    }
    r.first = ParseTypesCsv(QString::fromUtf8(f.readAll()), &r.second);
    for (const QString &why : r.second) std::fprintf(stderr, "Starter set of tube types: %s\n", qPrintable(why));
    return r;
  }();
  if (skipped) *skipped = set.second;
  return set.first;
}

std::optional<TubeType> StarterType(const QString &nameOrAlias) {
  for (const TubeType &t : StarterTypes())
    if (t.answersTo(nameOrAlias)) return t;
  return std::nullopt;
}

} // namespace library
