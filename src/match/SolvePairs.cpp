// SPDX-License-Identifier: GPL-3.0-or-later
// Pairs: a maximum-weight matching in the general graph of matching tubes (LEMON's
// weighted blossom algorithm). Boost 1.74's maximum_weighted_matching, the one Debian 12
// ships, gives wrong matchings and can loop on some graphs; LEMON's has been sound for years.
//
// LEMON is used from its headers alone: no library to link or to install with the program.
#define LEMON_ONLY_TEMPLATES
#include "match/Solve.h"

#include <lemon/list_graph.h>
#include <lemon/matching.h>

#include <algorithm>
#include <cmath>

namespace match {

Compatibility::Compatibility(int n) : n_(std::max(0, n)), m_(size_t(n_) * size_t(n_), -1.0) {}

void Compatibility::set(int a, int b, double mismatch) {
  if (a == b) return;
  m_[index(a, b)] = m_[index(b, a)] = mismatch;
}

double GroupSpread(const Compatibility &c, const std::vector<int> &members) {
  double spread = 0.0;
  for (size_t i = 0; i < members.size(); ++i)
    for (size_t j = i + 1; j < members.size(); ++j) {
      if (!c.matches(members[i], members[j])) return -1.0;
      spread = std::max(spread, c.mismatch(members[i], members[j]));
    }
  return spread;
}

Grouping SolvePairs(const Compatibility &c) {
  // Integer weights keep the blossom algorithm's dual arithmetic exact. A spread counts in
  // units of 1e-9; every edge weighs kBase less its spread, and kBase exceeds the spreads of
  // any n/2 + 1 edges, so one pair more always outweighs any saving in spread.
  constexpr double kUnit = 1e9;
  const int n = c.size();
  long long worst = 0;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      if (c.matches(a, b)) worst = std::max(worst, std::llround(c.mismatch(a, b) * kUnit));
  const long long base = (n / 2 + 1) * worst + 1;

  lemon::ListGraph g;
  std::vector<lemon::ListGraph::Node> nodes;
  nodes.reserve(size_t(n));
  for (int i = 0; i < n; ++i) nodes.push_back(g.addNode());
  lemon::ListGraph::EdgeMap<long long> weight(g);
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      if (c.matches(a, b)) weight[g.addEdge(nodes[size_t(a)], nodes[size_t(b)])] = base - std::llround(c.mismatch(a, b) * kUnit);

  lemon::MaxWeightedMatching<lemon::ListGraph, lemon::ListGraph::EdgeMap<long long>> mwm(g, weight);
  mwm.run();

  Grouping out;
  for (int a = 0; a < n; ++a) {
    const lemon::ListGraph::Node mate = mwm.mate(nodes[size_t(a)]);
    if (mate == lemon::INVALID) continue;
    const int b = g.id(mate);
    if (b > a) {
      out.groups.push_back({a, b});
      out.totalSpread += c.mismatch(a, b);
    }
  }
  return out;
}

} // namespace match
