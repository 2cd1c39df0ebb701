// SPDX-License-Identifier: GPL-3.0-or-later
// Time to match a lot into pairs and into quads, at 12, 24, 40 and 100 tubes, and for one lot
// how many pairs and quads sorting on Ia and taking neighbours finds against the matching.
//
// The lots: one type of power tube, Ia and gm each scattered by 6 % around their nominal
// values and correlated (0.7), as a batch from one factory comes; tolerances 5 % for both.
// Quads run with the default time limit of 2 s; "proved" says whether the search finished.
// Then quads of 40 and 100 tubes at 1 to 10 % scatter, with the gap left where not proved.
//
//   build/bench/bench_match [lots per size]
#include "match/Match.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace match;

namespace {

std::vector<Tube> Lot(int n, unsigned seed, double scatter = 0.06) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z;
  std::vector<Tube> lot;
  for (int i = 0; i < n; ++i) {
    const double a = z(rng), b = 0.7 * a + std::sqrt(1 - 0.49) * z(rng);
    Tube t;
    t.label = QStringLiteral("T%1").arg(i + 1);
    t.sections = {{40.0 * (1 + scatter * a), 9.0 * (1 + scatter * b)}};
    t.conditions = {250, 250, -12};
    lot.push_back(t);
  }
  return lot;
}

// Sort on Ia, then take each run of neighbours in which every two match.
int Neighbours(std::vector<Tube> lot, const Options &o, size_t size) {
  std::sort(lot.begin(), lot.end(), [](const Tube &a, const Tube &b) { return a.sections[0].ia < b.sections[0].ia; });
  int groups = 0;
  for (size_t i = 0; i + size <= lot.size();) {
    bool fits = true;
    for (size_t a = i; a < i + size; ++a)
      for (size_t b = a + 1; b < i + size; ++b) fits = fits && PairMismatch(lot[a], lot[b], o).has_value();
    if (fits) ++groups, i += size;
    else ++i;
  }
  return groups;
}

} // namespace

int main(int argc, char **argv) {
  const int lots = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("tubes  kind   median ms    max ms  groups (min..max)  proved\n");
  for (int n : {12, 24, 40, 100})
    for (Arrangement a : {Arrangement::Pairs, Arrangement::Quads}) {
      Options o;
      o.arrangement = a;
      std::vector<double> ms;
      int lo = 1 << 30, hi = 0, proved = 0;
      for (int k = 0; k < lots; ++k) {
        const std::vector<Tube> lot = Lot(n, unsigned(1000 * n + k));
        const auto t0 = std::chrono::steady_clock::now();
        const Result r = Match(lot, o);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        lo = std::min(lo, int(r.groups.size()));
        hi = std::max(hi, int(r.groups.size()));
        proved += r.optimal;
      }
      std::sort(ms.begin(), ms.end());
      std::printf("%5d  %-5s  %9.2f  %8.2f  %6d..%-6d      %d/%d\n", n, a == Arrangement::Pairs ? "pairs" : "quads",
                  ms[ms.size() / 2], ms.back(), lo, hi, proved, lots);
    }

  // How the quads fare as the lot gets tighter (nearly every tube matches every other, and
  // which of up to millions of quads to take must be sorted out) or looser: the time, how many
  // were proved, and for the rest the gap left open (groups that might be missing, spread that
  // might be saved, the largest over the lots).
  std::printf("\nquads by scatter: tubes, scatter, median ms, max ms, proved, largest gap (groups, spread)\n");
  for (int n : {40, 100})
    for (double scatter : {0.01, 0.02, 0.04, 0.06, 0.10}) {
      Options o;
      o.arrangement = Arrangement::Quads;
      std::vector<double> ms;
      int proved = 0, gapGroups = 0;
      double gapSpread = 0.0;
      for (int k = 0; k < lots; ++k) {
        const std::vector<Tube> lot = Lot(n, unsigned(7 + k), scatter);
        const auto t0 = std::chrono::steady_clock::now();
        const Result r = Match(lot, o);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        proved += r.optimal;
        gapGroups = std::max(gapGroups, r.gapGroups);
        gapSpread = std::max(gapSpread, r.gapSpread);
      }
      std::sort(ms.begin(), ms.end());
      std::printf("%5d  %4.0f %%  %9.2f  %9.2f  %2d/%-2d  %d, %.4f\n", n, scatter * 100, ms[ms.size() / 2], ms.back(), proved,
                  lots, gapGroups, gapSpread);
    }

  std::printf("\nOne lot: matching against sorting on Ia and taking neighbours\n");
  for (int n : {24, 40}) {
    const std::vector<Tube> lot = Lot(n, unsigned(1000 * n));
    for (Arrangement a : {Arrangement::Pairs, Arrangement::Quads}) {
      Options o;
      o.arrangement = a;
      const size_t size = a == Arrangement::Pairs ? 2 : 4;
      const Result r = Match(lot, o);
      std::printf("%d tubes, %s: matching %d (%s), sorting on Ia %d\n", n, size == 2 ? "pairs" : "quads",
                  int(r.groups.size()), r.optimal ? "proved" : "not proved", Neighbours(lot, o, size));
    }
  }
  return 0;
}
