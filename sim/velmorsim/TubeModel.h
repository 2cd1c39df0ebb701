// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tube characteristics from Norman Koren's phenomenological triode and pentode equations,
// with his published parameters where he gave them, and one triode by the Cohen-Helie law
// (Koren's form with a Kvb2 Va term under the root and a grid offset Vct), the shape of
// measured triodes near cut-off. Currents in mA, voltages in volts, all relative to the
// cathode.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorsim {

enum class Tube { T12AX7, T12AU7, T12AT7, T6SN7, EL84, EL34, T6L6GC, T12AX7CH };

struct TubeParams {
  const char *name;
  bool pentode;
  double mu, ex, kg1, kp, kvb;
  double kg2;          // pentodes only: screen-current constant
  double heaterVolts;  // nominal heater voltage
  // Positive control grid: Ig[A] = Vg^1.5 / gridKg. Koren's equations say nothing about grid
  // current; this Child-law stand-in only has to give the "+Vg" measurements a plausible shape.
  double gridKg;
  // Triodes by the Cohen-Helie law: E1 = (Va/kp) ln(1 + exp(kp (1/mu + (Vg + vct) /
  // sqrt(kvb + kvb2 Va + Va^2)))). Both 0 give Koren's triode.
  double kvb2;
  double vct;
  // Grid current by current division (GridLaw::Division): the cathode current is Koren's
  // E1 = (Va/kp) ln(1 + exp(kp (1/mu + Vg/sqrt(kvb + Va^2)))) plus the grid's own diode drive
  // P (1 - Va/sqrt(kvb + Va^2)), P = Vg^3/(Vg^2 + 1 V^2) for Vg > 0, and it divides between
  // grid and anode as Vgs^gridXi : gridD Va^gridXi, Vgs = ln(1 + exp(gridCg Vg))/gridCg. So
  // the grid current starts smoothly a little below 0 V, and the grid takes the more of the
  // cathode current the lower the anode is; at Va = 0 it takes it all.
  double gridD;
  double gridCg; // 1/V: how sharply the grid current sets in around Vg = 0
  double gridXi;
};

const TubeParams &tubeParams(Tube tube);
// Accepts the American and European names, case-insensitively (12AX7, ECC83, ...).
std::optional<Tube> tubeFromName(std::string_view name);
std::vector<std::string> tubeNames();

// One tube of the type as a batch gives them: seed 0 is the type's published law itself;
// any other seed scatters MU by up to +-3 % and KG1 (the current scale) by up to +-8 %, the
// same for every run with that seed. Section 2 of a double triode (section = 1) scatters
// further from section 1, by up to +-1 % in MU and +-3 % in KG1.
TubeParams sampleOfType(const TubeParams &type, unsigned seed, int section = 0);

double triodeCurrent(const TubeParams &p, double va, double vg);
double pentodeAnodeCurrent(const TubeParams &p, double va, double vs, double vg);
double pentodeScreenCurrent(const TubeParams &p, double vs, double vg);
double positiveGridCurrent(const TubeParams &p, double vg);

// The division law's currents of a triode, mA (both 0 for a pentode).
struct DividedCurrents {
  double ia = 0, ig = 0;
};
DividedCurrents dividedTriodeCurrents(const TubeParams &p, double va, double vg);

} // namespace velmorsim
