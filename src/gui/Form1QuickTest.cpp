// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the quick tests: its Quick Test button and the two windows.
#include "gui/Form1.h"
#include "gui/QuickTestWindows.h"
#include "gui/WindowPlacement.h"
#include "base/Numbers.h"
#include "quicktest/Points.h"

#include <QLineEdit>

namespace {
// Quantity, unit and bounds of every field of a quick-test window, as the checks apply them.
void quickTestToolTips(QWidget *w) {
  using namespace quicktest;
  auto range = [](const ColumnLimits &l) {
    return QStringLiteral("%1 .. %2").arg(ShortestText(l.lo), ShortestText(l.hi));
  };
  for (QLineEdit *e : w->findChildren<QLineEdit *>()) {
    const QString n = e->objectName();
    QString tip;
    if (n.endsWith(QLatin1String("Proc")))
      tip = QStringLiteral("Change around the working point, %, ") + range(kPercentBounds);
    else if (n.endsWith(QLatin1String("Step")))
      tip = QStringLiteral("Voltage step of the change, V (from the percentage)");
    else if (n.endsWith(QLatin1String("Nom")))
      tip = QStringLiteral("Nominal anode current at the working point, mA, ") + range(kNominalBounds);
    else if (n == QLatin1String("txtVg"))
      tip = QStringLiteral("Control grid voltage of the working point, V, ") + range(kGridBounds);
    else if (n == QLatin1String("txtVs"))
      tip = QStringLiteral("Screen voltage of the working point, V, ") + range(kAnodeBounds);
    else if (n.startsWith(QLatin1String("txtVa")))
      tip = QStringLiteral("Anode voltage of the working point, V, ") + range(kAnodeBounds);
    if (!tip.isEmpty()) e->setToolTip(tip);
  }
}
} // namespace

quicktest::FrmQTtriode *Form1::frmQTtriode() {
  if (!m_frmQTtriode) {
    m_frmQTtriode = new quicktest::FrmQTtriode(this);
    placement::MakeToolWindow(m_frmQTtriode, this);
    quickTestToolTips(m_frmQTtriode);
  }
  return m_frmQTtriode;
}

quicktest::FrmQTpentode *Form1::frmQTpentode() {
  if (!m_frmQTpentode) {
    m_frmQTpentode = new quicktest::FrmQTpentode(this);
    placement::MakeToolWindow(m_frmQTpentode, this);
    quickTestToolTips(m_frmQTpentode);
  }
  return m_frmQTpentode;
}

void Form1::cmdQT_Click() {
  QWidget *w = nullptr;
  if (m_session->intQTtype == 1) w = frmQTtriode();
  if (m_session->intQTtype == 2) w = frmQTpentode();
  if (!w) return; // only a setup file can bring another value
  w->show();
  w->raise();
  w->activateWindow();
}
