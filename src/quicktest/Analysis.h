// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small-signal figures of a quick test, as the windows show them: texts already cut to
// their decimals, units, and the bar value. No widget is touched here.
#include "measure/MeasMatrix.h"

#include <QString>
#include <optional>

namespace quicktest {

// A value with its unit; no unit means the unit field keeps whatever it showed before.
struct Figure {
  QString value;
  std::optional<QString> unit;
  // The untruncated figure (ohm or mA/V) when it is a real one: in range and defined.
  std::optional<double> exact;
};

// dV in volts over dI in mA, in ohm or kohm; "> 1M" beyond one megohm.
Figure ResistanceFigure(double dV, double dI);
// dI in mA over dV in volts, in mA/V or uA/V; "> 200" beyond 200 mA/V.
Figure ConductanceFigure(double dI, double dV);
// mu from Ra (ohm) and gm (mA/V) when both are real figures, else "N.A.".
QString MuText(const Figure &ra, const Figure &gm);

// A current as a percentage of its nominal current: the text (">>>" above 150 %) and the bar
// value on a 0..100 scale where 150 % fills it.
struct Percent {
  QString text;
  float bar = 0;
};
Percent PercentOfNominal(double current, double nominal);

// Text shown for a figure whose two differences are both zero: there is nothing to divide.
inline const QString kNotAvailable = QStringLiteral("N.A.");

struct TriodeSection {
  QString current, voltage; // at the working point
  Percent percent;
  Figure ra, gm;
  QString mu;
};
// Section 1 from columns 1 (Ia) and 6 (Va), section 2 from columns 2 (Is) and 5 (Vs); the
// grid from column 4; rows 0..4 in the order the triode points are composed.
std::array<TriodeSection, 2> AnalyzeTriode(const MeasMatrix &m, double nominal1, double nominal2);

struct PentodeResult {
  QString ia, is, va, vs; // at the working point
  Percent percent;        // of the anode current
  Figure ra, iaVs, gm, isVa, vsIs, isVg;
  QString mu;
};
PentodeResult AnalyzePentode(const MeasMatrix &m, double nominal);

} // namespace quicktest
