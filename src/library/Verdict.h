// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Judging a quick test against its type's data-sheet point: Ia and gm as percentages of the
// reference, the verdict on gm, and the balance of a double triode's two sections.
#include "library/TubeType.h"
#include "measure/MeasMatrix.h"
#include "quicktest/Modes.h"

#include <QString>
#include <optional>
#include <vector>

namespace library {

// Percentages of the reference gm that part the verdicts, and the balance beyond which a
// double triode is unbalanced (percent).
struct Thresholds {
  double replaceBelow = 50; // below: "replace"; from here to goodFrom: "weak"
  double goodFrom = 70;     // from here up to checkAbove: "good"
  double checkAbove = 130;  // above: "check"
  double unbalancedAbove = 10;
  double weakEmissionAbove = 10; // the life test's fall of gm beyond which: "weak emission"
  bool operator==(const Thresholds &) const = default;
};
// Why the thresholds cannot be used (not ascending, negative), or an empty text.
QString ThresholdsFault(const Thresholds &t);

enum class Verdict { Good, Weak, Replace, Check };
QString VerdictName(Verdict v); // "good", "weak", "replace", "check"
std::optional<Verdict> VerdictFromName(const QString &name);

// value as a percentage of reference; none for a zero or undefined reference or value.
std::optional<double> PercentOf(std::optional<double> value, double reference);
// The verdict for gm at this percentage of the reference; none without a percentage.
std::optional<Verdict> Judge(std::optional<double> gmPercent, const Thresholds &t);
// The worse of two verdicts: replace, weak, check, good in that order.
Verdict Weaker(Verdict a, Verdict b);
// The larger of |Ia1 - Ia2| and |gm1 - gm2|, each against the mean of its pair, as a fraction;
// none when neither pair has a mean above 0.
std::optional<double> BalanceOf(double ia1, double ia2, std::optional<double> gm1,
                                std::optional<double> gm2);

// One section's figures at the working point; mA, mA/V, ohm.
struct QuickSection {
  double iaMa = 0;
  std::optional<double> isMa; // pentodes: the screen current
  std::optional<double> gm, raOhm, mu;
  std::optional<double> iaPct, gmPct; // at the reference point only
  std::optional<double> vg; // the grid voltage the figures belong to
  bool operator==(const QuickSection &) const = default;
};

// The life test: the quick test again at a turned-down heater, and how far Ia and gm fell
// (percent of the figures at full heat; the larger fall of a double triode's two sections).
struct LifeResult {
  double heaterPct = quicktest::kLifeHeaterPct;
  std::optional<double> iaFallPct, gmFallPct;
  std::optional<bool> weak; // gm fell by more than the threshold; none without a gm fall
  bool operator==(const LifeResult &) const = default;
};
// "good", "weak emission"
QString LifeVerdictName(bool weak);
// The falls from the sections at full heat to those at the lower heat, judged by `th`.
LifeResult LifeOf(const std::vector<QuickSection> &full, const std::vector<QuickSection> &reduced,
                  double heaterPct, const Thresholds &th);

// A quick test as it is kept: the set-up in force, the measured points and the figures.
struct QuickResult {
  int kind = 1;         // 1 the triode test, 2 the pentode test
  double va = 0;        // the first anode's (the anode's) centre
  std::optional<double> vs; // the screen's, or a double triode's second anode's
  double vg = 0;
  double vaPct = 0, vsPct = 0, vgPct = 0;
  double nominal1 = 0, nominal2 = 0; // the nominal currents the windows' bars used
  std::vector<MatrixRow> points;
  std::vector<QuickSection> sections; // 1 or 2 (a double triode)
  bool atReference = false;
  std::optional<Verdict> verdict;
  std::optional<double> balance; // double triodes only
  bool unbalanced = false;
  quicktest::Mode mode = quicktest::Mode::FixedGrid;
  std::optional<LifeResult> life;
  bool operator==(const QuickResult &) const = default;
};

// The test was run at the type's reference point: the same kind of test and the same centres
// (at the data-sheet current: the same anode and screen voltages and the type's Ia as target).
bool AtReference(const QuickResult &q, const TubeType &t);
// Fills in the percentages, verdict and balance from the type (clears them when the test was
// not run at its reference point). Sections beyond the type's are dropped.
void Evaluate(QuickResult &q, const TubeType &t, const Thresholds &th);

} // namespace library
