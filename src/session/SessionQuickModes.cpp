// SPDX-License-Identifier: GPL-3.0-or-later
// The quick test at the data-sheet current (the grid voltage searched point by point) and the
// life test (the quick test again with the heater turned down).
#include "session/Session.h"

#include "base/Numbers.h"
#include "base/Ui.h"
#include "link/CommandStrings.h"
#include "link/Ping.h"
#include "measure/MeasTypes.h"
#include "quicktest/Points.h"

#include <QPointer>

#include <cmath>

namespace {

constexpr double kGridStepVolts = 50.0 / 1023.0; // the grid converter's step

bool Pump(const QPointer<Session> &self) {
  ui::processEvents();
  return self && !self->blnClosing;
}

// The quick-test settings' grid centre and step of a kind, put back when the scope ends.
class GridSettings {
public:
  GridSettings(Session &s, int kind)
      : m_vg(kind == 1 ? s.dblQTTVg : s.dblQTPVg), m_pct(kind == 1 ? s.dblQTTVgProc : s.dblQTPVgProc),
        m_keptVg(m_vg), m_keptPct(m_pct) {}
  ~GridSettings() {
    m_vg = m_keptVg;
    m_pct = m_keptPct;
  }
  GridSettings(const GridSettings &) = delete;
  GridSettings &operator=(const GridSettings &) = delete;
  double &vg() { return m_vg; }
  double &pct() { return m_pct; }

private:
  double &m_vg, &m_pct;
  const double m_keptVg, m_keptPct;
};

} // namespace

PointRunEnd Session::RunQuickTestAtCurrent(int kind, double targetIa1, double targetIa2, quicktest::ModeRun &run) {
  using namespace quicktest;
  QPointer<Session> self(this);
  run = ModeRun{};
  run.mode = Mode::AtCurrent;
  run.sections = kind == 1 && targetIa2 > 0 ? 2 : 1;
  const Busy busy(*this);
  {
    // The working point of the test's points is the template of every search point.
    StartQuickMatrix(kind);
    const MatrixRow tmpl = dblMeasMatrix[kind == 1 ? 2 : 1];
    const auto allowed = quickTestAllowed();
    const double cal6 = dblCalVar6;
    // The grid voltage the instrument applies for a set-point: the converter's count back.
    auto applied = [cal6](double vg) { return GridCount(vg, cal6) * -50.0 / (1023.0 * cal6); };

    bool blnFault = false, outOfLimits = false, gone = false;
    std::vector<GridPoint> second; // section 2's current at every point measured
    auto measure = [&](double vg) -> std::optional<GridPoint> {
      if (blnFault || outOfLimits) return std::nullopt;
      if (!Pump(self)) return gone = true, std::nullopt;
      if (intMeasStat != kMeasuring) return std::nullopt; // aborted
      MatrixRow row = tmpl;
      row[4] = vg;
      if (!allowed(row) || !HeaterSupplySound()) return outOfLimits = true, std::nullopt;
      dblMeasMatrix[0] = row;
      dblMeasMatrix[1][0] = 0;
      QString strCommandString, strResultString;
      ComposeMeasString(0, strCommandString, QStringLiteral("10"));
      SndString(strCommandString, blnFault);
      if (blnFault) return std::nullopt;
      RecString(strResultString, blnFault);
      if (blnFault) return std::nullopt;
      DeComposeString(0, strResultString);
      const double a = applied(vg);
      second.push_back({a, dblMeasMatrix[0][2]});
      return GridPoint{a, dblMeasMatrix[0][1]};
    };

    const double start = kind == 1 ? dblQTTVg : dblQTPVg;
    SndSettings(blnFault);
    run.search[0] = FindGridForCurrent(targetIa1, start, kGridBounds, applied, measure);
    if (gone || !self) return PointRunEnd::Gone;
    if (run.search[0].state == GridSearchState::Found && run.sections == 2) {
      // Section 2's search starts from every point section 1 measured.
      auto measure2 = [&](double vg) -> std::optional<GridPoint> {
        if (!measure(vg)) return std::nullopt;
        return second.back();
      };
      run.search[1] = FindGridForCurrent(targetIa2, run.search[0].vg, kGridBounds, applied, measure2, second);
      if (gone || !self) return PointRunEnd::Gone;
    }
    // The search's points are no result: the test's points take their place.
    dblMeasMatrix[0] = tmpl;
    if (!blnFault) SndString(kEndCommand, blnFault);
    if (blnFault) {
      ui::warning(kFixConnectionMessage);
      if (!self) return PointRunEnd::Gone;
      GotoGroundState();
      return PointRunEnd::Fault;
    }
    if (outOfLimits) return PointRunEnd::OutOfLimits;
    for (int k = 0; k < run.sections; ++k) {
      const GridSearch &g = run.search[size_t(k)];
      if (g.state == GridSearchState::Stopped) return PointRunEnd::Ended; // aborted: no test
      if (g.state != GridSearchState::Found) {
        const QString what = run.sections == 2 ? QStringLiteral("Ia%1").arg(k + 1) : QStringLiteral("Ia");
        run.message = GridSearchMessage(g, k == 0 ? targetIa1 : targetIa2, kGridBounds, what);
        return PointRunEnd::Ended;
      }
      run.vg[size_t(k)] = g.vg;
    }
  }
  return RunQuickTestAtGrid(kind, run);
}

PointRunEnd Session::RunQuickTestAtGrid(int kind, const quicktest::ModeRun &run) {
  using namespace quicktest;
  if (run.mode != Mode::AtCurrent || !run.vg[0]) return RunQuickTest(kind);
  QPointer<Session> self(this);
  GridSettings grid(*this, kind);
  // A tube that needs little bias: its percentage of the grid voltage can be smaller than the
  // converter's step, and then the grid-low and grid-high points coincide. Two steps at least,
  // as far as the grid's upper bound leaves room.
  const double vg0 = *run.vg[0];
  const double step = std::min(std::max(StepVolts(vg0, grid.pct(), true), 2 * kGridStepVolts), kGridBounds.hi - vg0);
  grid.vg() = vg0;
  grid.pct() = vg0 != 0 ? step / std::abs(vg0) * 100 : 0;
  PointRunEnd end = RunQuickTest(kind);
  if (!self) return PointRunEnd::Gone;
  if (end != PointRunEnd::Ended || kind != 1 || !run.vg[1] || intMeasStat != kMeasuring) return end;
  const double cal6 = dblCalVar6;
  if (GridCount(*run.vg[1], cal6) == GridCount(*run.vg[0], cal6)) return end;
  // Section 2 at its own grid voltage, with the grid step of section 1 in volts, so that the
  // merged points give each section's slopes over the same grid step.
  const MeasMatrix first = dblMeasMatrix;
  grid.vg() = *run.vg[1];
  grid.pct() = *run.vg[1] != 0 ? step / std::abs(*run.vg[1]) * 100 : 0;
  end = RunQuickTest(kind);
  if (!self) return PointRunEnd::Gone;
  if (end != PointRunEnd::Ended) return end;
  MeasMatrix merged = first;
  for (int r = 0; r < kTriodePoints; ++r) {
    merged[size_t(r)][2] = dblMeasMatrix[size_t(r)][2];
    merged[size_t(r)][5] = dblMeasMatrix[size_t(r)][5];
  }
  dblMeasMatrix = merged;
  return end;
}

PointRunEnd Session::RunLifeTest(int kind, double heaterPct, quicktest::ModeRun &run) {
  using namespace quicktest;
  QPointer<Session> self(this);
  const Busy busy(*this);
  run.lifeHeaterPct = heaterPct;
  run.lifePoints.clear();
  run.lifeMessage.clear();
  MeasMatrix composed = dblMeasMatrix;
  ::ComposeMatrix(composed, setup, choices.chkMeasLog);
  const double full = composed[0][3];
  const double reduced = full * heaterPct / 100;
  if (!kLifeHeaterBounds.contains(heaterPct) || !HeaterWithinLimits(reduced) || !HeaterWithinLimits(full)) {
    run.lifeMessage = QStringLiteral("The life test's heater of %1 V (%2 % of %3 V) is outside the limits; no life test was made")
                          .arg(ShortestText(Decimals(reduced, 2)), ShortestText(heaterPct), ShortestText(full));
    return PointRunEnd::Ended;
  }
  const MeasMatrix kept = dblMeasMatrix;
  const bool keptCompliance = blnComplianceError;
  auto restore = [&] {
    dblQTHeaterPct = 100;
    dblMeasMatrix = kept;
    blnComplianceError = keptCompliance;
  };
  bool blnFault = false;
  dblQTHeaterPct = heaterPct;
  SetFilament(reduced, blnFault);
  PointRunEnd end = PointRunEnd::Ended;
  if (!blnFault) {
    // The cathode cools slowly: read until it has settled at the lower heat. At the
    // data-sheet current the readings are taken at the grid voltage found.
    std::optional<GridSettings> grid;
    if (run.mode == Mode::AtCurrent && run.vg[0]) {
      grid.emplace(*this, kind);
      grid->vg() = *run.vg[0];
    }
    const WarmUpEnd w = WarmUp(kind, -1);
    grid.reset();
    if (!self) return PointRunEnd::Gone;
    end = w.end;
    if (end == PointRunEnd::Ended && intMeasStat == kMeasuring) {
      end = RunQuickTestAtGrid(kind, run);
      if (!self) return PointRunEnd::Gone;
      const int points = kind == 1 ? kTriodePoints : kPentodePoints;
      if (end == PointRunEnd::Ended && intMeasStat == kMeasuring)
        for (int r = 0; r < points; ++r) run.lifePoints.push_back(dblMeasMatrix[size_t(r)]);
    }
    if (end == PointRunEnd::Fault || end == PointRunEnd::Gone) {
      if (self) restore();
      return end;
    }
    if (run.lifePoints.empty() && end == PointRunEnd::Ended) run.lifeMessage = QStringLiteral("The life test was stopped");
    blnFault = false;
    SetFilament(full, blnFault); // back to full heat for whatever comes next
  }
  restore();
  if (blnFault) {
    ui::warning(kFixConnectionMessage);
    if (!self) return PointRunEnd::Gone;
    GotoGroundState();
    return PointRunEnd::Fault;
  }
  if (end == PointRunEnd::OutOfLimits) run.lifeMessage = QStringLiteral("A point of the life test is outside the limits; the life test was stopped");
  return end;
}
