// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Verdict.h"

#include <algorithm>
#include <cmath>

namespace library {

QString ThresholdsFault(const Thresholds &t) {
  const double v[5] = {t.replaceBelow, t.goodFrom, t.checkAbove, t.unbalancedAbove, t.weakEmissionAbove};
  for (double x : v)
    if (!std::isfinite(x) || x < 0) return QStringLiteral("The thresholds must be numbers of 0 % or more");
  if (!(t.replaceBelow <= t.goodFrom && t.goodFrom <= t.checkAbove))
    return QStringLiteral("The thresholds must ascend: replace below, good from, check above");
  return {};
}

QString VerdictName(Verdict v) {
  switch (v) {
  case Verdict::Good: return QStringLiteral("good");
  case Verdict::Weak: return QStringLiteral("weak");
  case Verdict::Replace: return QStringLiteral("replace");
  case Verdict::Check: return QStringLiteral("check");
  }
  return {};
}

std::optional<Verdict> VerdictFromName(const QString &name) {
  for (Verdict v : {Verdict::Good, Verdict::Weak, Verdict::Replace, Verdict::Check})
    if (VerdictName(v) == name) return v;
  return std::nullopt;
}

std::optional<double> PercentOf(std::optional<double> value, double reference) {
  if (!value || !std::isfinite(*value) || !std::isfinite(reference) || reference == 0) return std::nullopt;
  return *value / reference * 100;
}

std::optional<Verdict> Judge(std::optional<double> p, const Thresholds &t) {
  if (!p || !std::isfinite(*p)) return std::nullopt;
  if (*p > t.checkAbove) return Verdict::Check;
  if (*p >= t.goodFrom) return Verdict::Good;
  if (*p >= t.replaceBelow) return Verdict::Weak;
  return Verdict::Replace;
}

Verdict Weaker(Verdict a, Verdict b) {
  auto rank = [](Verdict v) {
    switch (v) {
    case Verdict::Replace: return 0;
    case Verdict::Weak: return 1;
    case Verdict::Check: return 2;
    case Verdict::Good: return 3;
    }
    return 3;
  };
  return rank(a) <= rank(b) ? a : b;
}

std::optional<double> BalanceOf(double ia1, double ia2, std::optional<double> gm1,
                                std::optional<double> gm2) {
  std::optional<double> out;
  auto pair = [&](double a, double b) {
    const double mean = (a + b) / 2;
    if (!(mean > 0) || !std::isfinite(mean)) return;
    const double f = std::abs(a - b) / mean;
    out = out ? std::max(*out, f) : f;
  };
  pair(ia1, ia2);
  if (gm1 && gm2) pair(*gm1, *gm2);
  return out;
}

QString LifeVerdictName(bool weak) { return weak ? QStringLiteral("weak emission") : QStringLiteral("good"); }

LifeResult LifeOf(const std::vector<QuickSection> &full, const std::vector<QuickSection> &reduced,
                  double heaterPct, const Thresholds &th) {
  LifeResult life;
  life.heaterPct = heaterPct;
  auto fall = [](double before, double after) -> std::optional<double> {
    if (!std::isfinite(before) || !std::isfinite(after) || before <= 0) return std::nullopt;
    return (before - after) / before * 100;
  };
  auto larger = [](std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::optional<double>(std::max(*a, *b));
  };
  for (size_t k = 0; k < std::min(full.size(), reduced.size()); ++k) {
    life.iaFallPct = larger(life.iaFallPct, fall(full[k].iaMa, reduced[k].iaMa));
    if (full[k].gm && reduced[k].gm) life.gmFallPct = larger(life.gmFallPct, fall(*full[k].gm, *reduced[k].gm));
  }
  if (life.gmFallPct) life.weak = *life.gmFallPct > th.weakEmissionAbove;
  return life;
}

bool AtReference(const QuickResult &q, const TubeType &t) {
  // The windows keep two decimals; a data-sheet point has no more.
  auto same = [](double a, double b) { return std::abs(a - b) < 0.005; };
  if (q.kind != QuickKindOf(t.kind)) return false;
  if (!same(q.va, t.ref.va)) return false;
  if (q.mode == quicktest::Mode::AtCurrent) {
    // The grid voltage is what the test found; the current it looked for is the sheet's.
    if (!same(q.nominal1, t.ref.iaMa)) return false;
    if (t.kind == TypeKind::DoubleTriode && !same(q.nominal2, t.ref.iaMa)) return false;
  } else if (!same(q.vg, t.ref.vg)) {
    return false;
  }
  if (t.kind == TypeKind::Pentode) return q.vs && t.ref.vs && same(*q.vs, *t.ref.vs);
  if (t.kind == TypeKind::DoubleTriode) return q.vs && same(*q.vs, t.ref.va);
  return true;
}

void Evaluate(QuickResult &q, const TubeType &t, const Thresholds &th) {
  const size_t want = t.kind == TypeKind::DoubleTriode ? 2 : 1;
  if (q.sections.size() > want) q.sections.resize(want);
  if (t.kind == TypeKind::Triode) q.vs.reset();
  q.atReference = AtReference(q, t);
  q.verdict.reset();
  q.balance.reset();
  q.unbalanced = false;
  for (QuickSection &s : q.sections) {
    s.iaPct = q.atReference ? PercentOf(s.iaMa, t.ref.iaMa) : std::nullopt;
    s.gmPct = q.atReference ? PercentOf(s.gm, t.ref.gm) : std::nullopt;
  }
  // The balance compares the sections with each other, not with the sheet: it holds at any point.
  if (t.kind == TypeKind::DoubleTriode && q.sections.size() == 2) {
    q.balance = BalanceOf(q.sections[0].iaMa, q.sections[1].iaMa, q.sections[0].gm, q.sections[1].gm);
    q.unbalanced = q.balance && *q.balance * 100 > th.unbalancedAbove;
  }
  if (q.life && q.life->gmFallPct) q.life->weak = *q.life->gmFallPct > th.weakEmissionAbove;
  if (!q.atReference) return;
  bool all = true;
  std::optional<Verdict> v;
  for (const QuickSection &s : q.sections) {
    const auto sv = Judge(s.gmPct, th);
    if (!sv) all = false;
    else v = v ? Weaker(*v, *sv) : *sv;
  }
  // A section without a figure cannot be judged, so neither can the tube.
  if (all) q.verdict = v;
}

} // namespace library
