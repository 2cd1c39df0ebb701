// The measurement matrix actions and the run control: the start and abort buttons, the heater
// ramp, the measurement loop and the return to the ground state.
#include "gui/Form1.h"
#include "link/CommandStrings.h"
#include "link/Ping.h"
#include "measure/PointRun.h"
#include "measure/SetupState.h"
#include "base/Ui.h"
#include "gui/FrmCom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int16_t kGround = 0, kHeating = 1, kHeatFull = 2, kHeatOff = 3, kReady = 4,
                  kMeasuring = 5;
// Short naps between event pumps keep the waits responsive without spinning a core.
constexpr int kPollNapMs = 10;

// Lets window events run. False when the window went away meanwhile (closed, or deleted
// by whoever owns it): the caller must then return at once without touching it.
bool Pump(const QPointer<Form1> &self) {
  ui::processEvents();
  return self && !self->blnClosing;
}

// Set-up values can reach the state without a commit's checks (a setup file): run the usual
// checks until they pass, so every composed point lies within the type's limits. False when
// the window went away while a message was up.
bool CheckSetupForRun(const QPointer<Form1> &self) {
  Form1 &f = *self;
  bool changed = false;
  for (int pass = 0; pass < 32; ++pass) { // each pass corrects one value; a few suffice
    const auto msg = ::CheckMeasFields(f.setup, f.dblVheat, !f.txtConst2->isHidden());
    if (!msg) break;
    changed = true;
    ui::warning(*msg);
    if (!self || f.blnClosing) return false;
  }
  for (const QString &m : ClampVar2List(f.setup)) {
    changed = true;
    ui::warning(m);
    if (!self || f.blnClosing) return false;
  }
  if (changed) f.UpdateMeasFields();
  return true;
}

// The heater target must lie within the type's heater limits at the moment of sending: the
// limits can change during a ramp (a new type or a new external heater voltage).
bool HeaterWithinLimits(const Form1 &f, double vh) {
  const auto lim = SetpointLimits(f.setup);
  return lim && (*lim)[0].contains(vh) && HeaterSupplySound(f);
}

} // namespace

bool HeaterSupplySound(const Form1 &f) {
  return !f.chkExtVheat->isChecked() || (f.dblVheat >= 1 && f.dblVheat <= 40);
}

void Form1::ComposeMatrix() { ::ComposeMatrix(dblMeasMatrix, setup, chkMeasLog->isChecked()); }

void Form1::ResetMatrix() {
  dblMeasMatrix[kCurrentBlock][0] = -1;
  dblMeasMatrix[kFitBlock][0] = -1;
  blnCursorOn = false;
  blnComplianceError = false;
}

void Form1::cmdStore_Click() {
  for (int r = 0; r < kBlockRows; ++r)
    dblMeasMatrix[static_cast<size_t>(kStoredBlock + r)] = dblMeasMatrix[static_cast<size_t>(r)];
}

void Form1::cmdMeasStart_Click() {
  QPointer<Form1> self(this);
  switch (intMeasStat) {
  case kGround:
    intMeasStat = kHeating;
    // The bar is the ramp's heater level: a stale 100 (after "Send esc") would make the
    // first step a full-power one.
    ProgressBar1->setValue(0);
    DoPing();
    if (!self || blnClosing) return;
    CommandUpdate();
    DoHeater();
    break;
  case kHeating:
    intMeasStat = kHeatFull;
    CommandUpdate();
    break;
  case kReady:
    intMeasStat = kMeasuring;
    // Show state 5 while the loop runs: "Measuring!" in place of a hidden start button.
    CommandUpdate();
    DoMeasurement();
    if (!self || blnClosing) return;
    CommandUpdate();
    break;
  default:
    break;
  }
}

void Form1::cmdMeasStop_Click() {
  QPointer<Form1> self(this);
  switch (intMeasStat) {
  case kHeating:
    intMeasStat = kHeatOff;
    CommandUpdate();
    break;
  case kReady:
    intMeasStat = kHeatOff;
    DoHeater();
    if (!self || blnClosing) return;
    CommandUpdate();
    break;
  case kMeasuring:
    intMeasStat = kReady;
    CommandUpdate();
    break;
  default:
    break;
  }
}

void Form1::DoHeater() {
  QPointer<Form1> self(this);
  // A failed ping has already returned to the ground state: leave the data of the last
  // measurement where it is.
  if (intMeasStat < kHeating || intMeasStat > kHeatOff) return;
  if (intMeasStat != kHeatOff && !CheckSetupForRun(self)) return;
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

    if (intMeasStat != kHeatOff && intMeasStat != kGround && !HeaterWithinLimits(*this, vh)) {
      ui::warning(QStringLiteral("The heater voltage is outside the limits of the measurement "
                                 "type; the heater is switched off"));
      if (!self || blnClosing) return;
      intMeasStat = kHeatOff;
    }
    if (intMeasStat == kHeating) {
      ProgressBar1->setValue(std::min(ProgressBar1->value() + 10, 100));
      if (ProgressBar1->value() >= 100) intMeasStat = kReady;
    } else if (intMeasStat == kHeatFull) {
      ProgressBar1->setValue(100);
      intMeasStat = kReady;
    } else {
      ProgressBar1->setValue(0);
      intMeasStat = kGround;
    }
    CommandUpdate();
    SetFilament(ProgressBar1->value() * vh / 100.0, blnFault);
  }
  if (blnFault) {
    ui::warning(kFixConnectionMessage);
    if (!self) return;
    GotoGroundState();
  }
}

PointRunEnd RunPoints(Form1 &f, const std::function<bool(const MatrixRow &)> &allowed,
                      const std::function<void(int row)> &measured) {
  QPointer<Form1> self(&f);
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
    if (!allowed(f.dblMeasMatrix[static_cast<size_t>(row)]) || !HeaterSupplySound(f)) {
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
      if (!blnFault && (!allowed(f.dblMeasMatrix[static_cast<size_t>(row)]) || !HeaterSupplySound(f))) {
        outOfLimits = true;
        break;
      }
    }
    if (blnFault) continue; // the fault is handled at the top of the loop
    f.ComposeMeasString(i, strCommandString, QStringLiteral("10"));
    f.SndString(strCommandString, blnFault);
    if (f.frmCom()->chkDebug->isChecked()) {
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

void Form1::DoMeasurement() {
  QPointer<Form1> self(this);
  if (!CheckSetupForRun(self)) return;
  blnComplianceError = false;
  ResetMatrix();
  ComposeMatrix();
  runRecord = model::RunRecord{{dblVsup, chkExtVheat->isChecked() ? dblVheat : dblVsup, dblCalVar1, dblCalVar2,
                                dblCalVar6, dblCalVar7, frmCom()->chkcorrection->isChecked()},
                               model::ComplianceMa(cboCompliance->currentIndex())};

  const PointRunEnd end = RunPoints(
      *this, [this](const MatrixRow &row) { return RowWithinLimits(row, setup); },
      [this](int) { DrawPicture(); });
  if (end == PointRunEnd::Gone || end == PointRunEnd::Fault) return;
  if (end == PointRunEnd::OutOfLimits) {
    ui::warning(QStringLiteral("A set-point is outside the limits of the measurement type; "
                               "the measurement was stopped"));
    if (!self || blnClosing) return;
  }
  if (intMeasStat == kMeasuring) cmdMeasStop_Click();
}

void Form1::CommandUpdate() {
  static const char *const captions[6] = {"Heater on!",    "Heating ...",   "Heater 100% ...",
                                          "Heater off ...", "Measure Curve", "In Progress ..."};
  if (intMeasStat < 0 || intMeasStat > 5) return;
  cmdMeasStart->setText(QString::fromLatin1(captions[intMeasStat]));
  const bool measuring = intMeasStat == kMeasuring;
  cmdMeasStart->setEnabled(!measuring);
  cmdMeasStart->setVisible(!measuring);
  lblInProgress->setVisible(measuring);
}

// After a failed exchange the measured points and the stored copy stay: the user can still
// look at them, store and export them.
void Form1::GotoGroundState() {
  intMeasStat = kGround;
  ProgressBar1->setValue(0);
  CommandUpdate();
  if (portIsOpen()) closePort();
}
