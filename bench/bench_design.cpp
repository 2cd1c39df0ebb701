// SPDX-License-Identifier: GPL-3.0-or-later
// Time of one full solve of the stage designer (operating point, small signal, headroom and
// the 256-point period with its Fourier series): the budget is 50 ms, so the figures can
// follow the fields as they are typed. Prints the median and the slowest over many solves.
//
//   build/bench/bench_design [solves]
#include "design/Family.h"
#include "design/Stage.h"
#include "model/Koren.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace design;

int main(int argc, char **argv) {
  const int solves = argc > 1 ? std::max(3, std::atoi(argv[1])) : 50;
  model::TubeModel tri, pen;
  tri.kind = model::Kind::Triode;
  tri.params = {100, 1.4, 1060, 600, 300, 0};
  pen.kind = model::Kind::Pentode;
  pen.params = {19, 1.35, 600, 200, 24, 4500};
  // The measured-curves path on a 12AX7 family of 9 curves of 61 points.
  std::vector<model::ModelPoint> pts;
  for (int k = 0; k <= 8; ++k)
    for (int i = 0; i <= 60; ++i) pts.push_back({5.0 * i, 0, -0.5 * k, model::TriodeIa(tri.params, 5.0 * i, -0.5 * k), 0, k + 1});
  QString why;
  const std::unique_ptr<FamilyLaw> family = FamilyLaw::FromPoints(pts, &why);
  model::TubeModel grid;
  grid.kind = model::Kind::GridTriode;
  grid.params = {100, 1.4, 1060, 600, 300};
  grid.params.KD = 1, grid.params.CG = 8, grid.params.XI = 1;
  model::TubeModel grid7 = grid;
  grid7.params = {21.5, 1.3, 1180, 84, 300};
  grid7.params.KD = 0.8, grid7.params.CG = 6, grid7.params.XI = 0.9;
  const ModelLaw triode(tri), pentode(pen), gridTriode(grid), gridTriode7(grid7);

  struct Case {
    const char *name;
    const TubeLaw *law;
    Stage stage;
  };
  auto stage = [](StageKind k, double bplus, double vin) {
    Stage s;
    s.kind = k;
    s.bplus = bplus;
    s.vinPeak = vin;
    return s;
  };
  std::vector<Case> cases;
  {
    Stage s = stage(StageKind::CommonCathode, 250, 1);
    s.ra = 100e3, s.rk = 1500, s.rl = 470e3;
    cases.push_back({"12AX7 common cathode, Rk unbypassed (model)", &triode, s});
    cases.push_back({"12AX7 common cathode, Rk unbypassed (measured curves)", family.get(), s});
    s.bplus = 300, s.vs = 150, s.ra = 22e3, s.rk = 680, s.rl = 220e3;
    cases.push_back({"EL84 common cathode, Rk unbypassed (model)", &pentode, s});
  }
  {
    // Driven into grid current: the grid solved at every point, the coupling capacitor's charge.
    Stage s = stage(StageKind::CommonCathode, 250, 10);
    s.ra = 100e3, s.bias = -1.5, s.rl = 470e3, s.rs = 100e3, s.rg = 1e6;
    cases.push_back({"12AX7 common cathode from 100k into grid current", &gridTriode, s});
    Stage f = stage(StageKind::CathodeFollower, 300, 150);
    f.bias = 150, f.rk = 22e3, f.rl = 100e3, f.rs = 47e3, f.rg = 1e6;
    cases.push_back({"12AU7 cathode follower into grid current", &gridTriode7, f});
  }
  {
    Stage s = stage(StageKind::SingleEnded, 300, 5);
    s.primary = 5200, s.rk = 150, s.bypassed = true, s.vs = 250;
    cases.push_back({"EL84 single-ended (model)", &pentode, s});
  }
  {
    Stage s = stage(StageKind::PushPull, 300, 10);
    s.raa = 8000, s.bias = -12, s.vs = 300;
    cases.push_back({"EL84 push-pull class AB (model)", &pentode, s});
  }
  std::printf("Stage designer, one full solve (%d solves each; budget 50 ms)\n", solves);
  for (const Case &c : cases) {
    std::vector<double> ms;
    Outcome o;
    for (int i = 0; i < solves; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      o = Solve(*c.law, c.stage);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    if (!o.figures) {
      std::printf("  %-55s failed: %s\n", c.name, qPrintable(o.error));
      return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-55s median %7.3f ms  slowest %7.3f ms\n", c.name, ms[ms.size() / 2], ms.back());
  }
  return 0;
}
