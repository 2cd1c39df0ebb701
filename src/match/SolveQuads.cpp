// SPDX-License-Identifier: GPL-3.0-or-later
// Quads: the most disjoint groups of four in which every two tubes match, then the smallest
// sum of spreads, proved with the linear relaxation of the set-packing model over all quads.
//
// The lot splits into the connected parts of its compatibility graph (only tubes with three
// or more partners can be in a quad); each part is solved alone, because the count of quads
// and the sum of spreads both add up over the parts. A 100-tube lot in which every tube
// matches has millions of quads, so none are listed up front: the relaxation starts from a
// greedy grouping and takes in quads as prices on the tubes (its duals) show them worth it
// (column generation), tightened by cuts on three tubes. The prices bound every grouping, and
// a quad whose cost less its members' prices lies beyond the gap between the best grouping and
// that bound cannot be in a better one; often few quads remain, and an integer program over
// them (CBC) settles the answer. This runs twice: for the most quads, and then, that count
// fixed, for the smallest sum of spreads. A part of a few dozen tubes left open also goes to a
// branch and bound (QuadSearch.cpp). When the time runs out the answer says how far from
// proved it is: the bounds give the gap.
#include "match/QuadSearch.h"
#include "match/Solve.h"

#include <CbcModel.hpp>
#include <ClpSimplex.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <queue>
#include <unordered_map>

namespace match {
namespace {

using Clock = std::chrono::steady_clock;
// Spreads are worked on in percent, so that the solvers' absolute tolerances (1e-7 and
// finer) are far below any difference of spreads that a grouping can show.
constexpr double kScale = 100.0;
// Sums of the same spreads added in another order may differ in the last bits.
constexpr double kSlack = 1e-9;
// At most this many quads go to the integer program (fewer when little time is left).
constexpr size_t kMaxKept = 40'000;
// Parts up to this many tubes also go to the branch and bound when left unproved.
constexpr size_t kSearchable = 64;
// Cuts: at most this many in all, and this many more at a time.
constexpr size_t kMaxCuts = 600;
constexpr size_t kCutsPerRound = 40;
// Quads taken into the relaxation at each round of pricing.
constexpr size_t kPerRound = 150;
// A tube kept out of a pricing: its price makes every quad with it dearer than any limit.
constexpr double kOut = 1e30;

using Members = std::array<int, 4>;

struct Column {
  Members m;
  double spread; // scaled
};

// A quad met while pricing, by its value under the prices (a max-heap keeps the cheapest).
struct Found {
  double value;
  Members m;
  double s; // its spread, scaled
  bool operator<(const Found &o) const { return value < o.value; }
};

double SecondsTo(Clock::time_point deadline) {
  return std::max(0.0, std::chrono::duration<double>(deadline - Clock::now()).count());
}

class PartSolver {
public:
  PartSolver(const Compatibility &c, std::vector<int> tubes, Clock::time_point deadline)
      : tubes_(std::move(tubes)), n_(int(tubes_.size())), words_((n_ + 63) / 64), deadline_(deadline) {
    mis_.assign(size_t(n_) * size_t(n_), -1.0);
    cutsOf_.resize(size_t(n_));
    for (int a = 0; a < n_; ++a)
      for (int b = a + 1; b < n_; ++b)
        if (c.matches(tubes_[size_t(a)], tubes_[size_t(b)])) {
          mis_[idx(a, b)] = mis_[idx(b, a)] = kScale * c.mismatch(tubes_[size_t(a)], tubes_[size_t(b)]);
          edges_.push_back({a, b});
        }
    // One order of all matching pairs, by mismatch: the last pair of a quad in this order
    // gives its spread, and names the quad once.
    std::sort(edges_.begin(), edges_.end(), [&](auto x, auto y) {
      const double mx = mis_[idx(x.first, x.second)], my = mis_[idx(y.first, y.second)];
      return mx != my ? mx < my : x < y;
    });
  }

  Grouping run() {
    greedy();
    polish();
    // Most quads.
    int countHigh = n_ / 4;
    bool relaxed1 = false;
    if (int(best_.size()) < countHigh) {
      relaxed1 = relax(1, 0);
      countHigh = std::min(countHigh, countBound_);
    }
    if (int(best_.size()) < countHigh) {
      // The most the relaxation allows: a grouping found with that many proves the count.
      relax(2, countHigh);
      integer(pool(), 2, countHigh, SecondsTo(deadline_) / 4);
    }
    if (int(best_.size()) < countHigh && relaxed1) {
      std::vector<int> kept;
      const auto below = keep(1, kept);
      if (below && std::isinf(*below)) {
        // Half the time left: the sum of spreads needs its bound too.
        const auto r = integer(kept, 1, 0, SecondsTo(deadline_) / 2);
        if (r.proven) countHigh = int(best_.size());
        else if (r.bound) countHigh = std::min(countHigh, int(std::floor(-*r.bound + 0.5 + 1e-6)));
      }
    }
    // Smallest sum for that many.
    const int k = int(best_.size());
    double low = 0.0;
    if (k > 0) {
      if (relaxK_ != k) relax(2, k);
      low = relaxK_ == k ? spreadBound_ : 0.0;
      if (bestSum_ - low > kSlack) {
        integer(pool(), 2, k, SecondsTo(deadline_) / 4);
        polish();
      }
      if (bestSum_ - low > kSlack && relaxK_ == k) {
        std::vector<int> kept;
        if (const auto below = keep(2, kept)) {
          // When there are too many, the cheapest are kept: the integer program over them
          // still proves its answer if it brings the limit under what was kept.
          const auto r = integer(kept, 2, k, SecondsTo(deadline_));
          polish();
          if (keepLimit(2) + 1e-7 < *below) {
            if (r.proven) low = bestSum_;
            else if (r.bound) low = std::max(low, std::min(*r.bound, bestSum_));
          }
        }
      }
    }
    Grouping g;
    for (const Members &m : best_) {
      std::vector<int> members;
      double spread = 0.0;
      for (int i = 0; i < 4; ++i) {
        members.push_back(tubes_[size_t(m[size_t(i)])]);
        for (int j = i + 1; j < 4; ++j) spread = std::max(spread, mis_[idx(m[size_t(i)], m[size_t(j)])]);
      }
      std::sort(members.begin(), members.end());
      g.groups.push_back(members);
      g.totalSpread += spread / kScale;
    }
    countHigh_ = countHigh;
    spreadLow_ = low / kScale;
    g.gapGroups = std::max(0, countHigh - k);
    g.gapSpread = bestSum_ - low > kSlack ? (bestSum_ - low) / kScale : 0.0;
    g.optimal = g.gapGroups == 0 && g.gapSpread == 0.0;
    return g;
  }

private:
  size_t idx(int a, int b) const { return size_t(a) * size_t(n_) + size_t(b); }

  // The spread of four tubes, or negative when two of them do not match.
  double spread(const Members &m) const {
    double s = 0.0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        const double x = mis_[idx(m[size_t(i)], m[size_t(j)])];
        if (x < 0) return -1.0;
        s = std::max(s, x);
      }
    return s;
  }

  double maxSpread() const {
    return edges_.empty() ? 0.0 : mis_[idx(edges_.back().first, edges_.back().second)];
  }

  static uint64_t key(Members m) {
    std::sort(m.begin(), m.end());
    return uint64_t(m[0]) | uint64_t(m[1]) << 16 | uint64_t(m[2]) << 32 | uint64_t(m[3]) << 48;
  }

  bool late() {
    if (!timedOut_ && Clock::now() > deadline_) timedOut_ = true;
    return timedOut_;
  }

  // Every quad, each once, whose alpha * spread plus its members' prices y is at most limit;
  // emit(members, value, spread) returns the limit from then on. False when the time ran out
  // before the end (then not every such quad was seen); untimed, it never stops early.
  template <class Emit>
  bool forQuads(const std::vector<double> &y, double alpha, double limit, Emit emit, bool timed = true) {
    // Tubes renumbered by ascending price: a set's members then come cheapest first, and
    // a scan can stop at the first one too dear.
    std::vector<int> order(static_cast<size_t>(n_)), pos(static_cast<size_t>(n_));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return y[size_t(a)] < y[size_t(b)]; });
    for (int i = 0; i < n_; ++i) pos[size_t(order[size_t(i)])] = i;
    const size_t w = size_t(words_);
    // Pairs taken so far, in the new numbering: those of smaller mismatch than the current.
    std::vector<uint64_t> adj(size_t(n_) * w, 0), cand(w);
    // Any two tubes cost at least the two smallest prices.
    const double two = n_ >= 2 ? y[size_t(order[0])] + y[size_t(order[1])] : 0.0;
    for (size_t r = 0; r < edges_.size(); ++r) {
      if (timed && (r & 255) == 0 && late()) return false;
      const auto [a, b] = edges_[r];
      const size_t pa = size_t(pos[size_t(a)]), pb = size_t(pos[size_t(b)]);
      const double s = mis_[idx(a, b)];
      const double base = alpha * s + y[size_t(a)] + y[size_t(b)];
      if (base + two <= limit) {
        for (size_t k = 0; k < w; ++k) cand[k] = adj[pa * w + k] & adj[pb * w + k];
        bool stop = false;
        for (size_t kc = 0; kc < w && !stop; ++kc)
          for (uint64_t xc = cand[kc]; xc && !stop; xc &= xc - 1) {
            const size_t pc = kc * 64 + size_t(std::countr_zero(xc));
            const int c = order[pc];
            const double yc = y[size_t(c)];
            if (base + 2 * yc > limit) {
              stop = true;
              break;
            }
            // d after c among the candidates that match c (all in the new numbering).
            bool done = false;
            for (size_t kd = pc >> 6; kd < w && !done; ++kd) {
              uint64_t xd = cand[kd] & adj[pc * w + kd];
              if (kd == pc >> 6) xd &= (pc & 63) == 63 ? 0 : ~uint64_t(0) << ((pc & 63) + 1);
              for (; xd; xd &= xd - 1) {
                const int d = order[kd * 64 + size_t(std::countr_zero(xd))];
                const double v = base + yc + y[size_t(d)];
                if (v > limit) {
                  done = true;
                  break;
                }
                limit = emit(Members{a, b, c, d}, v, s);
              }
            }
          }
      }
      adj[pa * w + (pb >> 6)] |= uint64_t(1) << (pb & 63);
      adj[pb * w + (pa >> 6)] |= uint64_t(1) << (pa & 63);
    }
    return true;
  }

  // Adds a quad to the pool of columns once; its index there.
  int add(const Members &m, double s) {
    const auto [it, fresh] = poolIndex_.emplace(key(m), int(pool_.size()));
    if (fresh) pool_.push_back({m, s});
    return it->second;
  }
  std::vector<int> pool() const {
    std::vector<int> all(pool_.size());
    std::iota(all.begin(), all.end(), 0);
    return all;
  }

  void consider(const std::vector<Members> &chosen) {
    double sum = 0.0;
    for (const Members &m : chosen) sum += spread(m);
    if (chosen.size() > best_.size() || (chosen.size() == best_.size() && sum < bestSum_ - kSlack)) {
      best_ = chosen;
      bestSum_ = sum;
      for (const Members &m : chosen) add(m, spread(m));
    }
  }

  // The tube with the fewest free partners first, in its closest quad among the free tubes,
  // or left over when it has none.
  void greedy() {
    std::vector<char> free(static_cast<size_t>(n_), 1);
    std::vector<Members> chosen;
    std::vector<double> y(static_cast<size_t>(n_));
    for (;;) {
      int v = -1, fewest = INT_MAX;
      for (int t = 0; t < n_; ++t) {
        if (!free[size_t(t)]) continue;
        int d = 0;
        for (int u = 0; u < n_; ++u) d += free[size_t(u)] && mis_[idx(t, u)] >= 0;
        if (d < 3) {
          free[size_t(t)] = 0;
          continue;
        }
        if (d < fewest) fewest = d, v = t;
      }
      if (v < 0) break;
      for (int t = 0; t < n_; ++t) y[size_t(t)] = free[size_t(t)] ? 0.0 : kOut;
      y[size_t(v)] = -1e6; // only quads with v come under the limit
      Members found{-1, -1, -1, -1};
      // Whatever the time: the first grouping is the answer when there is no time at all.
      forQuads(
          y, 1.0, -1e5,
          [&](const Members &m, double value, double) {
            found = m;
            return value - 1e-12;
          },
          false);
      if (found[0] < 0) {
        free[size_t(v)] = 0;
        continue;
      }
      chosen.push_back(found);
      for (int m : found) free[size_t(m)] = 0;
    }
    consider(chosen);
  }

  // Local improvement of the best grouping: the eight tubes of two of its quads split anew,
  // or a tube left over put in for a member, as long as the sum of spreads falls.
  void polish() {
    std::vector<Members> sol = best_;
    std::vector<char> used(static_cast<size_t>(n_), 0);
    for (const Members &m : sol)
      for (int t : m) used[size_t(t)] = 1;
    for (bool better = true; better && !late();) {
      better = false;
      for (size_t i = 0; i < sol.size(); ++i)
        for (size_t j = i + 1; j < sol.size(); ++j) {
          std::array<int, 8> t;
          for (size_t k = 0; k < 4; ++k) t[k] = sol[i][k], t[k + 4] = sol[j][k];
          const double now = spread(sol[i]) + spread(sol[j]);
          // The 35 ways to split eight into two fours: t[0] with three of the other seven.
          for (int mask = 0; mask < 128; ++mask) {
            if (std::popcount(unsigned(mask)) != 3) continue;
            Members x{t[0], 0, 0, 0}, z{};
            size_t nx = 1, nz = 0;
            for (size_t k = 1; k < 8; ++k) (mask >> (k - 1) & 1 ? x[nx++] : z[nz++]) = t[k];
            const double sx = spread(x), sz = spread(z);
            if (sx >= 0 && sz >= 0 && sx + sz < now - kSlack) {
              sol[i] = x, sol[j] = z;
              better = true;
              break;
            }
          }
        }
      for (size_t i = 0; i < sol.size(); ++i)
        for (int t = 0; t < n_; ++t) {
          if (used[size_t(t)]) continue;
          for (size_t k = 0; k < 4; ++k) {
            Members m = sol[i];
            const int out = m[k];
            m[k] = t;
            const double s = spread(m);
            if (s >= 0 && s < spread(sol[i]) - kSlack) {
              sol[i] = m;
              used[size_t(out)] = 0, used[size_t(t)] = 1;
              better = true;
              break;
            }
          }
        }
    }
    consider(sol);
  }

  bool inCut(const Members &m, size_t c) const {
    int hits = 0;
    for (int t : m) hits += t == cuts_[c][0] || t == cuts_[c][1] || t == cuts_[c][2];
    return hits >= 2;
  }

  // What the cuts add to a quad's value under their prices z.
  double penalty(const Members &m, const std::vector<double> &z) const {
    if (z.empty()) return 0.0;
    double p = 0.0;
    for (size_t i = 0; i < 4; ++i)
      for (int c : cutsOf_[size_t(m[i])]) {
        if (size_t(c) >= z.size() || z[size_t(c)] == 0.0) continue;
        const auto in = [&](int t) { return t == cuts_[size_t(c)][0] || t == cuts_[size_t(c)][1] || t == cuts_[size_t(c)][2]; };
        bool earlier = false, later = false;
        for (size_t j = 0; j < i; ++j) earlier = earlier || in(m[j]);
        for (size_t j = i + 1; j < 4; ++j) later = later || in(m[j]);
        if (!earlier && later) p += z[size_t(c)];
      }
    return p;
  }

  // Cuts that the relaxation's answer breaks, as rows after the last (its columns are the
  // pool's first): three tubes that fractional quads hold two at a time more than once.
  bool separate(ClpSimplex &lp, size_t columns) {
    if (late() || cuts_.size() >= kMaxCuts) return false;
    const double *x = lp.primalColumnSolution();
    std::vector<int> frac;
    std::vector<double> pair(static_cast<size_t>(n_) * size_t(n_), 0.0);
    std::vector<char> touched(static_cast<size_t>(n_), 0);
    for (size_t j = 0; j < columns; ++j)
      if (x[j] > 1e-6 && x[j] < 1 - 1e-6) {
        frac.push_back(int(j));
        const Members &m = pool_[j].m;
        for (size_t a = 0; a < 4; ++a) {
          touched[size_t(m[a])] = 1;
          for (size_t b = a + 1; b < 4; ++b) pair[idx(m[a], m[b])] += x[j], pair[idx(m[b], m[a])] += x[j];
        }
      }
    std::vector<int> f;
    for (int t = 0; t < n_; ++t)
      if (touched[size_t(t)]) f.push_back(t);
    std::vector<std::pair<double, std::array<int, 3>>> found;
    for (size_t a = 0; a < f.size(); ++a)
      for (size_t b = a + 1; b < f.size(); ++b) {
        const double ab = pair[idx(f[a], f[b])];
        for (size_t c = b + 1; c < f.size(); ++c) {
          const double sum = ab + pair[idx(f[a], f[c])] + pair[idx(f[b], f[c])];
          if (sum <= 1.0 + 1e-3) continue;
          double all = 0.0; // quads with all three count once, not three times
          for (int j : frac) {
            const Members &m = pool_[size_t(j)].m;
            int hits = 0;
            for (int t : m) hits += t == f[a] || t == f[b] || t == f[c];
            if (hits == 3) all += x[j];
          }
          if (sum - 2 * all > 1.0 + 1e-3) found.push_back({sum - 2 * all, {f[a], f[b], f[c]}});
        }
      }
    if (found.empty()) return false;
    std::sort(found.begin(), found.end(), [](const auto &p, const auto &q) { return p.first > q.first; });
    found.resize(std::min(found.size(), kCutsPerRound));
    std::vector<double> lo, hi, el;
    std::vector<CoinBigIndex> starts{0};
    std::vector<int> ci;
    for (const auto &[violation, cut] : found) {
      const size_t c = cuts_.size();
      cuts_.push_back(cut);
      for (int t : cut) cutsOf_[size_t(t)].push_back(int(c));
      for (size_t j = 0; j < columns; ++j)
        if (inCut(pool_[j].m, c)) ci.push_back(int(j)), el.push_back(1.0);
      starts.push_back(CoinBigIndex(ci.size()));
      lo.push_back(-COIN_DBL_MAX), hi.push_back(1.0);
    }
    lp.addRows(int(lo.size()), lo.data(), hi.data(), starts.data(), ci.data(), el.data());
    lp.setMaximumSeconds(SecondsTo(deadline_));
    lp.dual();
    return true;
  }

  // The relaxation, by column generation: phase 1 the most quads (bound in countBound_),
  // phase 2 the smallest sum of spreads of k quads (bound in spreadBound_). Every round's
  // prices give a valid bound, so a round cut short by the time still counts. Leaves the
  // prices of the best bound in prices1_ or prices2_. False
  // when no bound came out.
  bool relax(int phase, int k) {
    if (pool_.empty()) { // the relaxation needs a quad to start from, if there is one
      const std::vector<double> zero(static_cast<size_t>(n_), 0.0);
      if (!forQuads(zero, 0.0, 1.0, [&](const Members &m, double, double s) {
            add(m, s);
            return -1e300;
          }))
        return false;
      if (pool_.empty()) {
        if (phase == 1) countBound_ = 0;
        return phase == 1;
      }
    }
    ClpSimplex lp;
    lp.setLogLevel(0);
    lp.messageHandler()->setLogLevel(0);
    // Rows: one a tube, in phase 2 then the count and the cuts found so far.
    const int base = n_ + (phase == 2 ? 1 : 0); // the first cut's row
    const int rows = base + int(cuts_.size());
    lp.resize(rows, 0);
    for (int t = 0; t < rows; ++t) lp.setRowBounds(t, -COIN_DBL_MAX, 1.0);
    if (phase == 2) lp.setRowBounds(n_, k, k);
    size_t inLp = 0;
    auto load = [&]() {
      std::vector<double> lo, hi, obj, el;
      std::vector<CoinBigIndex> starts{0};
      std::vector<int> ri;
      for (; inLp < pool_.size(); ++inLp) {
        const Column &col = pool_[inLp];
        Members m = col.m;
        std::sort(m.begin(), m.end());
        for (int t : m) ri.push_back(t), el.push_back(1.0);
        if (phase == 2) ri.push_back(n_), el.push_back(1.0);
        for (size_t c = 0; c < cuts_.size(); ++c)
          if (inCut(col.m, c)) ri.push_back(base + int(c)), el.push_back(1.0);
        starts.push_back(CoinBigIndex(ri.size()));
        // No upper bound: the tubes' rows imply it, and a bound would take a share of the prices.
        lo.push_back(0.0), hi.push_back(COIN_DBL_MAX), obj.push_back(phase == 1 ? -1.0 : col.spread);
      }
      if (!lo.empty())
        lp.addColumns(int(lo.size()), lo.data(), hi.data(), obj.data(), starts.data(), ri.data(), el.data());
    };
    bool any = false;
    double bound = phase == 1 ? double(n_ / 4) : -1e300;
    std::vector<double> y(static_cast<size_t>(n_));
    for (int round = 0; !late(); ++round) {
      load();
      lp.setMaximumSeconds(SecondsTo(deadline_));
      lp.primal();
      if (!lp.isProvenOptimal()) break;
      const double *dual = lp.dualRowSolution();
      double ySum = 0.0;
      for (int t = 0; t < n_; ++t) ySum += y[size_t(t)] = std::max(0.0, -dual[t]);
      const double mu = phase == 2 ? dual[n_] : 1.0;
      std::vector<double> z;
      double zSum = 0.0;
      for (size_t c = 0; c < cuts_.size(); ++c) z.push_back(std::max(0.0, -dual[size_t(base) + c])), zSum += z.back();
      // The best quads by value (spread in phase 2, plus the members' prices); the least
      // of them bounds every grouping.
      std::priority_queue<Found> top;
      const bool whole = forQuads(y, phase == 2 ? 1.0 : 0.0, 1e300, [&](const Members &m, double value, double s) {
        value += penalty(m, z);
        if (top.size() == kPerRound && value >= top.top().value) return top.top().value - 1e-12;
        top.push({value, m, s});
        if (top.size() > kPerRound) top.pop();
        return top.size() == kPerRound ? top.top().value - 1e-12 : 1e300;
      });
      if (!whole) break;
      double least = 1e300;
      std::vector<Found> fresh;
      for (; !top.empty(); top.pop()) {
        least = std::min(least, top.top().value);
        if (top.top().value < mu - 1e-7) fresh.push_back(top.top());
      }
      // For any packing: quads = sum(1 - prices) + prices used <= n/4 (1 - least) + sum of
      // prices; spread = sum(spread + prices) - prices used >= k * least - sum of prices.
      Prices &p = phase == 1 ? prices1_ : prices2_;
      if (phase == 1) {
        const double high = ySum + zSum + double(n_ / 4) * std::max(0.0, 1.0 - least);
        if (high < bound || !any) bound = std::min(bound, high), p = Prices{y, least, ySum + zSum, z};
      } else if (least < 1e300) {
        const double low = double(k) * least - ySum - zSum;
        if (low > bound) bound = low, p = Prices{y, least, ySum + zSum, z};
      }
      any = true;
      const size_t before = pool_.size();
      for (const Found &f : fresh) add(f.m, f.s);
      // Nothing cheaper than its price: the bound is the relaxation's, unless cuts raise it.
      if (pool_.size() == before && !separate(lp, inLp)) break;
    }
    if (!any) return false;
    if (phase == 1) countBound_ = int(std::floor(bound + 1e-6));
    else relaxK_ = k, spreadBound_ = bound;
    return true;
  }

  // The limit on a quad's value (under the prices of the last relaxation of that phase) for
  // it to be in a grouping better than the best so far.
  double keepLimit(int phase) const {
    const Prices &p = phase == 1 ? prices1_ : prices2_;
    if (phase == 1) // more quads than now
      return p.sum - double(best_.size()) + double(n_ / 4 - 1) * std::max(0.0, 1.0 - p.cheapest);
    return bestSum_ - spreadBound_ + p.cheapest; // a smaller sum
  }

  // The quads under that limit, into kept (with those of the best grouping), the cheapest
  // first as far as the time left lets CBC take them. Gives the value below which every quad
  // is kept (infinite when all are), or none when the time ran out.
  std::optional<double> keep(int phase, std::vector<int> &kept) {
    const Prices &p = phase == 1 ? prices1_ : prices2_;
    const double limit = keepLimit(phase) + 1e-7;
    // CBC looks at the clock between nodes only, and its first node takes about a second for
    // every 15 000 quads: no more than the time left allows.
    const size_t most = std::max<size_t>(1000, std::min(kMaxKept, size_t(15'000 * SecondsTo(deadline_))));
    std::priority_queue<Found> found;
    bool full = false;
    const bool whole = forQuads(p.y, phase == 2 ? 1.0 : 0.0, limit, [&](const Members &m, double value, double s) {
      value += penalty(m, p.z);
      if (value > limit || (full && value >= found.top().value)) return full ? found.top().value - 1e-12 : limit;
      found.push({value, m, s});
      if (found.size() > most) found.pop(), full = true;
      return full ? found.top().value - 1e-12 : limit;
    });
    if (!whole) return std::nullopt;
    const double below = full ? found.top().value - 1e-9 : std::numeric_limits<double>::infinity();
    for (; !found.empty(); found.pop()) kept.push_back(add(found.top().m, found.top().s));
    for (const Members &m : best_) kept.push_back(add(m, spread(m)));
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return below;
  }

  struct IntegerResult {
    bool proven = false;
    std::optional<double> bound; // on the phase's objective
  };

  // The integer program over the given quads of the pool: phase 1 the most quads, phase 2
  // the smallest sum of spreads of exactly k quads. Its best grouping is considered; proven
  // when the search finished (none better among these quads).
  IntegerResult integer(const std::vector<int> &cols, int phase, int k, double seconds) {
    IntegerResult out;
    if (cols.empty() || seconds <= 0.0 || late()) return out;
    const int rows = n_ + (phase == 2 ? 1 : 0);
    std::vector<double> lo(cols.size(), 0.0), hi(cols.size(), 1.0), obj, el, rlo(static_cast<size_t>(rows), -COIN_DBL_MAX),
        rhi(static_cast<size_t>(rows), 1.0);
    std::vector<CoinBigIndex> starts{0};
    std::vector<int> ri;
    if (phase == 2) rlo[size_t(n_)] = rhi[size_t(n_)] = k;
    // For the most quads, the spreads break ties (which also spares the search the many
    // groupings of equal count), yet all of them together weigh less than one quad.
    const double tie = 0.5 / (double(n_ / 4 + 1) * std::max(1e-9, maxSpread()));
    for (int j : cols) {
      Members m = pool_[size_t(j)].m;
      std::sort(m.begin(), m.end());
      ri.insert(ri.end(), m.begin(), m.end());
      if (phase == 2) ri.push_back(n_);
      starts.push_back(CoinBigIndex(ri.size()));
      obj.push_back(phase == 1 ? -1.0 + tie * pool_[size_t(j)].spread : pool_[size_t(j)].spread);
    }
    el.assign(ri.size(), 1.0);
    OsiClpSolverInterface si;
    si.messageHandler()->setLogLevel(0);
    si.loadProblem(int(cols.size()), rows, starts.data(), ri.data(), el.data(), lo.data(), hi.data(), obj.data(),
                   rlo.data(), rhi.data());
    for (int j = 0; j < int(cols.size()); ++j) si.setInteger(j);
    CbcModel model(si);
    model.setLogLevel(0);
    model.messageHandler()->setLogLevel(0);
    model.setUseElapsedTime(true);
    // CBC overruns its limit by what its last node takes: a margin for that.
    model.setMaximumSeconds(std::min(seconds, 0.8 * SecondsTo(deadline_)));
    model.setAllowableGap(1e-9);
    model.setAllowableFractionGap(0.0);
    model.setAllowablePercentageGap(0.0);
    model.setDblParam(CbcModel::CbcCutoffIncrement, 1e-9);
    // The best grouping so far, if it is among these quads and of the count asked for.
    if (phase == 1 || int(best_.size()) == k) {
      std::vector<double> start(cols.size(), 0.0);
      size_t placed = 0;
      double value = 0.0;
      for (const Members &m : best_) {
        const auto it = poolIndex_.find(key(m));
        const auto at = it == poolIndex_.end() ? cols.end() : std::lower_bound(cols.begin(), cols.end(), it->second);
        if (at != cols.end() && *at == it->second) {
          start[size_t(at - cols.begin())] = 1.0, ++placed;
          value += phase == 1 ? -1.0 + tie * pool_[size_t(*at)].spread : pool_[size_t(*at)].spread;
        }
      }
      if (placed == best_.size() && placed > 0) model.setBestSolution(start.data(), int(cols.size()), value, true);
    }
    model.branchAndBound();
    if (const double *x = model.bestSolution()) {
      std::vector<Members> chosen;
      std::vector<char> used(static_cast<size_t>(n_), 0);
      bool sound = true;
      for (size_t j = 0; j < cols.size(); ++j)
        if (x[j] > 0.5) {
          const Members &m = pool_[size_t(cols[j])].m;
          for (int t : m) sound = sound && !used[size_t(t)], used[size_t(t)] = 1;
          chosen.push_back(m);
        }
      if (sound && (phase == 1 || int(chosen.size()) == k)) consider(chosen);
    }
    out.proven = model.isProvenOptimal() || model.isProvenInfeasible();
    const double b = model.getBestPossibleObjValue();
    if (std::isfinite(b) && std::abs(b) < 1e20) out.bound = b;
    return out;
  }

public:
  // After run(): no grouping of the part has more quads than countHigh_, and none with as
  // many as found a smaller sum of spreads than spreadLow_.
  int countHigh_ = 0;
  double spreadLow_ = 0.0;

private:
  std::vector<int> tubes_; // local index -> index in the lot
  int n_, words_;
  Clock::time_point deadline_;
  std::vector<double> mis_; // scaled mismatch, negative when no match
  std::vector<std::pair<int, int>> edges_; // by mismatch
  std::vector<Column> pool_;
  std::unordered_map<uint64_t, int> poolIndex_;
  std::vector<Members> best_;
  double bestSum_ = 0.0; // scaled
  // The last relaxations' results.
  int countBound_ = INT_MAX, relaxK_ = -1;
  double spreadBound_ = 0.0;
  struct Prices {
    std::vector<double> y; // of each tube
    double cheapest = 0.0; // the least value of a quad under them
    double sum = 0.0;      // of all prices, the cuts' too
    std::vector<double> z; // of each cut
  };
  // Cuts on three tubes: at most one of the chosen quads holds two of them or more (so a
  // grouping has it; halves of quads that share tubes pairwise do not).
  std::vector<std::array<int, 3>> cuts_;
  std::vector<std::vector<int>> cutsOf_; // of each tube
  Prices prices1_, prices2_;
  bool timedOut_ = false;
};

} // namespace

Grouping SolveQuads(const Compatibility &c, std::chrono::milliseconds timeLimit) {
  const Clock::time_point deadline = Clock::now() + timeLimit;
  const int n = c.size();
  std::vector<int> degree(size_t(n), 0);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) degree[size_t(a)] += c.matches(a, b);

  // Connected parts over the tubes with three partners or more.
  std::vector<std::vector<int>> parts;
  std::vector<char> seen(size_t(n), 0);
  for (int s = 0; s < n; ++s) {
    if (seen[size_t(s)] || degree[size_t(s)] < 3) continue;
    std::vector<int> part{s}, stack{s};
    seen[size_t(s)] = 1;
    while (!stack.empty()) {
      const int t = stack.back();
      stack.pop_back();
      for (int u = 0; u < n; ++u)
        if (!seen[size_t(u)] && degree[size_t(u)] >= 3 && c.matches(t, u)) {
          seen[size_t(u)] = 1;
          part.push_back(u);
          stack.push_back(u);
        }
    }
    if (part.size() >= 4) {
      std::sort(part.begin(), part.end());
      parts.push_back(std::move(part));
    }
  }
  // Small parts first: they are proved at once, and a large one that runs out of time does
  // not starve them.
  std::sort(parts.begin(), parts.end(), [](const auto &x, const auto &y) { return x.size() < y.size(); });

  Grouping out;
  for (auto &part : parts) {
    // A part of a few dozen tubes that the relaxation leaves open is often closed by the
    // branch and bound: it gets half of the time left.
    const bool small = part.size() <= kSearchable;
    const Clock::time_point now = Clock::now();
    PartSolver solver(c, part, small && now < deadline ? now + (deadline - now) / 2 : deadline);
    Grouping g = solver.run();
    if (!g.optimal && small && Clock::now() < deadline) {
      Grouping h = SearchQuadPart(c, part, deadline);
      if (h.optimal) {
        g = h;
      } else if (h.groups.size() > g.groups.size() ||
                 (h.groups.size() == g.groups.size() && h.totalSpread < g.totalSpread - kSlack / kScale)) {
        const bool same = h.groups.size() == g.groups.size();
        g.groups = h.groups;
        g.totalSpread = h.totalSpread;
        g.gapGroups = std::max(0, solver.countHigh_ - int(g.groups.size()));
        g.gapSpread = std::max(0.0, g.totalSpread - (same ? solver.spreadLow_ : 0.0));
      }
    }
    out.groups.insert(out.groups.end(), g.groups.begin(), g.groups.end());
    out.totalSpread += g.totalSpread;
    out.gapGroups += g.gapGroups;
    out.gapSpread += g.gapSpread;
    out.optimal = out.optimal && g.optimal;
  }
  return out;
}

} // namespace match
