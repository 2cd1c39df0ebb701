// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument's answer to a measure or ping command, as it arrives: any bytes, any length,
// any gain index, with any averaging position and any calibration the calibration file allows.
#include "FuzzCheck.h"
#include "link/ResultDecoding.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  DecodeInputs d;
  d.averagePosition = in.ConsumeIntegral<int8_t>();
  // The calibration file gives positive factors of whole thousandths (ParseCalFile).
  auto factor = [&] { return static_cast<double>(in.ConsumeIntegralInRange<long long>(1, LLONG_MAX)) / 1000.0; };
  if (in.ConsumeBool()) {
    d.cal1 = factor();
    d.cal2 = factor();
    d.cal3 = factor();
    d.cal4 = factor();
    d.cal5 = factor();
    d.cal7 = factor();
    d.vsup = in.ConsumeFloatingPointInRange<double>(-1000, 1000);
  }
  const std::string answer = in.ConsumeRemainingBytesAsString();
  if (answer.size() > 100) return -1;
  const QString s = QString::fromLatin1(answer.data(), static_cast<qsizetype>(answer.size()));

  const DecodedResult r = DecodeResult(s, d);
  FUZZ_CHECK(r.iaGainIndex >= 0 && r.iaGainIndex < static_cast<int>(kGainFactor.size()));
  FUZZ_CHECK(r.isGainIndex >= 0 && r.isGainIndex < static_cast<int>(kGainFactor.size()));
  FUZZ_CHECK(r.iaGain >= 1 && r.isGain >= 1);
  FUZZ_CHECK(r.averaging >= 1 && r.averaging <= 32);
  for (double v : r.value) FUZZ_CHECK(fuzz::Finite(v));
  FUZZ_CHECK(fuzz::Finite(r.ia) && fuzz::Finite(r.is));
  FUZZ_CHECK(fuzz::Finite(r.va) && fuzz::Finite(r.vs));
  // The fields are 16-bit numbers: no answer can claim more current than the hardware can.
  constexpr double kMaxCount = 32768.0 * 5.0 / 1024.0 * 1000.0 / 17.8;
  FUZZ_CHECK(std::fabs(r.ia) <= kMaxCount * d.cal3 && std::fabs(r.is) <= kMaxCount * d.cal4);
  FUZZ_CHECK(r.status.size() <= 2 && r.iaGainText.size() <= 2 && r.isGainText.size() <= 2);
  for (const QString &h : r.hex) FUZZ_CHECK(h.size() <= 4);
  return 0;
}
