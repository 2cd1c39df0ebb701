// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/WarmUp.h"

#include "cli/Terminal.h"
#include "measure/WarmUp.h"
#include "session/Session.h"

namespace cli {

std::optional<double> ParseWarmup(const QString &text) {
  if (text == QStringLiteral("auto")) return -1.0;
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (!ok || !(v >= 0) || v > 3600) return std::nullopt;
  return v;
}

std::optional<int> WarmUpTube(Session &s, Terminal &t, double warmup, int run) {
  if (warmup == 0) return std::nullopt;
  s.intMeasStat = kMeasuring;
  const Session::WarmUpEnd w = s.WarmUp(run, warmup, [&t](const Session::WarmUpEnd &r) {
    t.warmUpReading(r.readings.back(), r.state == measure::WarmUpState::Settled);
  });
  t.endProgress();
  if (s.intMeasStat == kMeasuring) s.intMeasStat = kReady;
  if (StopRequested()) return kInterrupted;
  switch (w.end) {
  case PointRunEnd::Ended: break;
  case PointRunEnd::OutOfLimits:
    PrintErr(QStringLiteral("The first point is outside the limits of the measurement type; nothing was measured\n"));
    return kRefused;
  default: return kFault;
  }
  if (s.intMeasStat != kReady) return kFault; // an abort from elsewhere: nothing measured
  if (w.state == measure::WarmUpState::NotSettled)
    PrintErr(QStringLiteral("Warming up: not settled after %1 s\n").arg(measure::kWarmUpCapS));
  return std::nullopt;
}

} // namespace cli
