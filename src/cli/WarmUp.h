// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// velmor-cli's wait for the cathode after the heater ramp (--warmup auto|SECONDS|0).
#include <QString>
#include <optional>

class Session;

namespace cli {

class Terminal;

// The option's value: -1 for auto, else the seconds to wait (0: no wait at all, the run
// starts straight after the ramp as it always did). nullopt for a text that is neither.
std::optional<double> ParseWarmup(const QString &text);

// With the heater at full voltage: reads the first point of `run` (0 the set-up's curves,
// 1 the triode test, 2 the pentode test) until the cathode has settled or the wait is over.
// nullopt to go on measuring; else the status to finish with.
std::optional<int> WarmUpTube(Session &s, Terminal &t, double warmup, int run);

} // namespace cli
