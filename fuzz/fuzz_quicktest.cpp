// SPDX-License-Identifier: GPL-3.0-or-later
// The quick-test fields: settings as a setup file left them (any whole thousandths), then a
// series of texts typed into the centre, percentage, step and nominal-current fields.
// After every commit the settings lie within the window's bounds.
#include "FuzzCheck.h"
#include "base/Numbers.h"
#include "quicktest/Fields.h"
#include "quicktest/Points.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace quicktest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto fromFile = [&] { return static_cast<double>(in.ConsumeIntegral<long long>()) / 1000.0; };
  const bool grid = in.ConsumeBool();
  const ColumnLimits bounds = grid ? kGridBounds : kAnodeBounds;
  Quantity q;
  q.centre = fromFile();
  q.percent = fromFile();
  q.step = StepVolts(q.centre, q.percent, grid);
  double nominal = fromFile();

  for (int edit = 0; edit < 8 && in.remaining_bytes() > 0; ++edit) {
    const int part = in.ConsumeIntegralInRange(0, 3);
    const auto typed = ReadNumber(QString::fromLatin1(in.ConsumeRandomLengthString(40)));
    if (!typed) continue; // the field is refused and shows the previous value
    if (part == 0) {
      CheckNominal(nominal, *typed);
      FUZZ_CHECK(nominal >= kNominalBounds.lo && nominal <= kNominalBounds.hi);
      continue;
    }
    CheckQuantity(q, static_cast<Part>(part), *typed, bounds, grid);
    FUZZ_CHECK(fuzz::Finite(q.centre) && fuzz::Finite(q.percent) && fuzz::Finite(q.step));
    FUZZ_CHECK(bounds.contains(q.centre));
    FUZZ_CHECK(q.percent >= kPercentBounds.lo && q.percent <= kPercentBounds.hi);
    FUZZ_CHECK(q.step >= 0);
    // The points the test sends are centre and centre +/- step.
    FUZZ_CHECK(bounds.contains(q.centre + q.step) && bounds.contains(q.centre - q.step));
    // The points are composed from centre and percentage: those must keep the bounds too.
    const double sent = StepVolts(q.centre, q.percent, grid);
    FUZZ_CHECK(bounds.contains(q.centre + sent) && bounds.contains(q.centre - sent));
  }
  return 0;
}
