// SPDX-License-Identifier: GPL-3.0-or-later
// The session's exchanges with the instrument: commands out with their echo, results in,
// settings, heater and ping. The front end sees each character and field as it happens.
#include "session/Session.h"

#include "base/Numbers.h"
#include "base/Ui.h"
#include "link/CommandStrings.h"
#include "link/EchoLink.h"
#include "link/Ping.h"
#include "link/ResultDecoding.h"

namespace {
ShownField field(const QString &v, int16_t count) { return {v, count}; }
} // namespace

void Session::ComposeMeasString(int16_t i, QString &strCommandString, const QString &strCommand) {
  if (i < 0 || static_cast<size_t>(i) >= dblMeasMatrix.size()) return;
  const auto &row = dblMeasMatrix[static_cast<size_t>(i)];
  const double va = row[6], vs = row[5], vg = row[4], vf = row[3];
  const PointCounts c = ComposeCounts(va, vs, vg, vf, dblVsup, heaterReference(), dblCalVar1,
                                      dblCalVar2, dblCalVar6);
  const ShownField shown[4] = {field(ShortestText(Decimals(va, 1)), c.a),
                               field(ShortestText(Decimals(vs, 1)), c.b),
                               field(ShortestText(Decimals(vg, 2)), c.c),
                               field(ShortestText(Decimals(vf, 2)), c.d)};
  m_view->commandFieldsShown(shown);
  strCommandString = PointCommand(strCommand, c);
}

void Session::SndSettings(bool &blnFault) {
  const int ia = choices.cboIaRange, is = choices.cboIsRange;
  const int avg = choices.cboAverage, compl_ = choices.cboCompliance;
  m_view->settingsShown(RangeCode(ia), RangeCode(is), AverageCode(avg), ComplianceCode(compl_));
  SndString(SettingsCommand(ia, is, avg, compl_), blnFault);
}

void Session::SetFilament(double dblHeaterVoltage, bool &blnFault) {
  const int16_t count = HeaterCount(dblHeaterVoltage, heaterReference());
  const QString zero = QStringLiteral("0");
  const ShownField shown[4] = {field(zero, 0), field(zero, 0), field(zero, 0),
                               field(ShortestText(dblHeaterVoltage), count)};
  m_view->commandFieldsShown(shown);
  SndString(HeaterCommand(count), blnFault);
}

namespace {
// Opens the port the first time a command needs it. `report` is false when the caller's fault
// flag is already set, so that one broken connection shows one message.
bool openIfNeeded(SerialPort *port, int16_t comPort, bool report) {
  if (!port) return false;
  if (port->isOpen()) return true;
  QString error;
  if (port->open(comPort, &error)) return true;
  if (report)
    ui::warning(error.isEmpty() ? QStringLiteral("Com Port %1 cannot be opened.").arg(comPort) : error);
  return false;
}
} // namespace

void Session::SndString(const QString &strCommandString, bool &blnFault) {
  if (!openIfNeeded(MSComm1.get(), intCOMport, !blnFault)) blnFault = true;
  m_view->linkLinesCleared();
  if (blnFault) return;

  const comm::EchoResult r = comm::SendEchoed(
      *MSComm1, strCommandString.toLatin1(), [this](char c) { m_view->linkCharSent(c); },
      [this](char c) { m_view->linkCharEchoed(c); });
  if (r == comm::EchoResult::WrongEcho) {
    ui::warning(comm::kWrongEchoMessage);
    blnFault = true;
  } else if (r == comm::EchoResult::NoEcho) {
    ui::warning(comm::kNoEchoMessage);
    blnFault = true;
  }
}

void Session::RecString(QString &strResultString, bool &blnFault) {
  strResultString.clear();
  if (blnFault || !MSComm1) return;
  QByteArray received;
  const bool complete = comm::ReceiveResult(*MSComm1, received);
  strResultString = QString::fromLatin1(received);
  if (!complete) {
    ui::warning(comm::kInterruptedMessage);
    blnFault = true;
  }
}

void Session::SndEsc() {
  if (!openIfNeeded(MSComm1.get(), intCOMport, true)) return;
  MSComm1->writeByte(comm::kEscapeChar);
}

bool Session::portIsOpen() const { return MSComm1 && MSComm1->isOpen(); }

void Session::closePort() {
  if (MSComm1) MSComm1->close();
  blnAnswered = false;
  m_view->linkStateChanged();
}

void Session::DeComposeString(int16_t i, const QString &strResultString) {
  if (i < 0 || static_cast<size_t>(i) >= dblMeasMatrix.size()) return;
  DecodeInputs in;
  in.vsup = dblVsup;
  in.cal1 = dblCalVar1;
  in.cal2 = dblCalVar2;
  in.cal3 = dblCalVar3;
  in.cal4 = dblCalVar4;
  in.cal5 = dblCalVar5;
  in.cal7 = dblCalVar7;
  in.averagePosition = choices.cboAverage;
  const DecodedResult r = DecodeResult(strResultString, in);

  auto &row = dblMeasMatrix[static_cast<size_t>(i)];
  if (r.complianceError) blnComplianceError = true;
  dblVsupMeas = r.value[6];
  row[1] = r.ia;
  row[2] = r.is;
  if (blnVoltageCorrection) {
    row[6] = r.va;
    row[5] = r.vs;
  }
  m_view->resultShown(r);
}

bool Session::DoPing() {
  bool fault = false;
  SndSettings(fault);
  if (!fault) SndString(kPingCommand, fault);
  if (!fault) {
    QString result;
    RecString(result, fault);
    // The answer is decoded through row 999, the last of the current block. A full
    // measurement keeps its last point there, so the row is put back once the supply is read.
    if (!fault) {
      const MatrixRow kept = dblMeasMatrix[999];
      DeComposeString(999, result);
      dblMeasMatrix[999] = kept;
    }
  }
  if (!fault) {
    const SupplyVerdict v = CheckSupply(dblVsupMeas);
    if (!v.warning.isEmpty()) ui::warning(v.warning);
    dblVsup = v.vsup;
    blnAnswered = true;
    dblSupplyAnswered = dblVsupMeas;
    m_view->linkStateChanged();
    return true;
  }
  blnAnswered = false;
  m_view->linkStateChanged();
  ui::warning(kFixConnectionMessage);
  GotoGroundState();
  return false;
}
