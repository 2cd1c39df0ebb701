// SPDX-License-Identifier: GPL-3.0-or-later
// Quads of one part of a lot by a branch and bound over the groups of four in which every two
// tubes match. On parts of a few dozen tubes it often proves what the relaxation leaves open.
//
// Every quad of the part is listed, a first
// grouping is made greedily and polished, and the search runs twice: for the most quads, and
// then, that count proved, for the smallest sum. Each time it takes the free tube that is the
// hardest to place and tries its quads, cheapest first, and then leaving it over. Bounds come
// from prices on the tubes (Lagrangian relaxations of "one quad per tube", found by subgradient
// steps): a branch is cut when it cannot reach more quads than the best so far or, reaching
// as many, a smaller sum. Free sets reached before with as much are not searched again.
#include "match/QuadSearch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <unordered_map>

namespace match {
namespace {

using Clock = std::chrono::steady_clock;
// Sums of the same spreads added in another order may differ in the last bits.
constexpr double kSumSlack = 1e-12;
// Beyond this many quads in one part the table itself becomes the cost; the search then
// works on the closest ones only and cannot prove its answer.
constexpr size_t kMaxQuads = 4'000'000;
// Free sets remembered; beyond this the search goes on without remembering more.
constexpr size_t kMaxReached = 2'000'000;

// A set of tubes of one part, one bit each.
class Bits {
public:
  Bits() = default;
  explicit Bits(int n) : w_(size_t((n + 63) / 64), 0) {}
  void set(int i) { w_[size_t(i) >> 6] |= uint64_t(1) << (i & 63); }
  void reset(int i) { w_[size_t(i) >> 6] &= ~(uint64_t(1) << (i & 63)); }
  bool test(int i) const { return (w_[size_t(i) >> 6] >> (i & 63)) & 1; }
  bool any() const {
    for (uint64_t x : w_)
      if (x) return true;
    return false;
  }
  int countAnd(const Bits &o) const {
    int c = 0;
    for (size_t k = 0; k < w_.size(); ++k) c += std::popcount(w_[k] & o.w_[k]);
    return c;
  }
  template <class F> void forEach(F f) const {
    for (size_t k = 0; k < w_.size(); ++k)
      for (uint64_t x = w_[k]; x; x &= x - 1) f(int(k * 64 + size_t(std::countr_zero(x))));
  }
  // Members of this set and o, above index i.
  template <class F> void forEachAndAbove(const Bits &o, int i, F f) const {
    for (size_t k = size_t(i + 1) >> 6; k < w_.size(); ++k) {
      uint64_t x = w_[k] & o.w_[k];
      if (k == size_t(i + 1) >> 6) x &= ~uint64_t(0) << ((i + 1) & 63);
      for (; x; x &= x - 1) f(int(k * 64 + size_t(std::countr_zero(x))));
    }
  }
  bool operator==(const Bits &o) const { return w_ == o.w_; }
  size_t hash() const {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (uint64_t x : w_) h = (h ^ x) * 0xff51afd7ed558ccdull, h ^= h >> 32;
    return size_t(h);
  }
  Bits operator&(const Bits &o) const {
    Bits r = *this;
    for (size_t k = 0; k < w_.size(); ++k) r.w_[k] &= o.w_[k];
    return r;
  }

private:
  std::vector<uint64_t> w_;
};

struct BitsHash {
  size_t operator()(const Bits &b) const { return b.hash(); }
};

struct Quad {
  std::array<int, 4> m;
  double spread;
};

class PartSearch {
public:
  PartSearch(const Compatibility &c, std::vector<int> tubes, Clock::time_point deadline)
      : c_(c), tubes_(std::move(tubes)), n_(int(tubes_.size())), deadline_(deadline) {
    adj_.assign(size_t(n_), Bits(n_));
    for (int a = 0; a < n_; ++a)
      for (int b = 0; b < n_; ++b)
        if (c_.matches(tubes_[size_t(a)], tubes_[size_t(b)])) adj_[size_t(a)].set(b);
    enumerateQuads();
  }

  // Local indices; best grouping and whether it is proved.
  Grouping run() {
    Bits all(n_);
    for (int i = 0; i < n_; ++i) all.set(i);
    greedy(all);
    polish();
    // First the most quads, by count alone; then the prices for that many, and the search
    // for the smallest spread.
    std::vector<int> chosen;
    countPrices();
    countOnly_ = true;
    search(all, chosen, 0.0);
    countOnly_ = false;
    polish();
    reached_.clear();
    prices(!timedOut_);
    search(all, chosen, 0.0);
    Grouping g;
    g.optimal = !timedOut_ && !truncated_;
    for (int q : best_) {
      std::vector<int> members;
      for (int m : quads_[size_t(q)].m) members.push_back(tubes_[size_t(m)]);
      std::sort(members.begin(), members.end());
      g.groups.push_back(members);
      g.totalSpread += quads_[size_t(q)].spread;
    }
    return g;
  }

private:
  double mis(int a, int b) const { return c_.mismatch(tubes_[size_t(a)], tubes_[size_t(b)]); }

  void enumerateQuads() {
    for (int a = 0; a < n_ && !truncated_; ++a) {
      const Bits &na = adj_[size_t(a)];
      na.forEachAndAbove(na, a, [&](int b) {
        const Bits nab = na & adj_[size_t(b)];
        const double sab = mis(a, b);
        nab.forEachAndAbove(nab, b, [&](int cc) {
          const double sabc = std::max({sab, mis(a, cc), mis(b, cc)});
          const Bits nabc = nab & adj_[size_t(cc)];
          nabc.forEachAndAbove(nabc, cc, [&](int d) {
            if (quads_.size() >= kMaxQuads) {
              truncated_ = true;
              return;
            }
            quads_.push_back({{a, b, cc, d}, std::max({sabc, mis(a, d), mis(b, d), mis(cc, d)})});
          });
        });
      });
    }
    if (truncated_) { // keep the closest: the search then works on those
      std::sort(quads_.begin(), quads_.end(), [](const Quad &x, const Quad &y) { return x.spread < y.spread; });
      quads_.resize(kMaxQuads / 2);
    }
    of_.assign(size_t(n_), {});
    for (size_t q = 0; q < quads_.size(); ++q)
      for (int m : quads_[q].m) of_[size_t(m)].push_back(int(q));
    // A tube in no quad can only be left over; dropping it from the adjacency tightens the
    // bounds from the start.
    inQuad_ = Bits(n_);
    for (int i = 0; i < n_; ++i)
      if (!of_[size_t(i)].empty()) inQuad_.set(i);
  }

  bool live(int q, const Bits &free) const {
    for (int m : quads_[size_t(q)].m)
      if (!free.test(m)) return false;
    return true;
  }

  void consider(const std::vector<int> &chosen, double sum) {
    const int count = int(chosen.size());
    if (count > int(best_.size()) || (count == int(best_.size()) && sum < bestSum_ - kSumSlack)) {
      best_ = chosen;
      bestSum_ = sum;
      // A new best grouping found by the search is polished at once: the closer it is, the
      // more the bounds cut.
      if (!countOnly_ && !polishing_) {
        polishing_ = true;
        polish();
        polishing_ = false;
      }
    }
  }

  // For the count alone: prices on the tubes from the Lagrangian relaxation of "at most one
  // quad per tube" (minimize sum of prices + sum over quads of max(0, 1 - its members' prices)),
  // by subgradient steps. A quad's "reduced cost" is then the sum of its members' prices.
  void countPrices() {
    const size_t nq = quads_.size();
    price_.assign(size_t(n_), 0.0);
    reduced_.assign(nq, 0.0);
    if (nq > 0) {
      std::vector<double> pi(size_t(n_), 0.25);
      std::vector<int> over(static_cast<size_t>(n_));
      double bestHigh = 1e300, lambda = 1.0;
      int still = 0;
      for (int it = 0; it < 200 && Clock::now() < deadline_; ++it) {
        double high = 0.0;
        for (double p : pi) high += p;
        std::fill(over.begin(), over.end(), 0);
        for (size_t q = 0; q < nq; ++q) {
          double sum = 0.0;
          for (int m : quads_[q].m) sum += pi[size_t(m)];
          if (sum < 1.0) {
            high += 1.0 - sum;
            for (int m : quads_[q].m) ++over[size_t(m)];
          }
        }
        if (high < bestHigh - 1e-12) bestHigh = high, price_ = pi, still = 0;
        else if (++still >= 10) lambda /= 2, still = 0;
        double norm = 0.0;
        for (int o : over) norm += double(1 - o) * (1 - o);
        const double gap = high - double(best_.size());
        if (norm == 0.0 || lambda < 1e-3 || gap <= 1e-9) break;
        for (size_t t = 0; t < pi.size(); ++t) pi[t] = std::max(0.0, pi[t] - lambda * gap / norm * (1 - over[t]));
      }
    }
    for (size_t q = 0; q < nq; ++q)
      for (int m : quads_[q].m) reduced_[q] += price_[size_t(m)];
    for (auto &list : of_)
      std::sort(list.begin(), list.end(), [&](int x, int y) { return reduced_[size_t(x)] < reduced_[size_t(y)]; });
  }

  // Prices on the tubes from a Lagrangian relaxation (the tubes' "at most one quad" dropped
  // and charged for instead), raised by subgradient steps: where tubes compete for the same
  // close quads, the prices say how dear each one is. Any prices give a valid bound; good
  // ones give a tight one. The quads of each tube are then tried by their price-reduced cost.
  void prices(bool proved) {
    const int k = int(best_.size());
    const size_t nq = quads_.size();
    price_.assign(size_t(n_), 0.0);
    if (k > 0 && nq > size_t(k)) {
      std::vector<double> pi(size_t(n_), 0.0), cost(nq);
      std::vector<int> order(nq), cover(static_cast<size_t>(n_));
      double bestLow = -1e300, lambda = 2.0;
      int still = 0;
      for (int it = 0; it < 300 && Clock::now() < deadline_; ++it) {
        for (size_t q = 0; q < nq; ++q) {
          cost[q] = quads_[q].spread;
          for (int m : quads_[q].m) cost[q] += pi[size_t(m)];
          order[q] = int(q);
        }
        std::nth_element(order.begin(), order.begin() + k, order.end(),
                         [&](int x, int y) { return cost[size_t(x)] < cost[size_t(y)]; });
        double low = 0.0;
        std::fill(cover.begin(), cover.end(), -1);
        for (int i = 0; i < k; ++i) {
          low += cost[size_t(order[size_t(i)])];
          for (int m : quads_[size_t(order[size_t(i)])].m) ++cover[size_t(m)];
        }
        for (double p : pi) low -= p;
        if (low > bestLow + 1e-12) bestLow = low, price_ = pi, still = 0;
        else if (++still >= 15) lambda /= 2, still = 0;
        double norm = 0.0;
        for (int g : cover) norm += double(g) * g;
        if (norm == 0.0 || lambda < 1e-4 || bestSum_ - low <= 1e-12) break;
        const double step = lambda * (bestSum_ - low) / norm;
        for (size_t t = 0; t < pi.size(); ++t) pi[t] = std::max(0.0, pi[t] + step * cover[t]);
      }
    }
    reduced_.resize(nq);
    for (size_t q = 0; q < nq; ++q) {
      reduced_[q] = quads_[q].spread;
      for (int m : quads_[q].m) reduced_[q] += price_[size_t(m)];
    }
    // With the count proved, a quad whose reduced cost lifts the bound past the best sum so
    // far cannot be in a better grouping: it leaves the search (reduced-cost fixing). In a
    // lot where nearly every tube matches, that is most of them.
    if (k > 0 && proved && nq > size_t(k)) {
      std::vector<double> sorted(reduced_);
      std::nth_element(sorted.begin(), sorted.begin() + (k - 1), sorted.end());
      const double kth = sorted[size_t(k - 1)];
      double low = 0.0;
      std::nth_element(sorted.begin(), sorted.begin() + k, sorted.end());
      for (int i = 0; i < k; ++i) low += sorted[size_t(i)];
      for (double p : price_) low -= p;
      const double slack = bestSum_ - low + kSumSlack;
      for (auto &list : of_)
        list.erase(std::remove_if(list.begin(), list.end(), [&](int q) { return reduced_[size_t(q)] - kth > slack; }),
                   list.end());
    }
    for (auto &list : of_)
      std::sort(list.begin(), list.end(), [&](int x, int y) { return reduced_[size_t(x)] < reduced_[size_t(y)]; });
  }

  static uint64_t key(std::array<int, 4> m) {
    std::sort(m.begin(), m.end());
    return uint64_t(m[0]) | uint64_t(m[1]) << 16 | uint64_t(m[2]) << 32 | uint64_t(m[3]) << 48;
  }

  // Local improvement of the best grouping: the eight tubes of two of its quads split anew,
  // or a tube left over put in for a member, as long as the sum of spreads falls. A good
  // answer early lets the bounds cut more.
  void polish() {
    if (best_.empty() || quads_.size() > 1'000'000) return;
    if (byKey_.empty())
      for (size_t q = 0; q < quads_.size(); ++q) byKey_.emplace(key(quads_[q].m), int(q));
    auto find = [&](const std::array<int, 4> &m) {
      const auto it = byKey_.find(key(m));
      return it == byKey_.end() ? -1 : it->second;
    };
    std::vector<int> sol = best_;
    double sum = bestSum_;
    for (bool better = true; better;) {
      better = false;
      for (size_t i = 0; i < sol.size(); ++i)
        for (size_t j = i + 1; j < sol.size(); ++j) {
          std::array<int, 8> t;
          for (int k = 0; k < 4; ++k) t[size_t(k)] = quads_[size_t(sol[i])].m[size_t(k)], t[size_t(k + 4)] = quads_[size_t(sol[j])].m[size_t(k)];
          const double now = quads_[size_t(sol[i])].spread + quads_[size_t(sol[j])].spread;
          // The 35 ways to split eight into two fours: t[0] with three of the other seven.
          for (int mask = 0; mask < 128; ++mask) {
            if (std::popcount(unsigned(mask)) != 3) continue;
            std::array<int, 4> x{t[0], 0, 0, 0}, y{};
            int nx = 1, ny = 0;
            for (int k = 1; k < 8; ++k) (mask >> (k - 1) & 1 ? x[size_t(nx++)] : y[size_t(ny++)]) = t[size_t(k)];
            const int qx = find(x), qy = find(y);
            if (qx < 0 || qy < 0) continue;
            const double then = quads_[size_t(qx)].spread + quads_[size_t(qy)].spread;
            if (then < now - kSumSlack) {
              sum += then - now;
              sol[i] = qx, sol[j] = qy;
              better = true;
              break;
            }
          }
        }
      std::vector<char> used(size_t(n_), 0);
      for (int q : sol)
        for (int m : quads_[size_t(q)].m) used[size_t(m)] = 1;
      for (size_t i = 0; i < sol.size(); ++i)
        for (int t = 0; t < n_; ++t) {
          if (used[size_t(t)]) continue;
          for (int k = 0; k < 4; ++k) {
            std::array<int, 4> m = quads_[size_t(sol[i])].m;
            const int out = m[size_t(k)];
            m[size_t(k)] = t;
            const int q = find(m);
            if (q >= 0 && quads_[size_t(q)].spread < quads_[size_t(sol[i])].spread - kSumSlack) {
              sum += quads_[size_t(q)].spread - quads_[size_t(sol[i])].spread;
              sol[i] = q;
              used[size_t(out)] = 0, used[size_t(t)] = 1;
              better = true;
              break;
            }
          }
        }
    }
    consider(sol, sum);
  }

  // Closest quads first while they fit: a first answer for the bounds to work against.
  void greedy(const Bits &all) {
    std::vector<int> order(quads_.size());
    for (size_t q = 0; q < order.size(); ++q) order[q] = int(q);
    std::sort(order.begin(), order.end(), [&](int x, int y) { return quads_[size_t(x)].spread < quads_[size_t(y)].spread; });
    Bits free = all;
    std::vector<int> chosen;
    double sum = 0.0;
    for (int q : order)
      if (live(q, free)) {
        chosen.push_back(q);
        sum += quads_[size_t(q)].spread;
        for (int m : quads_[size_t(q)].m) free.reset(m);
      }
    consider(chosen, sum);
  }

  bool outOfTime() {
    if (timedOut_) return true;
    if ((++nodes_ & 255) == 0 && Clock::now() > deadline_) timedOut_ = true;
    return timedOut_;
  }

  void search(Bits free, std::vector<int> &chosen, double sum) {
    if (outOfTime()) return;
    // Each free tube's cheapest quad among the free ones, by reduced cost; a tube without
    // one can only be left over. Dropping such a tube kills no quad, so one pass finds them all.
    std::vector<double> cheapest(size_t(n_), 0.0);
    free.forEach([&](int t) {
      const auto &list = of_[size_t(t)];
      size_t k = 0;
      while (k < list.size() && !live(list[k], free)) ++k;
      if (k == list.size()) free.reset(t);
      else cheapest[size_t(t)] = reduced_[size_t(list[k])];
    });
    consider(chosen, sum);
    if (!free.any()) return;

    // The same free tubes reached before with as many quads for no more spread: whatever
    // follows was tried from there already. Different quads often leave the same tubes over.
    if (const auto seen = reached_.find(free); seen != reached_.end()) {
      const auto [c0, s0] = seen->second;
      if (c0 > int(chosen.size()) || (c0 == int(chosen.size()) && (countOnly_ || s0 <= sum + kSumSlack))) return;
      seen->second = {int(chosen.size()), sum};
    } else if (reached_.size() < kMaxReached) {
      reached_.emplace(free, std::make_pair(int(chosen.size()), sum));
    }

    // At most a quarter of each connected piece, rounded down.
    int more = 0;
    {
      Bits seen(n_);
      std::vector<int> stack;
      free.forEach([&](int s) {
        if (seen.test(s)) return;
        int size = 0;
        seen.set(s);
        stack.push_back(s);
        while (!stack.empty()) {
          const int t = stack.back();
          stack.pop_back();
          ++size;
          (adj_[size_t(t)] & free).forEach([&](int u) {
            if (!seen.test(u)) {
              seen.set(u);
              stack.push_back(u);
            }
          });
        }
        more += size / 4;
      });
    }
    if (countOnly_) {
      // Each quad is worth its members' prices plus what is left of 1, shared out over its
      // members; no member's share exceeds its price plus a quarter of what its cheapest
      // quad leaves. m quads need 4m tubes whose shares reach m.
      std::vector<double> share;
      free.forEach([&](int t) { share.push_back(price_[size_t(t)] + (1.0 - cheapest[size_t(t)]) / 4); });
      std::sort(share.begin(), share.end(), std::greater<>());
      int m = 0;
      double top = 0.0;
      while (m < more) {
        const double next = top + share[size_t(4 * m)] + share[size_t(4 * m + 1)] + share[size_t(4 * m + 2)] + share[size_t(4 * m + 3)];
        if (next < m + 1 - 1e-9) break;
        top = next;
        ++m;
      }
      more = m;
    }
    const int count = int(chosen.size()), bestCount = int(best_.size());
    if (count + more < bestCount || (countOnly_ && count + more == bestCount)) return;
    if (count + more == bestCount) {
      // The spread of a quad is its reduced cost less its members' prices, and its reduced
      // cost is at least the cheapest of each member's. Shared out over the members, or the
      // prices and the cheapest costs bounded apart (the cheapest tubes grouped four by four,
      // every fourth of them): both are lower bounds, and the larger is taken.
      const int need = bestCount - count;
      std::vector<double> share, cost, neg;
      free.forEach([&](int t) {
        share.push_back(cheapest[size_t(t)] / 4 - price_[size_t(t)]);
        cost.push_back(cheapest[size_t(t)]);
        neg.push_back(-price_[size_t(t)]);
      });
      const auto smallest = [&](std::vector<double> &x, int m) {
        std::partial_sort(x.begin(), x.begin() + m, x.end());
        return m;
      };
      double shared = sum, apart = sum;
      smallest(share, 4 * need);
      for (int i = 0; i < 4 * need; ++i) shared += share[size_t(i)];
      smallest(neg, 4 * need);
      smallest(cost, 4 * need);
      for (int i = 0; i < 4 * need; ++i) apart += neg[size_t(i)] + (i % 4 == 3 ? cost[size_t(i)] : 0.0);
      if (std::max(shared, apart) >= bestSum_ - kSumSlack) return;
    }

    // The tube whose cheapest quad is the dearest: the hardest to place, decided first.
    int v = -1;
    free.forEach([&](int t) {
      const double x = cheapest[size_t(t)] / 4 - price_[size_t(t)];
      if (v < 0 || x > cheapest[size_t(v)] / 4 - price_[size_t(v)]) v = t;
    });
    for (int q : of_[size_t(v)]) {
      if (!live(q, free)) continue;
      Bits rest = free;
      for (int m : quads_[size_t(q)].m) rest.reset(m);
      chosen.push_back(q);
      search(rest, chosen, sum + quads_[size_t(q)].spread);
      chosen.pop_back();
      if (timedOut_) return;
    }
    free.reset(v);
    search(free, chosen, sum);
  }

  const Compatibility &c_;
  std::vector<int> tubes_; // local index -> index in the lot
  int n_;
  Clock::time_point deadline_;
  std::vector<Bits> adj_;
  std::vector<Quad> quads_;
  std::vector<std::vector<int>> of_; // quads of each tube, cheapest reduced cost first
  std::vector<double> price_;          // of each tube
  std::vector<double> reduced_;        // of each quad: its spread plus its members' prices
  Bits inQuad_;
  std::unordered_map<Bits, std::pair<int, double>, BitsHash> reached_; // quads and their sum
  std::vector<int> best_;
  double bestSum_ = std::numeric_limits<double>::infinity();
  long long nodes_ = 0;
  bool timedOut_ = false, truncated_ = false;
  std::unordered_map<uint64_t, int> byKey_; // quad by its members
  bool countOnly_ = false;
  bool polishing_ = false; // searching for the most quads, whatever their spread
};

} // namespace

Grouping SearchQuadPart(const Compatibility &c, std::vector<int> part, std::chrono::steady_clock::time_point deadline) {
  return PartSearch(c, std::move(part), deadline).run();
}

} // namespace match
