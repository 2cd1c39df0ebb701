// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table of set-points and results: current block (rows 0..999), stored copy
// (1000..1999), fitted curves (2000..2999) and a spare row 3000 for the fit's end marker.
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct SetupState;

inline constexpr int kMatrixRows = 3001;
inline constexpr int kBlockRows = 1000;
inline constexpr int kCurrentBlock = 0, kStoredBlock = 1000, kFitBlock = 2000;

using MatrixRow = std::array<double, 7>;
using MeasMatrix = std::vector<MatrixRow>; // always kMatrixRows rows

MeasMatrix NewMatrix(); // every cell 0

// Fills the current block with the set-points of the set-up (negative curve numbers,
// a 0 row after the last point unless the block is full).
void ComposeMatrix(MeasMatrix &m, const SetupState &s, bool logSweep);

// Curve number of a row as a whole number (nearest, halves to even).
int CurveNumber(const MeasMatrix &m, int row);

// The allowed range of a set-point column under the type's limits.
struct ColumnLimits {
  double lo, hi;
  bool contains(double v) const { return v >= lo && v <= hi; } // false for NaN
};
// Limits of columns 3 (Vf) to 6 (Va) for the set-up's type, index 0 = column 3;
// nullopt for a type outside 0..9.
std::optional<std::array<ColumnLimits, 4>> SetpointLimits(const SetupState &s);
// Every voltage of the row lies within the limits of the set-up's type.
bool RowWithinLimits(const MatrixRow &row, const SetupState &s);
// Every voltage of the row (columns 3 to 6) lies within the given limits, index 0 = column 3.
bool RowWithinLimits(const MatrixRow &row, const std::array<ColumnLimits, 4> &limits);

// Brings the stepping list into its limits (count 1..capacity, values within
// dblVar2Min..dblVar2Max); one message per kind of correction, empty when nothing changed.
QStringList ClampVar2List(SetupState &s);
