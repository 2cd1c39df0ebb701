// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The best grouping of a small lot by trying every one: the yardstick the matching is held to.
#include "match/Solve.h"

#include <functional>

struct ExhaustiveBest {
  int count = 0;
  double total = 0.0;
};

// Every grouping of the tubes into disjoint groups of `size` in which every two match (the
// lowest free tube either starts a group with later ones or is left over); the most groups,
// then the smallest sum of spreads. For lots of a dozen tubes.
inline ExhaustiveBest ExhaustiveSearch(const match::Compatibility &c, int size) {
  const int n = c.size();
  ExhaustiveBest best;
  std::vector<char> used(size_t(n), 0);
  std::function<void(int, int, double)> walk;
  // Grows `group` (started by the free tube `first`) with matching free tubes from `next` on.
  std::function<void(std::vector<int>, int, int, int, double)> grow =
      [&](std::vector<int> group, int next, int first, int count, double total) {
        if (int(group.size()) == size) {
          walk(first + 1, count + 1, total + match::GroupSpread(c, group));
          return;
        }
        for (int t = next; t < n; ++t) {
          if (used[size_t(t)]) continue;
          bool fits = true;
          for (int m : group) fits = fits && c.matches(m, t);
          if (!fits) continue;
          used[size_t(t)] = 1;
          std::vector<int> more = group;
          more.push_back(t);
          grow(more, t + 1, first, count, total);
          used[size_t(t)] = 0;
        }
      };
  walk = [&](int from, int count, double total) {
    while (from < n && used[size_t(from)]) ++from;
    if (from >= n) {
      if (count > best.count || (count == best.count && total < best.total - 1e-12)) best = {count, total};
      return;
    }
    used[size_t(from)] = 1;
    walk(from + 1, count, total); // left over
    grow({from}, from + 1, from, count, total);
    used[size_t(from)] = 0;
  };
  walk(0, 0, 0.0);
  return best;
}
