// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmorsim/TubeModel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace velmorsim {
namespace {

// name, pentode, mu, ex, kg1, kp, kvb, kg2, heater, gridKg, kvb2, vct, gridD, gridCg, gridXi
const std::array<TubeParams, 8> kTubes = {{
    {"12AX7", false, 100.0, 1.4, 1060.0, 600.0, 300.0, 0.0, 6.3, 20000.0, 0.0, 0.0, 1.0, 8.0, 1.0},
    {"12AU7", false, 21.5, 1.3, 1180.0, 84.0, 300.0, 0.0, 6.3, 8000.0, 0.0, 0.0, 0.8, 6.0, 0.9},
    {"12AT7", false, 60.0, 1.35, 460.0, 300.0, 300.0, 0.0, 6.3, 8000.0, 0.0, 0.0, 0.9, 7.0, 0.95},
    {"6SN7", false, 20.0, 1.4, 1730.0, 300.0, 300.0, 0.0, 6.3, 6000.0, 0.0, 0.0, 0.7, 6.0, 1.0},
    {"EL84", true, 19.0, 1.35, 600.0, 200.0, 24.0, 4500.0, 6.3, 2000.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {"EL34", true, 11.0, 1.35, 650.0, 60.0, 24.0, 4200.0, 6.3, 1500.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {"6L6GC", true, 8.7, 1.35, 1460.0, 48.0, 12.0, 4500.0, 6.3, 1500.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    // A 12AX7 as measured ones come out: its grid offset and the Va term under the root
    // bend the curves near cut-off away from Koren's shape.
    {"12AX7CH", false, 100.0, 1.4, 1060.0, 600.0, 300.0, 0.0, 6.3, 20000.0, 40.0, 0.4, 1.0, 8.0, 1.0},
}};

struct Alias {
  const char *name;
  Tube tube;
};
const std::array<Alias, 13> kAliases = {{
    {"12AX7", Tube::T12AX7}, {"ECC83", Tube::T12AX7}, {"12AU7", Tube::T12AU7},
    {"ECC82", Tube::T12AU7}, {"12AT7", Tube::T12AT7}, {"ECC81", Tube::T12AT7},
    {"6SN7", Tube::T6SN7},   {"EL84", Tube::EL84},    {"6BQ5", Tube::EL84},
    {"EL34", Tube::EL34},    {"6CA7", Tube::EL34},    {"6L6GC", Tube::T6L6GC},
    {"12AX7CH", Tube::T12AX7CH},
}};

// ln(1 + e^x) without overflow: the positive-grid modes push x far beyond exp's range.
double softplus(double x) { return x > 30.0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x)); }

// Koren's (E1^EX / KG1) * (1 + sgn E1), in mA.
double korenCurrent(double e1, double ex, double kg1) {
  return e1 > 0.0 ? 2.0 * std::pow(e1, ex) / kg1 * 1000.0 : 0.0;
}

} // namespace

const TubeParams &tubeParams(Tube tube) { return kTubes[static_cast<size_t>(tube)]; }

std::optional<Tube> tubeFromName(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const Alias &a : kAliases)
    if (upper == a.name) return a.tube;
  return std::nullopt;
}

std::vector<std::string> tubeNames() {
  std::vector<std::string> names;
  for (const Alias &a : kAliases) names.emplace_back(a.name);
  return names;
}

TubeParams sampleOfType(const TubeParams &type, unsigned seed, int section) {
  if (seed == 0) return type;
  // splitmix64: the same numbers on every platform and library.
  uint64_t state = seed;
  auto next = [&state] {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  auto uniform = [&] { return double(next() >> 11) / double(uint64_t(1) << 53) * 2.0 - 1.0; }; // [-1, 1)
  TubeParams p = type;
  p.mu *= 1.0 + 0.03 * uniform();
  p.kg1 *= 1.0 + 0.08 * uniform();
  for (int s = 0; s < section; ++s) {
    p.mu *= 1.0 + 0.01 * uniform();
    p.kg1 *= 1.0 + 0.03 * uniform();
  }
  return p;
}

double triodeCurrent(const TubeParams &p, double va, double vg) {
  if (va <= 0.0) return 0.0;
  // kvb2 >= 0 in every tube of the table: the root's argument stays positive.
  const double root = std::sqrt(p.kvb + p.kvb2 * va + va * va);
  const double e1 = va / p.kp * softplus(p.kp * (1.0 / p.mu + (vg + p.vct) / root));
  return korenCurrent(e1, p.ex, p.kg1);
}

double pentodeAnodeCurrent(const TubeParams &p, double va, double vs, double vg) {
  if (va <= 0.0 || vs <= 0.0) return 0.0;
  const double e1 = vs / p.kp * softplus(p.kp * (1.0 / p.mu + vg / vs));
  return korenCurrent(e1, p.ex, p.kg1) * std::atan(va / p.kvb);
}

double pentodeScreenCurrent(const TubeParams &p, double vs, double vg) {
  const double x = vs / p.mu + vg;
  if (vs <= 0.0 || x <= 0.0) return 0.0;
  return std::pow(x, p.ex) / p.kg2 * 1000.0;
}

double positiveGridCurrent(const TubeParams &p, double vg) {
  return vg > 0.0 ? std::pow(vg, 1.5) / p.gridKg * 1000.0 : 0.0;
}

DividedCurrents dividedTriodeCurrents(const TubeParams &p, double va, double vg) {
  if (p.pentode) return {};
  const double v = std::max(va, 0.0);
  const double root = std::sqrt(p.kvb + p.kvb2 * v + v * v);
  const double e1 = v > 0.0 ? v / p.kp * softplus(p.kp * (1.0 / p.mu + (vg + p.vct) / root)) : 0.0;
  const double drive = vg > 0.0 ? vg * vg * vg / (vg * vg + 1.0) : 0.0;
  const double ik = korenCurrent(e1 + drive * (1.0 - v / root), p.ex, p.kg1);
  const double g = std::pow(softplus(p.gridCg * vg) / p.gridCg, p.gridXi);
  const double a = p.gridD * std::pow(v, p.gridXi);
  const double share = g + a > 0.0 ? g / (g + a) : 0.0;
  return {ik * (1.0 - share), ik * share};
}

} // namespace velmorsim
