// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/WarmUp.h"

#include <algorithm>
#include <cmath>

namespace measure {

bool ReadingsAgree(const std::vector<double> &ia) {
  if (ia.size() < static_cast<size_t>(kWarmUpAgreeing)) return false;
  const auto first = ia.end() - kWarmUpAgreeing;
  const auto [lo, hi] = std::minmax_element(first, ia.end());
  return *hi - *lo <= kWarmUpToleranceFraction * std::abs(ia.back());
}

WarmUpState WarmUpVerdict(const std::vector<double> &ia, double elapsed, double fixedSeconds) {
  if (fixedSeconds >= 0) return elapsed >= fixedSeconds ? WarmUpState::TimeUp : WarmUpState::Settling;
  if (ReadingsAgree(ia)) return WarmUpState::Settled;
  return elapsed >= kWarmUpCapS ? WarmUpState::NotSettled : WarmUpState::Settling;
}

QString WarmUpText(double ia, bool settled) {
  return QStringLiteral("Warming up ... Ia %1 mA, %2")
      .arg(QString::number(ia, 'f', 2), settled ? QStringLiteral("settled") : QStringLiteral("settling"));
}

} // namespace measure
