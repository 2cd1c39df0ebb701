// SPDX-License-Identifier: GPL-3.0-or-later
// Time of a match over a region of the kept anode families: 100 simulated 12AX7s of a batch
// (the simulator's law, each tube its own scatter), each with a family of 9 curves of 29
// points, matched into pairs and into quads over a box and along a load line. "table" is the
// reading of every family over the region, "match" the whole of it (reading, the mismatch
// of every pair, the grouping).
//
//   build/bench/bench_region [runs]
#include "match/Match.h"
#include "velmorsim/TubeModel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace match;

namespace {

std::vector<Tube> Lot(int n) {
  std::vector<Tube> lot;
  for (int i = 0; i < n; ++i) {
    const velmorsim::TubeParams p = velmorsim::sampleOfType(velmorsim::tubeParams(velmorsim::Tube::T12AX7), unsigned(i + 1));
    Tube t;
    t.label = QStringLiteral("T%1").arg(i + 1);
    Family f;
    for (double vg = -4; vg <= 0.001; vg += 0.5)
      for (double va = 20; va <= 300.001; va += 10) f.push_back({va, vg, velmorsim::triodeCurrent(p, va, vg)});
    t.family = std::move(f);
    t.familySetup = QStringLiteral("anode family");
    lot.push_back(std::move(t));
  }
  return lot;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::vector<Tube> lot = Lot(100);
  Region box;
  box.vaFrom = 100, box.vaTo = 300, box.vgFrom = -3, box.vgTo = -1;
  Region line;
  line.kind = Region::Kind::LoadLine;
  line.bplus = 300, line.rlKohm = 100, line.bias = -1.5;
  std::printf("tubes  region     kind   table ms  match ms (median of %d)  groups  proved\n", runs);
  for (const auto &[name, region] : {std::pair{"box", box}, std::pair{"load line", line}})
    for (Arrangement a : {Arrangement::Pairs, Arrangement::Quads}) {
      Options o;
      o.arrangement = a;
      o.region = region;
      std::vector<double> table, whole;
      Result r;
      for (int k = 0; k < runs; ++k) {
        auto t0 = std::chrono::steady_clock::now();
        const RegionTable t(lot, region);
        table.push_back(Ms(std::chrono::steady_clock::now() - t0));
        t0 = std::chrono::steady_clock::now();
        r = Match(lot, o);
        whole.push_back(Ms(std::chrono::steady_clock::now() - t0));
      }
      std::printf("%5zu  %-9s  %-5s  %8.1f  %8.1f                  %6zu  %s\n", lot.size(), name,
                  a == Arrangement::Pairs ? "pairs" : "quads", Median(table), Median(whole), r.groups.size(),
                  r.optimal ? "yes" : "no");
    }
  return 0;
}
