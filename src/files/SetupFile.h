// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The setup file: everything that defines a measurement and its plot, one value per line with
// a comment that names it. Non-integer values are kept as integers times 1000.
#include "measure/SetupState.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

namespace files {

// Longest title a setup file may hold (and the title field accepts): a longer line can only
// be a damaged or foreign file.
inline constexpr int kTitleMaxLength = 1024;
// A setup file has about 160 short lines; anything far larger is not one.
inline constexpr qint64 kSetupFileMaxBytes = 256 * 1024;

// The list sizes the reader checks positions against.
inline constexpr int kRangeEntries = 9, kAverageEntries = 7, kComplianceEntries = 9,
                     kYVarEntries = 8, kMarkerEntries = 5, kLineEntries = 5, kXScaleEntries = 2,
                     kY1ScaleEntries = 3, kY2ScaleEntries = 4, kPinEntries = 15;

struct SetupData {
  double dblVheat = 19.5;
  int16_t chkExtVheat = 0;
  int16_t intMeasType = 0;
  double dblVar1Start = 0, dblVar1Stop = 0;
  int16_t intVar1Nintv = 0;
  int16_t chkMeasLog = 0;
  double dblConst1 = 0, dblConst2 = 0, dblDelay = 0;
  int16_t intVar2Count = 0;
  std::array<double, kVar2Capacity> dblVar2List{};
  // list positions
  int16_t cboIaRange = 0, cboIsRange = 0, cboAverage = 0, cboCompliance = 0;
  int16_t cboY1Var = 0, cboY2Var = 0, cboY1Marker = 0, cboY2Marker = 0, cboY1Line = 0,
          cboY2Line = 0, cboXScale = 0, cboY1Scale = 0, cboY2Scale = 0;
  double dblPlotXmin = 0, dblPlotY1min = 0, dblPlotY2min = 0;
  double dblPlotXmax = 0, dblPlotY1max = 0, dblPlotY2max = 0;
  int16_t intPlotXticks = 0, intPlotY1ticks = 0, intPlotY2ticks = 0;
  int16_t degree = 3;       // txtDegree as an integer
  double pmax = 0, rload = 0; // txtPmax, txtRload as numbers
  int16_t chkKeepPlot = 0, chkColor = 0, chkGrid = 0;
  // The title position lines: an option is selected when its line holds 1.
  bool optTitleOff = false, optTitleTop = false, optTitleGraph = false;
  QString title;
  std::array<int16_t, 21> pins{};
  // False when the file ends at the marker line: the quick-test settings keep their values.
  bool hasQuickTest = true;
  int16_t intQTtype = 1;
  // dblQTTVa1, dblQTTVa1Proc, dblQTTVa2, dblQTTVa2Proc, dblQTTVg, dblQTTVgProc, dblQTTIa1Nom,
  // dblQTTIa2Nom, dblQTPVa, dblQTPVaProc, dblQTPVs, dblQTPVsProc, dblQTPVg, dblQTPVgProc,
  // dblQTPIaNom, in file order
  std::array<double, 15> quickTest{};
};

// The file's lines (140 + intVar2Count of them), without line ends.
QStringList SetupFileLines(const SetupData &d);

struct SetupParse {
  std::optional<SetupData> data; // set when the whole file is sound
  int line = 0;                  // 1-based line of the first fault
  QString fault;                 // what is wrong there
};

// Reads the file's lines. Nothing is taken unless every line that is read holds what it
// should: a number where a number belongs, list positions inside their lists, a type of
// 0..9, at most 21 stepping values, 16-bit values that fit, and no end before the marker
// line (or, when the quick-test section follows, before its last line).
SetupParse ParseSetupFile(const QStringList &lines);

} // namespace files
