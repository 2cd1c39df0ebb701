// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/Session.h"

#include "link/QtSerialPort.h"
#include "quicktest/Points.h"

#include <algorithm>

Session::Session(std::unique_ptr<SerialPort> port, QObject *parent)
    : QObject(parent), MSComm1(port ? std::move(port) : std::make_unique<QtSerialPort>()) {
  setObjectName(QStringLiteral("session"));
  dblMeasMatrix = NewMatrix();
  for (int r : {kCurrentBlock, kStoredBlock, kFitBlock}) dblMeasMatrix[static_cast<size_t>(r)][0] = -1;
}

Session::~Session() { blnClosing = true; }

double &Session::calVar(int k) {
  double *v[10] = {&dblCalVar1, &dblCalVar2, &dblCalVar3, &dblCalVar4, &dblCalVar5,
                   &dblCalVar6, &dblCalVar7, &dblCalVar8, &dblCalVar9, &dblCalVar10};
  return *v[std::clamp(k, 1, 10) - 1];
}

namespace {
// Full heat is the set-up's heater exactly, so the points' commands stay what they always were.
double QuickTestHeater(double heater, double pct) { return pct == 100 ? heater : heater * pct / 100; }
} // namespace

void Session::ComposeQTTMatrix() {
  ComposeMatrix();
  const quicktest::TriodeSettings s{
      {dblQTTVa1, dblQTTVa1Proc}, {dblQTTVa2, dblQTTVa2Proc}, {dblQTTVg, dblQTTVgProc}};
  quicktest::ComposeTriode(dblMeasMatrix, s, QuickTestHeater(dblMeasMatrix[0][3], dblQTHeaterPct));
}

void Session::ComposeQTPMatrix() {
  ComposeMatrix();
  const quicktest::PentodeSettings s{
      {dblQTPVa, dblQTPVaProc}, {dblQTPVs, dblQTPVsProc}, {dblQTPVg, dblQTPVgProc}};
  quicktest::ComposePentode(dblMeasMatrix, s, QuickTestHeater(dblMeasMatrix[0][3], dblQTHeaterPct));
}

void Session::StartQuickMatrix(int kind) {
  blnComplianceError = false;
  ResetMatrix();
  if (kind == 1)
    ComposeQTTMatrix();
  else
    ComposeQTPMatrix();
}

PointRunEnd Session::RunQuickTest(int kind) {
  using namespace quicktest;
  StartQuickMatrix(kind);

  const int total = pointCount();
  return RunPoints(quickTestAllowed(), [this, total](int row) { m_view->pointMeasured(row + 1, total); });
}

// Settings can come from a setup file unchecked: no point goes out beyond what the windows
// allow, nor with a heater outside the limits of the measurement type in use.
std::function<bool(const MatrixRow &)> Session::quickTestAllowed() {
  QPointer<Session> self(this);
  return [self](const MatrixRow &row) {
    if (!self) return false;
    const auto typeLimits = SetpointLimits(self->setup);
    return typeLimits && RowWithinLimits(row, quicktest::PointLimits((*typeLimits)[0]));
  };
}
