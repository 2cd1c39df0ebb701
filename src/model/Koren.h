#pragma once
// Koren's phenomenological triode and pentode equations. Parameters in the published
// convention (currents in amperes); the functions return milliamperes, the matrix's unit.
#include <array>
#include <span>

namespace model {

enum class Kind { Triode, Pentode };

struct KorenParams {
  double MU = 0, EX = 0, KG1 = 0, KP = 0, KVB = 0;
  double KG2 = 0; // pentode only
};

// Number of fitted parameters: MU, EX, KG1, KP, KVB and for the pentode KG2.
inline constexpr int ParamCount(Kind k) { return k == Kind::Triode ? 5 : 6; }

// The parameters in fit order, and back.
std::array<double, 6> ToArray(const KorenParams &p);
KorenParams FromArray(std::span<const double> v);

// Anode current of the triode, mA. 0 in cut-off and for Va <= 0.
double TriodeIa(const KorenParams &p, double va, double vg);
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
