#pragma once
// The table of set-points and results: current block (rows 0..999), stored copy
// (1000..1999), fitted curves (2000..2999) and a spare row 3000 for the fit's end marker.
#include <array>
#include <cstdint>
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
