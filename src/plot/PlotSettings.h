// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plot's range settings, their reset values and limits, and their validation.
#include <QString>
#include <cstdint>
#include <optional>

struct PlotState {
  double dblPlotXmin = 0, dblPlotXmax = 200;
  int16_t intPlotXticks = 4;
  double dblPlotXminDef = 0, dblPlotXmaxDef = 200;
  double dblPlotXminLimit = 0, dblPlotXmaxLimit = 0;
  double dblPlotY1min = 0, dblPlotY1max = 200;
  int16_t intPlotY1ticks = 4;
  double dblPlotY1minDef = 0, dblPlotY1maxDef = 200;
  double dblPlotY2min = 0, dblPlotY2max = 200;
  int16_t intPlotY2ticks = 4;
  double dblPlotY2minDef = 0, dblPlotY2maxDef = 200;
  // The last polynomial degree that passed the check: the fit falls back on it while the
  // degree field holds text that is not a number.
  int16_t intDegree = 3;
};

inline constexpr double kPlotYmaxLimit = 1000;

// Sets the plot defaults of measurement type `type` (0..9).
void ApplyTypePlotDefaults(PlotState &p, int type);

// The checks on the range settings and the degree text. The first failing check corrects its
// settings and returns its message; `degreeText` becomes "10" when the degree is too high,
// "0" when it is negative, and the last good degree when it is not a number.
std::optional<QString> CheckGraphFields(PlotState &p, QString &degreeText);

// The degree a fit uses for the text of the degree field: the number brought into 0..25, or
// the last good degree when the text is not a number (typed but not yet committed).
int FitDegree(const PlotState &p, const QString &degreeText);

// One entry of the Y variable lists.
struct YVariable {
  const char *listText;
  const char *axisTitle;
  const char *unit;
  int firstRow; // block start in the matrix
  int column;
};
inline constexpr YVariable kYVariables[8] = {
    {"  none", "none", "", 0, 0},
    {"  Ia", "Ia (mA)", "mA", 0, 1},
    {"  Is", "Is (ma)", "mA", 0, 2},
    {"  Ia fit", "Ia fit (mA)", "mA", 2000, 1},
    {"  dIa/dV", "dIa/dV (mA/V)", "mA/V", 2000, 2},
    {"  dV/dIa", "dV/dIa (kohm)", "kohm", 2000, 3},
    {"  stored Ia", "store Ia (mA)", "mA", 1000, 1},
    {"  stored Is", "store Is (mA)", "mA", 1000, 2},
};
