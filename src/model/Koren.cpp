// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/Koren.h"

#include <algorithm>
#include <cmath>

namespace model {
namespace {

// ln(1 + e^x) without overflow: a positive grid drives x far beyond exp's range.
double softplus(double x) { return x > 30.0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x)); }

// (E1^EX / KG1)(1 + sgn E1), in mA.
double korenCurrent(double e1, double ex, double kg1) {
  return e1 > 0.0 ? 2000.0 * std::pow(e1, ex) / kg1 : 0.0;
}

constexpr NamedParams kTriodes[] = {
    {"12AX7", {100.0, 1.4, 1060.0, 600.0, 300.0, 0.0}},
    {"12AU7", {21.5, 1.3, 1180.0, 84.0, 300.0, 0.0}},
    {"12AT7", {60.0, 1.35, 460.0, 300.0, 300.0, 0.0}},
    {"6SN7", {20.0, 1.4, 1730.0, 300.0, 300.0, 0.0}},
    {"300B", {3.95, 1.4, 1550.0, 65.0, 300.0, 0.0}},
};
constexpr NamedParams kPentodes[] = {
    {"EL84", {19.0, 1.35, 600.0, 200.0, 24.0, 4500.0}},
    {"EL34", {11.0, 1.35, 650.0, 60.0, 24.0, 4200.0}},
    {"6L6GC", {8.7, 1.35, 1460.0, 48.0, 12.0, 4500.0}},
    {"KT88", {8.8, 1.35, 730.0, 32.0, 16.0, 4200.0}},
};

} // namespace

std::array<double, 6> ToArray(const KorenParams &p) { return {p.MU, p.EX, p.KG1, p.KP, p.KVB, p.KG2}; }

double TriodeIa(const KorenParams &p, double va, double vg) {
  if (va <= 0.0) return 0.0;
  const double e1 = va / p.KP * softplus(p.KP * (1.0 / p.MU + vg / std::sqrt(p.KVB + va * va)));
  return korenCurrent(e1, p.EX, p.KG1);
}

double CohenHelieIa(const KorenParams &p, double va, double vg) {
  if (va <= 0.0) return 0.0;
  // A negative KVB2 could take the root's argument below zero at low Va; the floor keeps
  // the equation defined there (the SPICE form uses the same one).
  const double root = std::sqrt(std::max(p.KVB + p.KVB2 * va + va * va, kCohenHelieRootFloor));
  const double e1 = va / p.KP * softplus(p.KP * (1.0 / p.MU + (vg + p.VCT) / root));
  return korenCurrent(e1, p.EX, p.KG1);
}

double GridTriodeIk(const KorenParams &p, double va, double vg) {
  const double v = std::max(va, 0.0);
  const double root = std::sqrt(p.KVB + v * v);
  const double e1 = v > 0.0 ? v / p.KP * softplus(p.KP * (1.0 / p.MU + vg / root)) : 0.0;
  const double drive = vg > 0.0 ? vg * vg * vg / (vg * vg + 1.0) : 0.0;
  return korenCurrent(e1 + drive * (1.0 - v / root), p.EX, p.KG1);
}

namespace {
// The grid's share of the cathode current.
double GridShare(const KorenParams &p, double va, double vg) {
  const double g = std::pow(softplus(p.CG * vg) / p.CG, p.XI);
  const double a = p.KD * std::pow(std::max(va, 0.0), p.XI);
  return g + a > 0.0 ? g / (g + a) : 0.0;
}
} // namespace

double GridTriodeIa(const KorenParams &p, double va, double vg) {
  return GridTriodeIk(p, va, vg) * (1.0 - GridShare(p, va, vg));
}

double GridTriodeIg(const KorenParams &p, double va, double vg) { return GridTriodeIk(p, va, vg) * GridShare(p, va, vg); }

double PentodeIa(const KorenParams &p, double va, double vs, double vg) {
  if (va <= 0.0 || vs <= 0.0) return 0.0;
  const double e1 = vs / p.KP * softplus(p.KP * (1.0 / p.MU + vg / vs));
  return korenCurrent(e1, p.EX, p.KG1) * std::atan(va / p.KVB);
}

double PentodeIs(const KorenParams &p, double vs, double vg) {
  const double x = vs / p.MU + vg;
  if (vs <= 0.0 || x <= 0.0) return 0.0;
  return 1000.0 * std::pow(x, p.EX) / p.KG2;
}

std::span<const NamedParams> PublishedStarts(Kind k) {
  if (IsTriode(k)) return kTriodes;
  return kPentodes;
}

const char *KindName(Kind k) {
  switch (k) {
  case Kind::Triode: return "koren-triode";
  case Kind::Pentode: return "koren-pentode";
  case Kind::CohenHelieTriode: return "cohen-helie-triode";
  case Kind::GridTriode: return "grid-triode";
  }
  return "";
}

std::optional<Kind> KindFromName(std::string_view name) {
  for (Kind k : {Kind::Triode, Kind::Pentode, Kind::CohenHelieTriode, Kind::GridTriode})
    if (name == KindName(k)) return k;
  return std::nullopt;
}

std::vector<const char *> ParamNames(Kind k) {
  std::vector<const char *> n = {"MU", "EX", "KG1", "KP", "KVB"};
  if (k == Kind::Pentode) n.push_back("KG2");
  if (k == Kind::CohenHelieTriode) n.insert(n.end(), {"KVB2", "VCT"});
  if (k == Kind::GridTriode) n.insert(n.end(), {"KD", "CG", "XI"});
  return n;
}

std::vector<double> ParamValues(Kind k, const KorenParams &p) {
  std::vector<double> v = {p.MU, p.EX, p.KG1, p.KP, p.KVB};
  if (k == Kind::Pentode) v.push_back(p.KG2);
  if (k == Kind::CohenHelieTriode) v.insert(v.end(), {p.KVB2, p.VCT});
  if (k == Kind::GridTriode) v.insert(v.end(), {p.KD, p.CG, p.XI});
  return v;
}

KorenParams ParamsFromValues(Kind k, std::span<const double> v) {
  auto at = [&v](size_t i) { return i < v.size() ? v[i] : 0.0; };
  KorenParams p;
  p.MU = at(0);
  p.EX = at(1);
  p.KG1 = at(2);
  p.KP = at(3);
  p.KVB = at(4);
  if (k == Kind::Pentode) p.KG2 = at(5);
  if (k == Kind::CohenHelieTriode) {
    p.KVB2 = at(5);
    p.VCT = at(6);
  }
  if (k == Kind::GridTriode) {
    p.KD = at(5);
    p.CG = at(6);
    p.XI = at(7);
  }
  return p;
}

} // namespace model
