#include "measure/MeasMatrix.h"

#include "app/Numbers.h"
#include "measure/SetupState.h"

#include <cmath>

MeasMatrix NewMatrix() { return MeasMatrix(kMatrixRows, MatrixRow{}); }

int CurveNumber(const MeasMatrix &m, int row) {
  return static_cast<int>(ToInt16Clamped(m[static_cast<size_t>(row)][0]));
}

void ComposeMatrix(MeasMatrix &m, const SetupState &s, bool logSweep) {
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
      const double S = logSweep ? s.dblVar1Start + std::exp(j * std::log(d + 1) / N) - 1
                                : s.dblVar1Start + j * (d / N);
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
