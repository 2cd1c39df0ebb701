// SPDX-License-Identifier: GPL-3.0-or-later
// The texts typed into the measurement fields and the stepping list, one per line:
// type, external heater voltage, Var1 start, stop, intervals, Const1, Const2, delay, stepping
// list, log sweep. What the fields accept must leave every composed point within the limits
// of the type once the checks have run.
#include "FuzzCheck.h"
#include "base/Numbers.h"
#include "measure/MeasMatrix.h"
#include "measure/MeasTypes.h"
#include "measure/SetupState.h"

namespace {

// Whatever a field accepts is a usable number, and the text shown for it reads back as it.
void CheckNumber(const QString &text) {
  const auto v = ReadNumber(text);
  if (!v) return;
  FUZZ_CHECK(fuzz::Finite(*v));
  const QString shown = ShortestText(*v);
  const auto back = ReadNumber(shown);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(ShortestText(*back) == shown);
  for (int i = 0; i <= 3; ++i) FUZZ_CHECK(fuzz::Finite(Decimals(*v, i)));
  if (const auto n = ToInt16(*v)) FUZZ_CHECK(std::fabs(*n - *v) <= 0.5);
  FUZZ_CHECK(std::fabs(ToInt16Clamped(*v) - std::clamp(*v, -32768.0, 32767.0)) <= 0.5);
}

void Read(const QStringList &f, int k, double &value) {
  if (k < f.size())
    if (const auto v = ReadNumber(f[k])) value = *v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return -1;
  const QStringList f = fuzz::Fields(data, size);
  for (const QString &t : f) CheckNumber(t);

  double type = 0, vheat = 19.5;
  Read(f, 0, type);
  Read(f, 1, vheat);
  const int t = static_cast<int>(std::clamp(type, 0.0, 9.0));
  SetupState s;
  s.intMeasType = static_cast<int16_t>(t);
  ApplyTypeDefaults(s, t, 19.5);
  Read(f, 2, s.dblVar1Start);
  Read(f, 3, s.dblVar1Stop);
  double n = s.intVar1Nintv;
  Read(f, 4, n);
  s.intVar1Nintv = ToInt16Clamped(n);
  Read(f, 5, s.dblConst1);
  Read(f, 6, s.dblConst2);
  double delay = s.dblDelay;
  Read(f, 7, delay);
  s.dblDelay = RoundHalfEven(delay);
  if (f.size() > 8) {
    const Var2Parse p = ParseVar2(f[8], s);
    FUZZ_CHECK(p.count >= 0 && p.count <= kVar2Capacity);
    for (int i = 0; i < p.count; ++i) {
      const double v = p.values[static_cast<size_t>(i)];
      FUZZ_CHECK(fuzz::Finite(v) && v >= s.dblVar2Min && v <= s.dblVar2Max);
    }
    s.dblVar2List = p.values;
    s.intVar2Count = p.count;
    // The list shown for what was accepted reads back as the same list.
    const Var2Parse again = ParseVar2(Var2Text(s), s);
    FUZZ_CHECK(again.count == p.count && again.messages.isEmpty());
  }
  const bool logSweep = f.size() > 9 && f[9].trimmed() == QLatin1String("1");

  const bool const2 = HasConst2(t);
  int pass = 0;
  while (CheckMeasFields(s, vheat, const2)) FUZZ_CHECK(++pass < 32);
  ClampVar2List(s);
  FUZZ_CHECK(vheat >= 1 && vheat <= 40);
  static MeasMatrix m = NewMatrix();
  ComposeMatrix(m, s, logSweep);
  FUZZ_CHECK(m[0][0] < 0); // a set-up that passed its checks has points to measure
  for (int row = 0; row < kBlockRows && m[static_cast<size_t>(row)][0] < 0; ++row)
    FUZZ_CHECK(RowWithinLimits(m[static_cast<size_t>(row)], s));
  return 0;
}
