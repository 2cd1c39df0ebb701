// SPDX-License-Identifier: GPL-3.0-or-later
#include "match/Match.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace match {
namespace {

bool Near(double a, double b) { return std::abs(a - b) <= 0.005 * std::max(std::abs(a), std::abs(b)); }

bool UsableFigure(double x) { return std::isfinite(x) && x > 0.0; }

// |a - b| over the mean; both positive.
double Relative(double a, double b) { return std::abs(a - b) / ((a + b) / 2.0); }

// A tolerance typed as 5 must take a difference that prints as 5.00 %.
bool Within(double relative, double tolPercent) { return relative <= tolPercent / 100.0 * (1.0 + 1e-12); }

} // namespace

bool SameConditions(const Conditions &a, const Conditions &b) {
  return Near(a.va, b.va) && Near(a.vs, b.vs) && Near(a.vg, b.vg);
}

QString ReasonText(Reason reason) {
  switch (reason) {
  case Reason::OtherConditions: return QStringLiteral("tested at other conditions");
  case Reason::OtherSections: return QStringLiteral("with another number of sections");
  case Reason::ZeroFigure: return QStringLiteral("with a zero figure");
  case Reason::Unbalanced: return QStringLiteral("with unbalanced sections");
  case Reason::NotInStock: return QStringLiteral("not in stock");
  case Reason::NoFamily: return QStringLiteral("with no family covering the region");
  case Reason::OtherSetup: return QStringLiteral("with a family of another set-up");
  case Reason::Replace: return QStringLiteral("to be replaced");
  }
  return {};
}

QString StockName(Stock s) {
  switch (s) {
  case Stock::InStock: return QStringLiteral("in");
  case Stock::Reserved: return QStringLiteral("reserved");
  case Stock::Sold: return QStringLiteral("sold");
  }
  return {};
}

std::optional<Stock> StockFromName(const QString &name) {
  for (Stock s : {Stock::InStock, Stock::Reserved, Stock::Sold})
    if (name == StockName(s)) return s;
  return std::nullopt;
}

std::optional<double> PairMismatch(const Tube &a, const Tube &b, const Options &options) {
  return PairMismatch(a, b, options, nullptr, -1, -1);
}

std::optional<double> PairMismatch(const Tube &a, const Tube &b, const Options &options,
                                   const RegionTable *table, int ia, int ib) {
  double worst = 0.0;
  if (options.region) {
    if (!table) return std::nullopt;
    const auto d = table->difference(ia, ib);
    if (!d || !Within(d->ia, options.tolIaPercent) || !Within(d->gm, options.tolGmPercent) ||
        !Within(d->is, options.tolIsPercent))
      return std::nullopt;
    worst = std::max({d->ia, d->gm, d->is});
  } else {
    if (a.sections.size() != b.sections.size()) return std::nullopt;
    const bool screens = a.pentode && b.pentode;
    for (size_t k = 0; k < a.sections.size(); ++k) {
      const double ia = Relative(a.sections[k].ia, b.sections[k].ia);
      const double gm = Relative(a.sections[k].gm, b.sections[k].gm);
      const double is = screens ? Relative(a.sections[k].is, b.sections[k].is) : 0.0;
      if (!Within(ia, options.tolIaPercent) || !Within(gm, options.tolGmPercent) || !Within(is, options.tolIsPercent))
        return std::nullopt;
      worst = std::max({worst, ia, gm, is});
    }
  }
  if (options.tolCurveVolts && a.family && b.family && a.familySetup == b.familySetup) {
    const auto d = CurveDistance(*a.family, *b.family);
    if (d && *d > *options.tolCurveVolts) return std::nullopt;
  }
  return worst;
}

Selection SelectComparable(const std::vector<Tube> &lot, const Options &options) {
  Selection s;
  if (lot.empty()) {
    s.regionOutside = options.region.has_value();
    return s;
  }
  // Tubes that cannot be offered whatever their figures; the rest decide what most of the lot
  // shares.
  auto unavailable = [&](const Tube &t) -> std::optional<Reason> {
    if (t.stock != Stock::InStock) return Reason::NotInStock;
    if (options.leaveOutReplace && t.replace) return Reason::Replace;
    if (options.leaveOutUnbalanced && t.unbalanced) return Reason::Unbalanced;
    return std::nullopt;
  };
  if (options.region) {
    auto table = std::make_shared<RegionTable>(lot, *options.region);
    s.region = table;
    // The set-up most of the families covering the region were measured with; the earlier
    // tube on a tie.
    QString setup;
    int bestCount = 0;
    bool any = false;
    for (size_t i = 0; i < lot.size(); ++i) {
      if (!table->covers(int(i))) continue;
      any = true;
      if (unavailable(lot[i])) continue;
      const int n = int(std::count_if(lot.begin(), lot.end(), [&](const Tube &u) {
        return u.familySetup == lot[i].familySetup && table->covers(int(&u - lot.data())) && !unavailable(u);
      }));
      if (n > bestCount) bestCount = n, setup = lot[i].familySetup;
    }
    s.regionOutside = !any;
    for (size_t i = 0; i < lot.size(); ++i) {
      std::optional<Reason> why = unavailable(lot[i]);
      if (!why && !table->covers(int(i))) why = Reason::NoFamily;
      else if (!why && lot[i].familySetup != setup) why = Reason::OtherSetup;
      if (why) s.excluded.push_back({lot[i].label, *why});
      else s.comparable.push_back(int(i));
    }
    return s;
  }
  std::vector<const Tube *> open;
  for (const Tube &t : lot)
    if (!unavailable(t)) open.push_back(&t);
  // The section count and the conditions most of the lot shares; the earlier tube on a tie.
  size_t sections = open.empty() ? lot.front().sections.size() : open.front()->sections.size();
  {
    int bestCount = -1;
    for (const Tube *t : open) {
      const int n = int(std::count_if(open.begin(), open.end(), [&](const Tube *u) { return u->sections.size() == t->sections.size(); }));
      if (n > bestCount) bestCount = n, sections = t->sections.size();
    }
  }
  if (options.conditions) {
    s.conditions = *options.conditions;
  } else {
    int bestCount = -1;
    for (const Tube *t : open) {
      if (t->sections.size() != sections) continue;
      const int n = int(std::count_if(open.begin(), open.end(), [&](const Tube *u) {
        return u->sections.size() == sections && SameConditions(u->conditions, t->conditions);
      }));
      if (n > bestCount) bestCount = n, s.conditions = t->conditions;
    }
  }
  for (size_t i = 0; i < lot.size(); ++i) {
    const Tube &t = lot[i];
    std::optional<Reason> why = unavailable(t);
    if (why) {
    } else if (t.sections.size() != sections || t.sections.empty()) why = Reason::OtherSections;
    else if (!SameConditions(t.conditions, s.conditions)) why = Reason::OtherConditions;
    else if (!std::all_of(t.sections.begin(), t.sections.end(), [&](const Section &x) {
               return UsableFigure(x.ia) && UsableFigure(x.gm) && (!t.pentode || UsableFigure(x.is));
             }))
      why = Reason::ZeroFigure;
    if (why) s.excluded.push_back({t.label, *why});
    else s.comparable.push_back(int(i));
  }
  return s;
}

Result Match(const std::vector<Tube> &lot, const Options &options) {
  const Selection sel = SelectComparable(lot, options);
  Result r;
  r.excluded = sel.excluded;
  r.conditions = sel.conditions;
  r.regionOutside = sel.regionOutside;
  const int n = int(sel.comparable.size());
  Compatibility c(n);
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) {
      const int ta = sel.comparable[size_t(a)], tb = sel.comparable[size_t(b)];
      if (const auto m = PairMismatch(lot[size_t(ta)], lot[size_t(tb)], options, sel.region.get(), ta, tb)) c.set(a, b, *m);
    }
  const Grouping g = options.arrangement == Arrangement::Pairs ? SolvePairs(c) : SolveQuads(c, options.timeLimit);
  r.optimal = g.optimal;
  r.gapGroups = g.gapGroups;
  r.gapSpread = g.gapSpread;

  std::vector<char> grouped(size_t(n), 0);
  for (const auto &members : g.groups) {
    Group group;
    for (int m : members) {
      grouped[size_t(m)] = 1;
      group.tubes.push_back(sel.comparable[size_t(m)]);
    }
    std::sort(group.tubes.begin(), group.tubes.end());
    for (int t : group.tubes) group.labels << lot[size_t(t)].label;
    group.spread = GroupSpread(c, members);
    r.totalSpread += group.spread;
    r.groups.push_back(std::move(group));
  }
  std::sort(r.groups.begin(), r.groups.end(), [](const Group &x, const Group &y) {
    return x.spread != y.spread ? x.spread < y.spread : x.tubes.front() < y.tubes.front();
  });
  const QString prefix = options.arrangement == Arrangement::Pairs ? QStringLiteral("P") : QStringLiteral("Q");
  for (size_t k = 0; k < r.groups.size(); ++k) r.groups[k].name = prefix + QString::number(k + 1);
  for (int a = 0; a < n; ++a)
    if (!grouped[size_t(a)]) r.left << lot[size_t(sel.comparable[size_t(a)])].label;
  return r;
}

QJsonObject FiguresJson(const Tube &t) {
  QJsonArray ia, gm, is;
  for (const Section &s : t.sections) {
    ia.append(s.ia);
    gm.append(s.gm);
    is.append(s.is);
  }
  return {{QStringLiteral("ia"), ia}, {QStringLiteral("gm"), gm}, {QStringLiteral("is"), t.pentode ? QJsonValue(is) : QJsonValue()}};
}

QJsonObject ToJson(const Result &result, const std::vector<Tube> *lot) {
  QJsonArray groups;
  for (const Group &g : result.groups) {
    QJsonObject o{{QStringLiteral("name"), g.name},
                  {QStringLiteral("labels"), QJsonArray::fromStringList(g.labels)},
                  {QStringLiteral("spread"), g.spread}};
    if (lot) {
      QJsonArray figures;
      for (int t : g.tubes) {
        QJsonObject f = FiguresJson((*lot)[size_t(t)]);
        f.insert(QStringLiteral("label"), (*lot)[size_t(t)].label);
        figures.append(f);
      }
      o.insert(QStringLiteral("figures"), figures);
    }
    groups.append(o);
  }
  QStringList excluded;
  for (const Excluded &e : result.excluded) excluded << e.label;
  return QJsonObject{{QStringLiteral("groups"), groups},
                     {QStringLiteral("left"), QJsonArray::fromStringList(result.left)},
                     {QStringLiteral("excluded"), QJsonArray::fromStringList(excluded)},
                     {QStringLiteral("optimal"), result.optimal},
                     {QStringLiteral("gap"), result.optimal ? QJsonValue(0)
                                                            : QJsonObject{{QStringLiteral("groups"), result.gapGroups},
                                                                          {QStringLiteral("spread"), result.gapSpread}}}};
}

MateResult FindMates(const std::vector<Tube> &lot, const QStringList &forLabels, const Options &options, int count) {
  MateResult r;
  // The tubes given are the customer's: whatever their stock state, they are compared.
  std::vector<Tube> open = lot;
  for (const QString &label : forLabels) {
    const auto it = std::find_if(open.begin(), open.end(), [&](const Tube &t) { return t.label == label; });
    if (it == open.end()) {
      r.error = QStringLiteral("No tube \"%1\" in the lot").arg(label);
      return r;
    }
    if (std::find(r.forTubes.begin(), r.forTubes.end(), int(it - open.begin())) == r.forTubes.end())
      r.forTubes.push_back(int(it - open.begin()));
    it->stock = Stock::InStock;
    it->replace = false;
  }
  const Selection sel = SelectComparable(open, options);
  r.regionOutside = sel.regionOutside;
  for (const Excluded &e : sel.excluded) {
    if (forLabels.contains(e.label)) {
      r.error = QStringLiteral("%1 cannot be compared: %2").arg(e.label, ReasonText(e.reason));
      return r;
    }
    r.excluded.push_back(e);
  }
  for (int c : sel.comparable) {
    if (std::find(r.forTubes.begin(), r.forTubes.end(), c) != r.forTubes.end()) continue;
    double worst = 0.0;
    bool all = true;
    for (int f : r.forTubes) {
      const auto m = PairMismatch(open[size_t(f)], open[size_t(c)], options, sel.region.get(), f, c);
      if (!m) {
        all = false;
        break;
      }
      worst = std::max(worst, *m);
    }
    if (all) r.mates.push_back({c, worst});
  }
  std::stable_sort(r.mates.begin(), r.mates.end(), [](const Mate &a, const Mate &b) { return a.mismatch < b.mismatch; });
  if (count >= 0 && r.mates.size() > size_t(count)) r.mates.resize(size_t(count));
  return r;
}

QJsonObject MatesJson(const MateResult &result, const std::vector<Tube> &lot) {
  QJsonArray given, mates;
  for (int t : result.forTubes) given.append(lot[size_t(t)].label);
  for (const Mate &m : result.mates)
    mates.append(QJsonObject{{QStringLiteral("label"), lot[size_t(m.tube)].label},
                             {QStringLiteral("mismatch"), m.mismatch},
                             {QStringLiteral("figures"), FiguresJson(lot[size_t(m.tube)])}});
  return {{QStringLiteral("for"), given}, {QStringLiteral("mates"), mates}};
}

QString ExclusionSummary(const Result &result) {
  if (result.excluded.empty()) return {};
  QStringList parts;
  for (Reason reason : {Reason::NotInStock, Reason::Replace, Reason::OtherConditions, Reason::OtherSections, Reason::ZeroFigure,
                        Reason::Unbalanced, Reason::NoFamily, Reason::OtherSetup}) {
    const auto n = std::count_if(result.excluded.begin(), result.excluded.end(), [&](const Excluded &e) { return e.reason == reason; });
    if (n) parts << QStringLiteral("%1 %2").arg(n).arg(ReasonText(reason));
  }
  const qsizetype total = qsizetype(result.excluded.size());
  return QStringLiteral("%1 %2 left out: %3")
      .arg(total)
      .arg(total == 1 ? QStringLiteral("tube") : QStringLiteral("tubes"))
      .arg(parts.join(QStringLiteral(", ")));
}

} // namespace match
