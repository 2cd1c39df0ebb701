// SPDX-License-Identifier: GPL-3.0-or-later
// Time of a tube-model fit over a full block of 1000 measured points: a 12AX7 anode family
// (Koren triode, and the Cohen-Helie triode, which fits Koren's first and goes on from it)
// and an EL84 anode family with screen currents (pentode), made from Koren's
// equations with the published parameters, rounded to the instrument's resolution and with
// a little deterministic noise. Prints the median and spread over several fits.
//
//   build/bench/bench_modelfit [fits]
#include "model/ModelFit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace model;

namespace {

// 10 curves of 100 points: the whole current block.
MeasMatrix Family(Kind kind) {
  MeasMatrix m = NewMatrix();
  const KorenParams tri{100, 1.4, 1060, 600, 300, 0}, pen{19, 1.35, 600, 200, 24, 4500};
  unsigned seed = 12345;
  auto noise = [&seed] { // +-0.5 % from a fixed sequence
    seed = seed * 1103515245u + 12345u;
    return 1.0 + 0.01 * (double((seed >> 16) & 0x7fff) / 32767.0 - 0.5);
  };
  int r = 0;
  for (int k = 1; k <= 10; ++k)
    for (int i = 0; i < 100; ++i) {
      const double va = 2 + 298.0 * i / 99;
      const bool triode = IsTriode(kind);
      const double vg = triode ? -0.3 * (k - 1) : -1.2 * k;
      const double vs = 250;
      const double ia = (triode ? TriodeIa(tri, va, vg) : PentodeIa(pen, va, vs, vg)) * noise();
      const double is = triode ? 0.0 : PentodeIs(pen, vs, vg) * noise();
      m[size_t(r++)] = {double(k), std::round(ia * 1000) / 1000, std::round(is * 1000) / 1000, 6.3, vg, vs, va};
    }
  return m; // full: no end row
}

} // namespace

int main(int argc, char **argv) {
  const int fits = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  for (Kind kind : {Kind::Triode, Kind::CohenHelieTriode, Kind::Pentode}) {
    const MeasMatrix m = Family(kind);
    FitRequest req;
    req.kind = kind;
    req.intMeasType = 2;
    std::vector<double> ms;
    FitOutcome out;
    for (int i = 0; i < fits; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      out = FitModel(m, req);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    if (!out.model) {
      std::printf("fit failed: %s\n", out.error.toLocal8Bit().constData());
      return 1;
    }
    std::sort(ms.begin(), ms.end());
    const KorenParams &p = out.model->params;
    std::printf("%s fit of %d points: median %.1f ms (min %.1f, max %.1f) over %d fits; MU %.4g, RMS %.3f %%\n",
                kind == Kind::Triode ? "Koren triode      " : kind == Kind::Pentode ? "Koren pentode     " : "Cohen-Helie triode",
                out.model->pointsUsed, ms[ms.size() / 2], ms.front(),
                ms.back(), fits, p.MU, out.model->rmsPercent);
  }
  return 0;
}
