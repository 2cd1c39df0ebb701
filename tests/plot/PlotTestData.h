// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Curves written straight into the current block, as a measurement would leave them.
#include "gui/Form1.h"

#include <QComboBox>

// Anode sweeps (X in column 6) from 0 to vMax in `points` points: curve k has Ia = k Va / 20
// and Is = k Va / 100.
inline void WriteAnodeCurves(Form1 &f, int curves, int points, double vMax = 200) {
  int r = 0;
  for (int k = 1; k <= curves; ++k)
    for (int i = 0; i < points; ++i) {
      const double va = vMax * i / (points - 1);
      f.session().dblMeasMatrix[static_cast<size_t>(r++)] = {double(k), k * va / 20, k * va / 100, 6.3, -double(k), 200, va};
    }
  if (r < kBlockRows) f.session().dblMeasMatrix[static_cast<size_t>(r)][0] = 0;
}
