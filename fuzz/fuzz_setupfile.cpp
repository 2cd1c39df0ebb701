// SPDX-License-Identifier: GPL-3.0-or-later
// The setup file as it lies on disk: any bytes. A file is either refused as a whole or yields
// values the program can use: list positions inside their lists, a known type, a stepping list
// that fits, and - once the usual checks before a run have done their work - set-points within
// the type's limits.
#include "FuzzCheck.h"
#include "files/SetupFile.h"
#include "files/TextFile.h"
#include "measure/MeasMatrix.h"
#include "measure/MeasTypes.h"
#include "measure/SetupState.h"

namespace {

bool Within(int v, int entries) { return v >= 0 && v < entries; }

void CheckLists(const files::SetupData &d) {
  using namespace files;
  FUZZ_CHECK(d.intMeasType >= 0 && d.intMeasType <= 9);
  FUZZ_CHECK(d.intVar2Count >= 0 && d.intVar2Count <= kVar2Capacity);
  FUZZ_CHECK(Within(d.cboIaRange, kRangeEntries) && Within(d.cboIsRange, kRangeEntries));
  FUZZ_CHECK(Within(d.cboAverage, kAverageEntries) && Within(d.cboCompliance, kComplianceEntries));
  FUZZ_CHECK(Within(d.cboY1Var, kYVarEntries) && Within(d.cboY2Var, kYVarEntries));
  FUZZ_CHECK(Within(d.cboY1Marker, kMarkerEntries) && Within(d.cboY2Marker, kMarkerEntries));
  FUZZ_CHECK(Within(d.cboY1Line, kLineEntries) && Within(d.cboY2Line, kLineEntries));
  FUZZ_CHECK(Within(d.cboXScale, kXScaleEntries));
  FUZZ_CHECK(Within(d.cboY1Scale, kY1ScaleEntries) && Within(d.cboY2Scale, kY2ScaleEntries));
  for (int16_t p : d.pins) FUZZ_CHECK(Within(p, kPinEntries));
  for (int16_t f : {d.chkExtVheat, d.chkMeasLog, d.chkKeepPlot, d.chkColor, d.chkGrid})
    FUZZ_CHECK(f == 0 || f == 1);
  FUZZ_CHECK(d.title.size() <= kTitleMaxLength);
  for (double v : {d.dblVheat, d.dblVar1Start, d.dblVar1Stop, d.dblConst1, d.dblConst2, d.dblDelay,
                   d.dblPlotXmin, d.dblPlotXmax, d.dblPlotY1min, d.dblPlotY1max, d.dblPlotY2min,
                   d.dblPlotY2max, d.pmax, d.rload})
    FUZZ_CHECK(fuzz::Finite(v));
  for (double v : d.dblVar2List) FUZZ_CHECK(fuzz::Finite(v));
  for (double v : d.quickTest) FUZZ_CHECK(fuzz::Finite(v));
}

// What opening the file and starting a run do with the set-up part: the type's limits, the
// file's values, then the checks a run makes before anything is composed.
void CheckRun(const files::SetupData &d) {
  double vheat = d.dblVheat;
  const double heaterMax = d.chkExtVheat ? vheat : 19.5;
  SetupState s;
  s.intMeasType = d.intMeasType;
  ApplyTypeDefaults(s, d.intMeasType, heaterMax);
  s.dblVar1Start = d.dblVar1Start;
  s.dblVar1Stop = d.dblVar1Stop;
  s.intVar1Nintv = d.intVar1Nintv;
  s.dblConst1 = d.dblConst1;
  s.dblConst2 = d.dblConst2;
  s.dblDelay = d.dblDelay;
  s.intVar2Count = d.intVar2Count;
  for (int k = 0; k < d.intVar2Count; ++k)
    s.dblVar2List[static_cast<size_t>(k)] = d.dblVar2List[static_cast<size_t>(k)];

  const bool const2 = HasConst2(d.intMeasType);
  int pass = 0;
  while (CheckMeasFields(s, vheat, const2)) FUZZ_CHECK(++pass < 32);
  ClampVar2List(s);
  FUZZ_CHECK(!CheckMeasFields(s, vheat, const2));
  FUZZ_CHECK(ClampVar2List(s).isEmpty());

  // The heater goes no higher than 19.5 V, or an external supply's voltage the checks accept.
  const double heaterLimit = d.chkExtVheat && d.dblVheat >= 1 && d.dblVheat <= 40 ? d.dblVheat : 19.5;
  static MeasMatrix m = NewMatrix();
  ComposeMatrix(m, s, d.chkMeasLog != 0);
  for (int row = kCurrentBlock; row < kCurrentBlock + kBlockRows; ++row) {
    const MatrixRow &r = m[static_cast<size_t>(row)];
    if (r[0] >= 0) break; // end of the composed points
    FUZZ_CHECK(RowWithinLimits(r, s));
    FUZZ_CHECK(r[3] >= 0 && r[3] <= heaterLimit);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > static_cast<size_t>(files::kSetupFileMaxBytes)) return -1; // refused before reading
  const files::SetupParse p = files::ParseSetupFile(TextFileLines(fuzz::Bytes(data, size)));
  if (!p.data) {
    FUZZ_CHECK(p.line >= 1 && !p.fault.isEmpty());
    return 0;
  }
  const files::SetupData &d = *p.data;
  CheckLists(d);
  CheckRun(d);
  // A file the program writes is one it reads.
  const files::SetupParse back = files::ParseSetupFile(SetupFileLines(d));
  FUZZ_CHECK(back.data.has_value());
  FUZZ_CHECK(back.data->intVar2Count == d.intVar2Count && back.data->pins == d.pins &&
             back.data->intMeasType == d.intMeasType && back.data->hasQuickTest == d.hasQuickTest);
  return 0;
}
