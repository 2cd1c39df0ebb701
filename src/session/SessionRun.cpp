// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement matrix actions and the run control: the start and abort buttons, the heater
// ramp, the measurement loop and the return to the ground state.
#include "session/Session.h"

#include "base/Ui.h"
#include "link/CommandStrings.h"
#include "link/Ping.h"
#include "measure/MeasTypes.h"
#include "measure/SetupState.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace {

// Short naps between event pumps keep the waits responsive without spinning a core.
constexpr int kPollNapMs = 10;

// Lets the front end's events run. False when the session went away meanwhile (the program
// ends, or its owner deleted it): the caller must then return at once without touching it.
bool Pump(const QPointer<Session> &self) {
  ui::processEvents();
  return self && !self->blnClosing;
}

} // namespace

// Set-up values can reach the state without a commit's checks (a setup file): the usual checks
// run until they pass, so every composed point lies within the type's limits.
bool Session::CheckSetupForRun() {
  QPointer<Session> self(this);
  bool changed = false;
  for (int pass = 0; pass < 32; ++pass) { // each pass corrects one value; a few suffice
    const auto msg = ::CheckMeasFields(setup, dblVheat, names.const2Shown);
    if (!msg) break;
    changed = true;
    ui::warning(*msg);
    if (!self || blnClosing) return false;
  }
  for (const QString &m : ClampVar2List(setup)) {
    changed = true;
    ui::warning(m);
    if (!self || blnClosing) return false;
  }
  if (changed) m_view->measFieldsChanged();
  return true;
}

// The heater target must lie within the type's heater limits at the moment of sending: the
// limits can change during a ramp (a new type or a new external heater voltage).
bool Session::HeaterWithinLimits(double vh) const {
  const auto lim = SetpointLimits(setup);
  return lim && (*lim)[0].contains(vh) && HeaterSupplySound();
}

bool Session::HeaterSupplySound() const {
  return !choices.chkExtVheat || (dblVheat >= 1 && dblVheat <= 40);
}

void Session::ComposeMatrix() { ::ComposeMatrix(dblMeasMatrix, setup, choices.chkMeasLog); }

void Session::ResetMatrix() {
  dblMeasMatrix[kCurrentBlock][0] = -1;
  dblMeasMatrix[kFitBlock][0] = -1;
  blnCursorOn = false;
  blnComplianceError = false;
  matchOverlay.reset(); // a matched group's families belong to the plot they were shown on
}

void Session::Store() {
  for (int r = 0; r < kBlockRows; ++r)
    dblMeasMatrix[static_cast<size_t>(kStoredBlock + r)] = dblMeasMatrix[static_cast<size_t>(r)];
}

void Session::MeasStart() {
  QPointer<Session> self(this);
  switch (intMeasStat) {
  case kGround:
    intMeasStat = kHeating;
    // The bar is the ramp's heater level: a stale 100 (after "Send esc") would make the
    // first step a full-power one.
    intHeaterLevel = 0;
    m_view->heaterLevelChanged();
    DoPing();
    if (!self || blnClosing) return;
    m_view->runStateChanged();
    DoHeater();
    break;
  case kHeating:
    intMeasStat = kHeatFull;
    m_view->runStateChanged();
    break;
  case kReady:
    intMeasStat = kMeasuring;
    // Show state 5 while the loop runs: "Measuring!" in place of a hidden start button.
    m_view->runStateChanged();
    DoMeasurement();
    if (!self || blnClosing) return;
    m_view->runStateChanged();
    break;
  default:
    break;
  }
}

void Session::MeasStop() {
  QPointer<Session> self(this);
  switch (intMeasStat) {
  case kHeating:
    intMeasStat = kHeatOff;
    m_view->runStateChanged();
    break;
  case kReady:
    intMeasStat = kHeatOff;
    DoHeater();
    if (!self || blnClosing) return;
    m_view->runStateChanged();
    break;
  case kMeasuring:
    intMeasStat = kReady;
    m_view->runStateChanged();
    break;
  default:
    break;
  }
}

void Session::DoHeater() {
  QPointer<Session> self(this);
  const Busy busy(*this);
  // A failed ping has already returned to the ground state: leave the data of the last
  // measurement where it is.
  if (intMeasStat < kHeating || intMeasStat > kHeatOff) return;
  if (intMeasStat != kHeatOff && !CheckSetupForRun()) return;
  ComposeMatrix();
  const double vh = dblMeasMatrix[0][3];

  bool blnFault = false;
  while (intMeasStat >= kHeating && intMeasStat <= kHeatOff && !blnFault) {
    const double t0 = ui::now();
    while (ui::now() - t0 < 1.0 && intMeasStat == kHeating) {
      if (!Pump(self)) return;
      ui::sleepMs(kPollNapMs);
    }
    if (blnClosing) return;

    if (intMeasStat != kHeatOff && intMeasStat != kGround && !HeaterWithinLimits(vh)) {
      ui::warning(QStringLiteral("The heater voltage is outside the limits of the measurement "
                                 "type; the heater is switched off"));
      if (!self || blnClosing) return;
      intMeasStat = kHeatOff;
    }
    if (intMeasStat == kHeating) {
      intHeaterLevel = std::min(intHeaterLevel + 10, 100);
      if (intHeaterLevel >= 100) intMeasStat = kReady;
    } else if (intMeasStat == kHeatFull) {
      intHeaterLevel = 100;
      intMeasStat = kReady;
    } else {
      intHeaterLevel = 0;
      intMeasStat = kGround;
    }
    dblHeaterFullAt = -1;
    m_view->heaterLevelChanged();
    m_view->runStateChanged();
    SetFilament(intHeaterLevel * vh / 100.0, blnFault);
    if (!blnFault && intHeaterLevel >= 100) dblHeaterFullAt = ui::now();
  }
  if (blnFault) {
    ui::warning(kFixConnectionMessage);
    if (!self) return;
    GotoGroundState();
  }
}

PointRunEnd Session::RunPoints(const std::function<bool(const MatrixRow &)> &allowed,
                               const std::function<void(int row)> &measured) {
  QPointer<Session> self(this);
  const Busy busy(*this);
  Session &f = *this;
  bool blnFault = false;
  bool outOfLimits = false;
  f.SndSettings(blnFault);
  for (int row = 0;; ++row) {
    if (row >= kBlockRows || f.dblMeasMatrix[static_cast<size_t>(row)][0] == 0) break;
    if (blnFault) break;
    if (f.intMeasStat != kMeasuring) break;
    if (!Pump(self)) return PointRunEnd::Gone;
    const auto i = static_cast<int16_t>(row);
    // The rows may have been composed under other limits, or edited while the delay ran:
    // never send what the limits in force do not allow.
    if (!allowed(f.dblMeasMatrix[static_cast<size_t>(row)]) || !HeaterSupplySound()) {
      outOfLimits = true;
      break;
    }
    QString strCommandString;
    if (std::floor(f.setup.dblDelay) > 0) {
      f.ComposeMeasString(i, strCommandString, QStringLiteral("20"));
      f.SndString(strCommandString, blnFault);
      const double t0 = ui::now();
      while (std::floor(f.setup.dblDelay) > ui::now() - t0 && f.intMeasStat == kMeasuring) {
        ui::sleep100();
        if (!Pump(self)) return PointRunEnd::Gone;
      }
      if (!blnFault && (!allowed(f.dblMeasMatrix[static_cast<size_t>(row)]) || !HeaterSupplySound())) {
        outOfLimits = true;
        break;
      }
    }
    if (blnFault) continue; // the fault is handled at the top of the loop
    f.ComposeMeasString(i, strCommandString, QStringLiteral("10"));
    f.SndString(strCommandString, blnFault);
    if (f.blnDebugPause) {
      const double t0 = ui::now();
      while (ui::now() - t0 < 3.0 && f.intMeasStat == kMeasuring) {
        if (!Pump(self)) return PointRunEnd::Gone;
        ui::sleepMs(kPollNapMs);
      }
    }
    if (blnFault) continue;
    QString strResultString;
    f.RecString(strResultString, blnFault);
    if (blnFault) continue;
    double &curve = f.dblMeasMatrix[static_cast<size_t>(row)][0];
    curve = std::abs(curve);
    f.DeComposeString(i, strResultString);
    if (measured) measured(row);
  }

  if (!blnFault) f.SndString(kEndCommand, blnFault);
  if (blnFault) {
    ui::warning(kFixConnectionMessage);
    if (!self) return PointRunEnd::Gone;
    f.GotoGroundState();
    return PointRunEnd::Fault;
  }
  return outOfLimits ? PointRunEnd::OutOfLimits : PointRunEnd::Ended;
}

Session::WarmUpEnd Session::WarmUp(int run, double fixedSeconds,
                                   const std::function<void(const WarmUpEnd &)> &reading) {
  QPointer<Session> self(this);
  const Busy busy(*this);
  WarmUpEnd out;
  if (!CheckSetupForRun()) return out.end = PointRunEnd::Gone, out;
  // The readings are no result: whatever the matrix held stays.
  const MeasMatrix kept = dblMeasMatrix;
  const bool keptCompliance = blnComplianceError;
  auto restore = [&] {
    dblMeasMatrix = kept;
    blnComplianceError = keptCompliance;
  };
  if (run == 1)
    ComposeQTTMatrix();
  else if (run == 2)
    ComposeQTPMatrix();
  else
    ComposeMatrix();
  const std::function<bool(const MatrixRow &)> allowed =
      run == 1 || run == 2 ? quickTestAllowed()
                           : std::function<bool(const MatrixRow &)>(
                                 [this](const MatrixRow &row) { return RowWithinLimits(row, setup); });

  // Decoding writes the measured electrode voltages into the row: each reading must go out
  // with the set-points, not with what the last one measured.
  const MatrixRow first = dblMeasMatrix[0];
  bool blnFault = false;
  SndSettings(blnFault);
  double t0 = -1;
  while (!blnFault && intMeasStat == kMeasuring) {
    if (!Pump(self)) return out.end = PointRunEnd::Gone, out;
    if (intMeasStat != kMeasuring) break;
    if (!allowed(dblMeasMatrix[0]) || !HeaterSupplySound()) {
      out.end = PointRunEnd::OutOfLimits;
      break;
    }
    const double at = ui::now();
    if (t0 < 0) t0 = at;
    QString strCommandString;
    ComposeMeasString(0, strCommandString, QStringLiteral("10"));
    SndString(strCommandString, blnFault);
    if (blnFault) break;
    QString strResultString;
    RecString(strResultString, blnFault);
    if (blnFault) break;
    DeComposeString(0, strResultString);
    out.readings.push_back(dblMeasMatrix[0][1]);
    dblMeasMatrix[0] = first;
    out.elapsed = at - t0;
    out.state = measure::WarmUpVerdict(out.readings, out.elapsed, fixedSeconds);
    if (reading) reading(out);
    if (!self || blnClosing) return out.end = PointRunEnd::Gone, out;
    if (out.state != measure::WarmUpState::Settling) break;
    // The next reading 2 s after this one; a fixed wait ends on time without one more.
    const double limit = fixedSeconds >= 0 ? fixedSeconds : measure::kWarmUpCapS;
    const double next = std::min(at + measure::kWarmUpIntervalS, t0 + limit);
    while (ui::now() < next && intMeasStat == kMeasuring) {
      if (!Pump(self)) return out.end = PointRunEnd::Gone, out;
      ui::sleepMs(kPollNapMs);
    }
    if (fixedSeconds >= 0 && ui::now() - t0 >= fixedSeconds) {
      out.elapsed = ui::now() - t0;
      out.state = measure::WarmUpState::TimeUp;
      break;
    }
  }
  restore();
  if (!blnFault) SndString(kEndCommand, blnFault);
  if (blnFault) {
    ui::warning(kFixConnectionMessage);
    if (!self) return out.end = PointRunEnd::Gone, out;
    GotoGroundState();
    out.end = PointRunEnd::Fault;
  }
  return out;
}

void Session::DoMeasurement() {
  QPointer<Session> self(this);
  if (!CheckSetupForRun()) return;
  blnComplianceError = false;
  ResetMatrix();
  ComposeMatrix();
  runRecord = model::RunRecord{{dblVsup, heaterReference(), dblCalVar1, dblCalVar2, dblCalVar6, dblCalVar7,
                                blnVoltageCorrection},
                               model::ComplianceMa(choices.cboCompliance)};

  const int total = pointCount();
  const PointRunEnd end = RunPoints(
      [this](const MatrixRow &row) { return RowWithinLimits(row, setup); },
      [this, total](int row) {
        DrawPicture();
        m_view->pointMeasured(row + 1, total);
      });
  if (end == PointRunEnd::Gone) return;
  if (end == PointRunEnd::OutOfLimits) {
    ui::warning(QStringLiteral("A set-point is outside the limits of the measurement type; "
                               "the measurement was stopped"));
    if (!self || blnClosing) return;
  }
  if (intMeasStat == kMeasuring) MeasStop();
  if (!self || blnClosing) return;
  // While measuring the fits wait for the whole block; the run is over, so a Y axis showing
  // a fit or a derivative fills now rather than at the next change.
  DrawPicture();
}

// After a failed exchange the measured points and the stored copy stay: the user can still
// look at them, store and export them.
void Session::GotoGroundState() {
  intMeasStat = kGround;
  dblHeaterFullAt = -1;
  blnAnswered = false;
  intHeaterLevel = 0;
  m_view->heaterLevelChanged();
  m_view->runStateChanged();
  if (portIsOpen()) closePort();
  m_view->linkStateChanged();
}

int Session::pointCount() const {
  int n = 0;
  while (n < kBlockRows && dblMeasMatrix[static_cast<size_t>(n)][0] != 0) ++n;
  return n;
}

Session::Busy::Busy(Session &s) : m_s(&s) { ++s.m_busy; }
Session::Busy::~Busy() {
  if (m_s && --m_s->m_busy == 0) {
    // Told once the routine has unwound, so that whoever waits for the end acts on a session
    // at rest.
    QTimer::singleShot(0, m_s.data(), [s = m_s] {
      if (s && s->m_busy == 0) emit s->busyEnded();
    });
  }
}

bool Session::PowerDown() {
  QPointer<Session> self(this);
  if (m_busy > 0) {
    if (intMeasStat == kMeasuring)
      intMeasStat = kReady; // as Abort: the point in hand is finished, then the end command
    else if (intMeasStat >= kHeating && intMeasStat <= kHeatFull)
      intMeasStat = kHeatOff; // the ramp's next step switches the heater off
    m_view->runStateChanged();
    return false;
  }
  if (intMeasStat != kGround) {
    bool blnFault = false;
    intMeasStat = kGround;
    intHeaterLevel = 0;
    dblHeaterFullAt = -1;
    m_view->heaterLevelChanged();
    m_view->runStateChanged();
    SetFilament(0, blnFault);
    if (!self) return true;
  }
  if (portIsOpen()) closePort();
  return true;
}
