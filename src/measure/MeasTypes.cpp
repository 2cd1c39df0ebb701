// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/MeasTypes.h"

// Supplies the fixed labels, defaults and limits of each measurement type, indexed by intMeasType.
// SelectMeas uses the combo box index to pick an entry, so the order must match that box, the
// switch in ComposeMatrix and kRoles. The table is built once, on the first call, and callers
// share it by reference.
const std::array<MeasTypeDef, 10> &MeasTypes() {
  // Values are positional: the first entry sweeps column 4 from -10 to 0 in 10 intervals, at most
  // 100, with limits -50 and 0. kHmax sits where the heater's upper limit belongs: the sweep in
  // types 8 and 9, constant 1 in types 1 and 4, constant 2 in the others. Types 1 and 4 fill
  // constant 2 with a null label and zeros, in step with HasConst2.
  static const std::array<MeasTypeDef, 10> t = {{
      {"I (Vg , Va) with Vs, Vh constant", "Vg", "   Vg", "Va", "Vs", "Vh", 4,
       -10, -50, 0, 0, 10, 100, 200, 2, 300, 200, 2, 300, 6.3, 0, kHmax, 0,
       "Control Grid (V)", -10, 0, -60, 0, 10, 10},
      {"I (Vg , Va=Vs) with Vh constant", "Vg", "   Vg", "Va=Vs", "Vh", nullptr, 4,
       -10, -50, 0, 0, 10, 100, 200, 2, 300, 6.3, 0, kHmax, 0, 0, 0, 0,
       "Control Grid (V)", -10, 0, -60, 0, 10, 10},
      {"I (Va , Vg) with Vs, Vh constant", "Va", "  Va", "Vg", "Vs", "Vh", 6,
       2, 2, 200, 300, 30, 100, -1, -50, 0, 200, 2, 300, 6.3, 0, kHmax, 0,
       "Anode Voltage (V)", 0, 200, 0, 400, 4, 200},
      {"I (Va , Vs) with Vg, Vh constant", "Va", "  Va", "Vs", "Vg", "Vh", 6,
       2, 2, 200, 300, 30, 100, 200, 2, 300, -10, -50, 0, 6.3, 0, kHmax, 0,
       "Anode Voltage (V)", 0, 200, 0, 400, 4, 200},
      {"I (Va=Vs , Vg) with Vh constant", "Va = Vs", "  Va = Vs", "Vg", "Vh", nullptr, 6,
       2, 2, 200, 300, 10, 100, -1, -50, 0, 6.3, 0, kHmax, 0, 0, 0, 0,
       "Anode and Screen (V)", 0, 200, 0, 400, 4, 10},
      {"I (Vs , Vg) with Va, Vh constant", "Vs", "  Vs", "Vg", "Va", "Vh", 5,
       2, 2, 200, 300, 10, 100, -1, -50, 0, 200, 2, 300, 6.3, 0, kHmax, 0,
       "Screen (V)", 0, 200, 0, 400, 4, 10},
      {"I (Vs , Va) with Vg, Vh constant (+Vg mode)", "+Vg", " +Vg", "Va", "Vg", "Vh", 5,
       2, 2, 50, 300, 10, 100, 200, 2, 300, 0, -50, 0, 6.3, 0, kHmax, 0,
       "Positive Grid (V)", 0, 200, 0, 400, 4, 10},
      {"I (Va , Vs) with Vg, Vh constant (+Vg mode)", "Va", "  Va", "+Vg", "Vg", "Vh", 6,
       2, 2, 200, 300, 30, 100, 10, 2, 300, 0, -50, 0, 6.3, 0, kHmax, 0,
       "Anode Voltage (V)", 0, 200, 0, 400, 4, 200},
      {"I (Vh , Vg) with Va, Vs constant", "Vh", "  Vh", "Vg", "Va", "Vs", 3,
       0, 0, 6.3, kHmax, 10, 100, -1, -50, 0, 200, 2, 300, 200, 2, 300, 1,
       "Heater (V)", 0, 7, 0, 20, 7, 10},
      {"I (Vh , Va) with Vg, Vs constant", "Vh", "  Vh", "Va", "Vg", "Vs", 3,
       0, 0, 6.3, kHmax, 10, 100, 200, 2, 300, 0, -50, 0, 200, 2, 300, 1,
       "Heater (V)", 0, 7, 0, 20, 7, 10},
  }};
  return t;
}
