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
  }
  return {};
}

std::optional<double> PairMismatch(const Tube &a, const Tube &b, const Options &options) {
  if (a.sections.size() != b.sections.size()) return std::nullopt;
  double worst = 0.0;
  for (size_t k = 0; k < a.sections.size(); ++k) {
    const double ia = Relative(a.sections[k].ia, b.sections[k].ia);
    const double gm = Relative(a.sections[k].gm, b.sections[k].gm);
    if (!Within(ia, options.tolIaPercent) || !Within(gm, options.tolGmPercent)) return std::nullopt;
    worst = std::max({worst, ia, gm});
  }
  if (options.tolCurveVolts && a.family && b.family && a.familySetup == b.familySetup) {
    const auto d = CurveDistance(*a.family, *b.family);
    if (d && *d > *options.tolCurveVolts) return std::nullopt;
  }
  return worst;
}

Selection SelectComparable(const std::vector<Tube> &lot, const Options &options) {
  Selection s;
  if (lot.empty()) return s;
  // The section count and the conditions most of the lot shares; the earlier tube on a tie.
  size_t sections = lot.front().sections.size();
  {
    int bestCount = -1;
    for (const Tube &t : lot) {
      const int n = int(std::count_if(lot.begin(), lot.end(), [&](const Tube &u) { return u.sections.size() == t.sections.size(); }));
      if (n > bestCount) bestCount = n, sections = t.sections.size();
    }
  }
  if (options.conditions) {
    s.conditions = *options.conditions;
  } else {
    int bestCount = -1;
    for (const Tube &t : lot) {
      if (t.sections.size() != sections) continue;
      const int n = int(std::count_if(lot.begin(), lot.end(), [&](const Tube &u) {
        return u.sections.size() == sections && SameConditions(u.conditions, t.conditions);
      }));
      if (n > bestCount) bestCount = n, s.conditions = t.conditions;
    }
  }
  for (size_t i = 0; i < lot.size(); ++i) {
    const Tube &t = lot[i];
    std::optional<Reason> why;
    if (t.sections.size() != sections || t.sections.empty()) why = Reason::OtherSections;
    else if (!SameConditions(t.conditions, s.conditions)) why = Reason::OtherConditions;
    else if (!std::all_of(t.sections.begin(), t.sections.end(),
                          [](const Section &x) { return UsableFigure(x.ia) && UsableFigure(x.gm); }))
      why = Reason::ZeroFigure;
    else if (options.leaveOutUnbalanced && t.unbalanced) why = Reason::Unbalanced;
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
  const int n = int(sel.comparable.size());
  Compatibility c(n);
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      if (const auto m = PairMismatch(lot[size_t(sel.comparable[size_t(a)])], lot[size_t(sel.comparable[size_t(b)])], options))
        c.set(a, b, *m);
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

QJsonObject ToJson(const Result &result) {
  QJsonArray groups;
  for (const Group &g : result.groups)
    groups.append(QJsonObject{{QStringLiteral("name"), g.name},
                              {QStringLiteral("labels"), QJsonArray::fromStringList(g.labels)},
                              {QStringLiteral("spread"), g.spread}});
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

QString ExclusionSummary(const Result &result) {
  if (result.excluded.empty()) return {};
  QStringList parts;
  for (Reason reason : {Reason::OtherConditions, Reason::OtherSections, Reason::ZeroFigure, Reason::Unbalanced}) {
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
