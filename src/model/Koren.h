// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Koren's phenomenological triode and pentode equations, and the Cohen-Helie triode (Koren's
// form with a Kvb2 Va term under the root and a grid offset Vct, closer to measured triodes
// near cut-off). Parameters in the published convention (currents in amperes); the functions
// return milliamperes, the matrix's unit.
#include <array>
#include <optional>
#include <string_view>
#include <span>
#include <vector>

namespace model {

enum class Kind { Triode, Pentode, CohenHelieTriode, GridTriode };

// Triode kinds take the anode and grid voltages only.
inline constexpr bool IsTriode(Kind k) { return k != Kind::Pentode; }

struct KorenParams {
  double MU = 0, EX = 0, KG1 = 0, KP = 0, KVB = 0;
  double KG2 = 0;  // pentode only
  double KVB2 = 0; // Cohen-Helie only: V, the linear term under the root
  double VCT = 0;  // Cohen-Helie only: V, added to the grid voltage
  // Triode with grid current only: how the cathode current divides between grid and anode.
  double KD = 0; // the anode's weight, V^-XI relative to the grid's
  double CG = 0; // 1/V, how sharply the grid current sets in around 0 V
  double XI = 0; // the exponent of the division
};

// Number of fitted parameters: MU, EX, KG1, KP, KVB, then KG2 for the pentode, or KVB2 and
// VCT for the Cohen-Helie triode.
// The triode with grid current: MU, EX, KG1, KP, KVB, then KD, CG and XI.
inline constexpr int ParamCount(Kind k) {
  return k == Kind::Triode ? 5 : k == Kind::Pentode ? 6 : k == Kind::CohenHelieTriode ? 7 : 8;
}

// The parameters a kind uses, by name ("MU", "EX", "KG1", "KP", "KVB", then "KG2" or "KVB2"
// and "VCT"), with their values: the names are the keys of every listing of a model.
std::vector<const char *> ParamNames(Kind k);
std::vector<double> ParamValues(Kind k, const KorenParams &p);
// The parameters from the values in the order of ParamNames (missing ones 0).
KorenParams ParamsFromValues(Kind k, std::span<const double> v);

// The kind's name in files and listings ("koren-triode", "koren-pentode",
// "cohen-helie-triode"), and back (nothing for an unknown name).
const char *KindName(Kind k);
std::optional<Kind> KindFromName(std::string_view name);

// The parameters in fit order.
std::array<double, 6> ToArray(const KorenParams &p);

// Anode current of the triode, mA. 0 in cut-off and for Va <= 0.
double TriodeIa(const KorenParams &p, double va, double vg);
// Anode current of the Cohen-Helie triode, mA: E1 = (Va/KP) ln(1 + exp(KP (1/MU + (Vg + VCT) /
// sqrt(KVB + KVB2 Va + Va^2)))), Ia = (E1^EX / KG1)(1 + sgn E1). 0 for Va <= 0.
double CohenHelieIa(const KorenParams &p, double va, double vg);
// The root's argument is held at least this large (V^2), so a negative KVB2 cannot leave the
// equation undefined at low Va.
inline constexpr double kCohenHelieRootFloor = 1e-9;
// The triode with grid current, mA. The cathode current is Koren's with the grid's own
// diode drive added, so a positive grid draws current down to Va = 0:
//   E = E1 + P (1 - Va/sqrt(KVB + Va^2)), P = Vg^3/(Vg^2 + 1 V^2) for Vg > 0 (else 0),
//   Ik = 2 E^EX / KG1, E1 Koren's (0 for Va <= 0, where Va counts as 0).
// It divides between grid and anode as G : A, G = (ln(1 + e^(CG Vg))/CG)^XI, A = KD Va^XI:
// the grid current sets in smoothly a little below 0 V and takes the more of the cathode
// current the lower the anode is, all of it at Va = 0.
double GridTriodeIk(const KorenParams &p, double va, double vg);
double GridTriodeIa(const KorenParams &p, double va, double vg);
double GridTriodeIg(const KorenParams &p, double va, double vg);
// Anode and screen current of the pentode, mA.
double PentodeIa(const KorenParams &p, double va, double vs, double vg);
double PentodeIs(const KorenParams &p, double vs, double vg);

// Published parameter sets the fit starts from, so that one poor start does not decide it.
struct NamedParams {
  const char *name;
  KorenParams params;
};
std::span<const NamedParams> PublishedStarts(Kind k);

} // namespace model
