// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Ping.h"

SupplyVerdict CheckSupply(double measured) {
  if (measured < kVsupMin)
    return {kDefaultVsup, QStringLiteral("Supply voltage too low, Vsup set to default 19.0 V")};
  if (measured > kVsupMax)
    return {kDefaultVsup, QStringLiteral("Supply voltage too high, Vsup set to default 19.0 V")};
  return {measured, {}};
}
