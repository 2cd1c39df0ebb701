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
#include <memory>
#include <optional>
#include <vector>

namespace match {

// The quick-test figures of one section at the working point.
struct Section {
  double ia = 0.0; // mA
  double gm = 0.0; // mA/V
  double is = 0.0; // mA, a pentode's screen current; compared for pentodes only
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
  double is = 0.0;                     // mA, a pentode family's screen current
};
using Family = std::vector<FamilyPoint>;

// The RMS difference in grid voltage of the two families at equal anode voltage and anode
// current, over the region both cover; none when they share no region (or a family has
// fewer than two curves there).
std::optional<double> CurveDistance(const Family &a, const Family &b);

// The part of the anode family an amplifier works in. A box: every anode and grid voltage
// between the limits. A load line: the grid swinging from twice the bias to 0 V, the anode
// where the tubes' current meets the line of `rlKohm` from `bplus`.
struct Region {
  enum class Kind { Box, LoadLine } kind = Kind::Box;
  double vaFrom = 0, vaTo = 0, vgFrom = 0, vgTo = 0; // box, V
  double bplus = 0, rlKohm = 0, bias = 0;            // load line: V, kohm, V
};
// The box or load line as given on the command line: "va=150..250,vg=-3..-1" or
// "bplus=300,rl=100,bias=-1.5"; none and *error when it cannot be read.
std::optional<Region> ParseRegion(Region::Kind kind, const QString &text, QString *error);

// Ia, gm and Is of each tube of a lot over a region, read off its anode family, ready to be
// compared pair by pair (RegionMismatch). Built once per lot.
class RegionTable;

enum class Stock { InStock, Reserved, Sold };
QString StockName(Stock s); // "in", "reserved", "sold"
std::optional<Stock> StockFromName(const QString &name);

struct Tube {
  QString label;
  std::vector<Section> sections; // 1, or 2 for a double triode
  Conditions conditions;
  bool unbalanced = false; // the two sections of a double triode disagree
  bool pentode = false;    // screen currents are compared too
  Stock stock = Stock::InStock;
  bool replace = false; // its latest verdict is "replace"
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
  double tolIsPercent = 10.0;
  std::optional<double> tolCurveVolts; // none: curves are not compared
  // Compare over this region of the kept anode families instead of at the test point.
  std::optional<Region> region;
  bool leaveOutUnbalanced = false;
  bool leaveOutReplace = false; // leave out tubes whose latest verdict is "replace"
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
  NotInStock,      // reserved or sold
  NoFamily,        // no kept family covers the region
  OtherSetup,      // its family was measured with another set-up than most of the lot's
  Replace,         // its latest verdict is "replace" and the options leave such tubes out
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
  // A region was asked for and no tube's family covers any of it.
  bool regionOutside = false;
};

// The mismatch of two comparable tubes (same section count), or none when they do not match.
// With a region in the options, the figures compared are those over the region (the table
// then holds both tubes, at their indices `ia` and `ib`).
std::optional<double> PairMismatch(const Tube &a, const Tube &b, const Options &options);
std::optional<double> PairMismatch(const Tube &a, const Tube &b, const Options &options,
                                   const RegionTable *table, int ia, int ib);

// The largest relative differences over a region between two tubes of a table: Ia, gm and
// (pentodes) Is, as fractions. None when the two families share no point of the region.
struct RegionDifference {
  double ia = 0.0, gm = 0.0, is = 0.0;
  int points = 0; // grid points compared
};

// Tubes left out before matching, with their reason, in the lot's order; the rest are the
// comparable ones (indices into the lot).
struct Selection {
  std::vector<int> comparable;
  std::vector<Excluded> excluded;
  Conditions conditions;
  // With a region: each lot tube's figures over it (null without a region).
  std::shared_ptr<const RegionTable> region;
  bool regionOutside = false;
};
Selection SelectComparable(const std::vector<Tube> &lot, const Options &options);

class RegionTable {
public:
  // Reads every tube's family over the region; tubes without one, or whose family misses
  // the region, cover nothing.
  RegionTable(const std::vector<Tube> &lot, const Region &region);
  bool covers(int tube) const;
  std::optional<RegionDifference> difference(int a, int b) const;

  // One tube's Ia, gm and Is at a point of the grid; NaN where its family does not reach.
  struct Value {
    double ia, gm, is;
  };
  using Column = std::vector<Value>; // one grid voltage, along the anode voltages

private:
  Region region_;
  std::vector<double> vg_, va_; // the grid's voltages
  std::vector<std::vector<Column>> tubes_; // per tube, per grid voltage; empty: no family
  std::vector<char> covers_, pentodes_;
};

// Mates from stock for one to three tubes of a set: every other comparable tube that matches
// each of them, best first by its largest mismatch against any of them (then by label), at
// most `count`.
struct Mate {
  int tube = 0; // index into the lot
  double mismatch = 0.0;
};
struct MateResult {
  std::vector<int> forTubes; // indices into the lot of the tubes given
  std::vector<Mate> mates;
  std::vector<Excluded> excluded;
  bool regionOutside = false;
  QString error; // a tube given that is not in the lot, or cannot be compared
};
MateResult FindMates(const std::vector<Tube> &lot, const QStringList &forLabels, const Options &options, int count);

Result Match(const std::vector<Tube> &lot, const Options &options);

// {"groups": [{"name": "P1", "labels": [...], "spread": 0.012, "figures": [...]}],
//  "left": [...], "excluded": [...], "optimal": true, "gap": 0}; not proved,
//  "gap": {"groups": 1, "spread": 0.004}; with the lot, each group's figures.
QJsonObject ToJson(const Result &result, const std::vector<Tube> *lot = nullptr);
// A tube's figures at the test point: {"ia": [..], "gm": [..], "is": [..] or null}, a value per
// section, mA and mA/V.
QJsonObject FiguresJson(const Tube &t);
// {"for": [labels], "mates": [{"label", "mismatch", "figures"}]}, best first.
QJsonObject MatesJson(const MateResult &result, const std::vector<Tube> &lot);

// "3 tubes left out: 2 tested at other conditions, 1 with a zero figure"; empty when none.
QString ExclusionSummary(const Result &result);

} // namespace match
