// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stage designer: what a stage built around a tube does. The stage's own equations are
// solved at the operating point and at every point of one period of a sine at the grid;
// the output's Fourier series gives the gain at that level and the harmonics. Coupling and
// bypass capacitors are ideal (they hold the operating point's voltages), output
// transformers ideal; a pentode's screen sits at a fixed voltage and its current flows
// through the cathode resistor. SI units throughout: V, A, ohm, W.
#include "design/TubeLaw.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace design {

enum class StageKind { CommonCathode, CathodeFollower, SingleEnded, PushPull };

// The values of a stage. Which ones a kind uses:
//  - common cathode: ra, rl (the next stage, through a capacitor; none when absent), and rk
//    (bypassed or not) or bias (grid to ground, cathode grounded);
//  - cathode follower: anode at B+, bias (grid to ground), rk to ground, rl on the cathode;
//  - single-ended: primary (impedance, the AC load) and primaryDc (its DC resistance, 0 when
//    absent), rk bypassed or bias;
//  - push-pull: raa (plate to plate), bias per tube or a shared bypassed rk; the input
//    drives the grids in antiphase, `vinPeak` at each.
// A pentode needs vs (screen to ground).
struct Stage {
  StageKind kind = StageKind::CommonCathode;
  double bplus = 0;
  std::optional<double> ra, rk, rl, primary, primaryDc, raa, bias, vs;
  bool bypassed = false;
  double vinPeak = 0; // the input's amplitude
  // Common cathode and cathode follower: the driving stage's source resistance and the grid
  // resistor. With rs > 0 the input (an EMF of vinPeak) reaches the grid through rs, coupled
  // by a capacitor when rg returns the grid to `bias` (or ground), directly otherwise; a law
  // with grid current then loads it, which flattens the positive peaks and, through the
  // capacitor's charge, shifts the grid's mean (grid-leak bias). rs = 0: the input is the grid.
  double rs = 0;
  std::optional<double> rg;
};

// What the plot draws: lines in (Va to cathode, Ia in mA).
struct Drawing {
  double vak0 = 0, iaMa0 = 0; // the operating point
  double dcOhm = 0, acOhm = 0; // the load lines' resistances (slope -1/R through the point)
  std::vector<double> swingVa, swingIaMa; // one period at the chosen level
};

struct Figures {
  // The operating point: voltages to ground, per tube for push-pull.
  double va = 0, vk = 0, vg = 0, vgk = 0, iaMa = 0, isMa = 0, paW = 0;
  double gainSmall = 0; // magnitude of the small-signal gain
  double zout = 0;      // output impedance at the output (without the load)
  // At the chosen level.
  double gain = 0, voutPeak = 0;
  std::array<double, 4> hd{}; // HD2..HD5, fractions of the fundamental
  double thd = 0;             // HD2..HD10
  std::optional<double> poutW; // output stages: the fundamental's power in the load
  bool gridPositive = false;   // the grid goes above the cathode during the period
  double vgkMax = 0;           // the most positive grid-to-cathode voltage in the period
  // The largest output peak before the grid reaches the cathode or the tube cuts off, and the
  // input amplitude it takes.
  double swingMax = 0, vinMax = 0;
  // The output asked for is beyond that swing: the stage clips at this level.
  bool clipping = false;
  bool invert = false; // the output is in antiphase with the input
  double igPeakMa = 0;  // the largest grid current in the period (laws with grid current)
  double gridShift = 0; // the grid's mean over the period less its voltage at rest
  Drawing drawing;
};

struct Outcome {
  std::optional<Figures> figures;
  QString error; // why the stage cannot be built or solved
};

// Points per period of the Fourier analysis.
inline constexpr int kPeriodPoints = 256;

Outcome Solve(const TubeLaw &law, const Stage &stage, int points = kPeriodPoints);

// A resistance or impedance as a person reads it: three figures and k or M ("33.1 k",
// "850", "1.2 M"); "inf" when unbounded.
QString OhmText(double ohm);

// The kind's name on the command line ("common-cathode", ...), and back.
QString KindName(StageKind k);
std::optional<StageKind> KindFromName(const QString &name);

} // namespace design
