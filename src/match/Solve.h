// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The groupings themselves, on plain numbers: which tubes may share a group and how far apart
// two of them are. Nothing here knows what a tube is; Match.h builds the numbers from a lot.
#include <chrono>
#include <cstdint>
#include <vector>

namespace match {

// Which tubes of a lot may go together, and their mismatch (a fraction, 0.05 for 5 %).
class Compatibility {
public:
  explicit Compatibility(int n = 0);
  int size() const { return n_; }
  // mismatch >= 0; a pair never set does not match.
  void set(int a, int b, double mismatch);
  bool matches(int a, int b) const { return a != b && m_[index(a, b)] >= 0.0; }
  // Negative when the two do not match.
  double mismatch(int a, int b) const { return a == b ? 0.0 : m_[index(a, b)]; }

private:
  size_t index(int a, int b) const { return size_t(a) * size_t(n_) + size_t(b); }
  int n_;
  std::vector<double> m_;
};

// The largest mismatch between two members; negative when two of them do not match.
double GroupSpread(const Compatibility &c, const std::vector<int> &members);

struct Grouping {
  std::vector<std::vector<int>> groups; // members ascending, groups in no particular order
  double totalSpread = 0.0;
  bool optimal = true; // false: the time ran out before the search proved it
  // How far from proved: at most this many groups more, and (for as many groups as found)
  // a sum of spreads at most this much smaller. Both 0 when proved.
  int gapGroups = 0;
  double gapSpread = 0.0;
};

// The most disjoint matching pairs, and among those the smallest sum of spreads.
Grouping SolvePairs(const Compatibility &c);

// The most disjoint groups of four in which every two match, and among those the smallest
// sum of spreads. Searches until it has proved that, or until the time limit; then gives the
// best grouping found with optimal = false and the gap still open.
Grouping SolveQuads(const Compatibility &c, std::chrono::milliseconds timeLimit);

} // namespace match
