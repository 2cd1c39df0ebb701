// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ten measurement types: what is swept, what is stepped, what is held, and their
// defaults, limits and plot defaults.
#include <QString>
#include <array>

// Marks a heater limit in the table; replaced by dblHeaterMax when a type is applied.
inline constexpr double kHmax = -1e300;

struct MeasTypeDef {
  const char *listText;
  const char *var1Label, *nameVar1, *var2Label, *const1Label, *const2Label; // const2Label null: hidden
  int sweepCol;
  double startDef, var1Min, stopDef, var1Max;
  int nintvDef, nintvMax;
  double var2Def, var2Min, var2Max;
  double const1Def, const1Min, const1Max;
  double const2Def, const2Min, const2Max; // unused when const 2 is hidden
  double delayDef;
  const char *xAxisTitle;
  double plotXmin, plotXmax, plotXminLimit, plotXmaxLimit;
  int plotXticks;
  double plotYmax;
};

const std::array<MeasTypeDef, 10> &MeasTypes();
inline bool HasConst2(int type) { return type != 1 && type != 4; }
