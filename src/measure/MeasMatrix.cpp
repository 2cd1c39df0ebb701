// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/MeasMatrix.h"

#include "base/Numbers.h"
#include "measure/SetupState.h"

#include <algorithm>
#include <cmath>

// Builds the table of set-points for a measurement and judges whether its rows may be sent. Before
// a run ClampVar2List brings the stepping values into range, then ComposeMatrix writes one row per
// sweep point, and SetpointLimits gives RowWithinLimits a range for each voltage column. The
// column layout is held twice, in the switch and in kRoles, and the two must agree.
MeasMatrix NewMatrix() { return MeasMatrix(kMatrixRows, MatrixRow{}); }

// The sign tells the state of a row: -2 is a point of curve 2 still to be measured, 2 the same
// point once RunPoints has its result, 0 the end.
int CurveNumber(const MeasMatrix &m, int row) {
  return static_cast<int>(ToInt16Clamped(m[static_cast<size_t>(row)][0]));
}

void ComposeMatrix(MeasMatrix &m, const SetupState &s, bool logSweep) {
  // Clearing the whole column first removes the marks of a longer earlier run, and leaves the
  // block empty when the type is refused below.
  for (int r = 0; r < kBlockRows; ++r) m[static_cast<size_t>(r)][0] = 0;
  const int type = s.intMeasType;
  if (type < 0 || type > 9) return;
  int row = 0;
  const int count = std::min<int>(s.intVar2Count, kVar2Capacity);
  for (int b = 0; b < count; ++b) {
    const double P = s.dblVar2List[static_cast<size_t>(b)];
    for (int j = 0; j <= s.intVar1Nintv; ++j) {
      const double d = s.dblVar1Stop - s.dblVar1Start;
      const double N = s.intVar1Nintv;
      // Both forms give Start at j = 0 and Stop at j = N. From 0 to 99 in 2 intervals the
      // logarithmic one gives 0, 9, 99 and the linear one 0, 49.5, 99.
      double S = logSweep ? s.dblVar1Start + std::exp(j * std::log(d + 1) / N) - 1
                          : s.dblVar1Start + j * (d / N);
      // Rounding can carry the last points a hair beyond Stop (5.000000000000001 for a
      // sweep to 5), which would lie outside the type's limits when Stop is the limit.
      const double lo = std::min(s.dblVar1Start, s.dblVar1Stop);
      const double hi = std::max(s.dblVar1Start, s.dblVar1Stop);
      if (S > hi) S = hi;
      if (S < lo) S = lo;
      // A full block has no 0 row, so readers must also stop at kBlockRows. 21 values of 101
      // points would need 2121 rows; they end here within curve 10, before the stored copy is
      // touched.
      if (row >= kBlockRows) return;
      MatrixRow &r = m[static_cast<size_t>(row)];
      const double C1 = s.dblConst1, C2 = s.dblConst2;
      r[0] = -(b + 1);
      // columns: 3 Vf, 4 Vg, 5 Vs, 6 Va
      switch (type) {
      case 0: r[3] = C2; r[4] = S; r[5] = C1; r[6] = P; break;
      case 1: r[3] = C1; r[4] = S; r[5] = P; r[6] = P; break;
      case 2: r[3] = C2; r[4] = P; r[5] = C1; r[6] = S; break;
      case 3: r[3] = C2; r[4] = C1; r[5] = P; r[6] = S; break;
      case 4: r[3] = C1; r[4] = P; r[5] = S; r[6] = S; break;
      case 5: r[3] = C2; r[4] = P; r[5] = S; r[6] = C1; break;
      case 6: r[3] = C2; r[4] = C1; r[5] = S; r[6] = P; break;
      case 7: r[3] = C2; r[4] = C1; r[5] = P; r[6] = S; break;
      case 8: r[3] = S; r[4] = P; r[5] = C2; r[6] = C1; break;
      case 9: r[3] = S; r[4] = C1; r[5] = C2; r[6] = P; break;
      }
      ++row;
    }
  }
}

namespace {
// What drives columns 3 (Vf), 4 (Vg), 5 (Vs), 6 (Va) in each type: S swept, P stepped,
// 1 and 2 the constants. The same table as the composition above.
constexpr const char *kRoles[10] = {"2S1P", "1SPP", "2P1S", "21PS", "1PSS",
                                    "2PS1", "21SP", "21PS", "SP21", "S12P"};
} // namespace

std::optional<std::array<ColumnLimits, 4>> SetpointLimits(const SetupState &s) {
  if (s.intMeasType < 0 || s.intMeasType > 9) return std::nullopt;
  std::array<ColumnLimits, 4> out{};
  for (int c = 0; c < 4; ++c) {
    // For type 4, "1PSS", column 3 gets the range of constant 1, column 4 that of the stepped
    // value, and columns 5 and 6 both that of the sweep.
    switch (kRoles[s.intMeasType][c]) {
    case 'S': out[c] = {s.dblVar1Min, s.dblVar1Max}; break;
    case 'P': out[c] = {s.dblVar2Min, s.dblVar2Max}; break;
    case '1': out[c] = {s.dblConst1Min, s.dblConst1Max}; break;
    default: out[c] = {s.dblConst2Min, s.dblConst2Max}; break;
    }
  }
  return out;
}

bool RowWithinLimits(const MatrixRow &row, const SetupState &s) {
  const auto lim = SetpointLimits(s);
  // A type outside 0..9 has no limits, so its rows are refused.
  return lim && RowWithinLimits(row, *lim);
}

bool RowWithinLimits(const MatrixRow &row, const std::array<ColumnLimits, 4> &limits) {
  for (int c = 0; c < 4; ++c)
    if (!limits[static_cast<size_t>(c)].contains(row[static_cast<size_t>(c + 3)])) return false;
  return true;
}

QStringList ClampVar2List(SetupState &s) {
  QStringList out;
  auto note = [&](const QString &m) {
    if (!out.contains(m)) out << m;
  };
  if (s.intVar2Count < 1) {
    s.dblVar2List.fill(0);
    s.dblVar2List[0] = s.dblVar2Def;
    s.intVar2Count = 1;
    note(QStringLiteral("The stepping list is empty; the default value is used"));
  }
  if (s.intVar2Count > kVar2Capacity) {
    s.intVar2Count = kVar2Capacity;
    note(QStringLiteral("At most 21 stepping values can be measured; the rest are ignored"));
  }
  for (int i = 0; i < s.intVar2Count; ++i) {
    double &v = s.dblVar2List[static_cast<size_t>(i)];
    // NaN compares false with both limits, so it needs its own test ahead of them.
    if (std::isnan(v)) {
      v = s.dblVar2Def;
      note(QStringLiteral("Stepping var contains non-numeric values"));
    } else if (v < s.dblVar2Min) {
      v = s.dblVar2Min;
      note(QStringLiteral("Stepping var has to be larger than ") + ShortestText(s.dblVar2Min));
    } else if (v > s.dblVar2Max) {
      v = s.dblVar2Max;
      note(QStringLiteral("Stepping var has to be smaller than ") + ShortestText(s.dblVar2Max));
    }
  }
  return out;
}
