// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cathode's warm-up: an indirectly heated cathode keeps warming for tens of seconds after
// the heater reaches full voltage, and a reading taken meanwhile is low. The first point of the
// run is read every few seconds until the readings stop moving.
#include <QString>
#include <vector>

namespace measure {

inline constexpr double kWarmUpIntervalS = 2.0; // between two readings
inline constexpr double kWarmUpToleranceFraction = 0.005; // of Ia
inline constexpr int kWarmUpAgreeing = 3;      // readings in a row
inline constexpr double kWarmUpCapS = 120.0;    // the automatic wait gives up here

enum class WarmUpState {
  Settling,   // go on reading
  Settled,    // the last readings agree
  NotSettled, // the automatic wait reached its cap with the readings still moving
  TimeUp,     // a fixed wait is over
};

// The last kWarmUpAgreeing readings of Ia (mA) lie within the tolerance of the latest one.
bool ReadingsAgree(const std::vector<double> &ia);

// Where a warm-up stands after the readings so far, `elapsed` seconds after its first one.
// `fixedSeconds` < 0: wait until the readings agree (at most kWarmUpCapS); otherwise wait
// that long whatever they do.
WarmUpState WarmUpVerdict(const std::vector<double> &ia, double elapsed, double fixedSeconds);

// The progress text: "Warming up ... Ia 0.97 mA, settling".
QString WarmUpText(double ia, bool settled);

} // namespace measure
