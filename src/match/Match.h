// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Matching a lot of tubes of one type into pairs or quads from their quick-test figures.
//
// Two tubes match when, for every figure (Ia and gm of each section), |a - b| over their mean
// is at most that figure's tolerance; their mismatch is the largest of these relative
// differences, and the spread of a group the largest mismatch between two of its members.
// When both tubes carry an anode family measured with the same set-up and a curve tolerance
// is asked for, their curve distance must also be within it.
#include "match/Solve.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

namespace match {

// The quick-test figures of one section at the working point.
struct Section {
  double ia = 0.0; // mA
  double gm = 0.0; // mA/V
};

// The test point: anode, screen and grid voltage.
struct Conditions {
  double va = 0.0, vs = 0.0, vg = 0.0;
};
// Every voltage equal within 0.5 % of the larger of the two.
bool SameConditions(const Conditions &a, const Conditions &b);

// One measured point of an anode family; a family is several curves of constant vg, the
// points in any order.
struct FamilyPoint {
  double va = 0.0, vg = 0.0, ia = 0.0; // V, V, mA
};
using Family = std::vector<FamilyPoint>;

// The RMS difference in grid voltage of the two families at equal anode voltage and anode
// current, over the region both cover; none when they share no region (or a family has
// fewer than two curves there).
std::optional<double> CurveDistance(const Family &a, const Family &b);

struct Tube {
  QString label;
  std::vector<Section> sections; // 1, or 2 for a double triode
  Conditions conditions;
  bool unbalanced = false; // the two sections of a double triode disagree
  // An anode family kept for this tube, and a key naming the set-up it was measured with:
  // families are compared only under the same key.
  std::optional<Family> family;
  QString familySetup;
};

enum class Arrangement { Pairs, Quads };

struct Options {
  Arrangement arrangement = Arrangement::Pairs;
  double tolIaPercent = 5.0;
  double tolGmPercent = 5.0;
  std::optional<double> tolCurveVolts; // none: curves are not compared
  bool leaveOutUnbalanced = false;
  // The conditions to compare at; none: those shared by the most tubes of the lot.
  std::optional<Conditions> conditions;
  // Quads: how long the search may try to prove its grouping the best.
  std::chrono::milliseconds timeLimit{2000};
};

// Why a tube of the lot takes no part in the matching.
enum class Reason {
  OtherConditions, // tested at another working point
  OtherSections,   // not as many sections as the rest of the lot
  ZeroFigure,      // a figure zero, negative or missing: nothing to compare with
  Unbalanced,      // its sections disagree and the options leave such tubes out
};
QString ReasonText(Reason reason);

struct Excluded {
  QString label;
  Reason reason;
};

struct Group {
  QString name;          // P1, P2, ... or Q1, Q2, ...
  QStringList labels;    // in the lot's order
  std::vector<int> tubes; // indices into the lot, ascending
  double spread = 0.0;   // a fraction: 0.05 is 5 %
};

struct Result {
  std::vector<Group> groups; // closest first
  QStringList left;          // compared but in no group, in the lot's order
  std::vector<Excluded> excluded;
  bool optimal = true;       // proved the best grouping
  int gapGroups = 0;         // not proved: at most this many groups more,
  double gapSpread = 0.0;    // and, for as many groups, a sum of spreads at most this much smaller
  Conditions conditions;     // the conditions compared at
  double totalSpread = 0.0;
};

// The mismatch of two comparable tubes (same section count), or none when they do not match.
std::optional<double> PairMismatch(const Tube &a, const Tube &b, const Options &options);

// Tubes left out before matching, with their reason, in the lot's order; the rest are the
// comparable ones (indices into the lot).
struct Selection {
  std::vector<int> comparable;
  std::vector<Excluded> excluded;
  Conditions conditions;
};
Selection SelectComparable(const std::vector<Tube> &lot, const Options &options);

Result Match(const std::vector<Tube> &lot, const Options &options);

// {"groups": [{"name": "P1", "labels": [...], "spread": 0.012}], "left": [...],
//  "excluded": [...], "optimal": true, "gap": 0}; not proved, "gap": {"groups": 1, "spread": 0.004}
QJsonObject ToJson(const Result &result);

// "3 tubes left out: 2 tested at other conditions, 1 with a zero figure"; empty when none.
QString ExclusionSummary(const Result &result);

} // namespace match
