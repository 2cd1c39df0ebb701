#include "link/Ping.h"

#include "gui/Form1.h"
#include "link/CommandStrings.h"
#include "base/Ui.h"

SupplyVerdict CheckSupply(double measured) {
  if (measured < kVsupMin)
    return {kDefaultVsup, QStringLiteral("Supply voltage too low, Vsup set to default 19.0 V")};
  if (measured > kVsupMax)
    return {kDefaultVsup, QStringLiteral("Supply voltage too high, Vsup set to default 19.0 V")};
  return {measured, {}};
}

void Form1::DoPing() {
  bool fault = false;
  SndSettings(fault);
  if (!fault) SndString(kPingCommand, fault);
  if (!fault) {
    QString result;
    RecString(result, fault);
    // The answer is decoded through row 999, the last of the current block. A full
    // measurement keeps its last point there, so the row is put back once the supply is read.
    if (!fault) {
      const MatrixRow kept = dblMeasMatrix[999];
      DeComposeString(999, result);
      dblMeasMatrix[999] = kept;
    }
  }
  if (!fault) {
    const SupplyVerdict v = CheckSupply(dblVsupMeas);
    if (!v.warning.isEmpty()) ui::warning(v.warning);
    dblVsup = v.vsup;
  } else {
    ui::warning(kFixConnectionMessage);
    GotoGroundState();
  }
}
