// SPDX-License-Identifier: GPL-3.0-or-later
// The pentode quick test: anode, screen and grid around one working point.
#include "gui/Form1.h"
#include "quicktest/Analysis.h"
#include "quicktest/Points.h"
#include "gui/QuickTestWindows.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace quicktest {

FrmQTpentode::FrmQTpentode(Form1 *owner)
    : QuickTestWindow(owner, false,
                      {{{"Va", "txtVa", "txtVaProc", "txtVaStep"},
                        {"Vs", "txtVs", "txtVsProc", "txtVsStep"},
                        {"Vg", "txtVg", "txtVgProc", "txtVgStep"}}}) {
  setObjectName(QStringLiteral("frmQTpentode"));
  setWindowTitle(QStringLiteral("Quick Test pentode"));
  QLineEdit **fields[9] = {&txtVa, &txtVaProc, &txtVaStep, &txtVs,    &txtVsProc,
                           &txtVsStep, &txtVg, &txtVgProc, &txtVgStep};
  for (size_t k = 0; k < 9; ++k) *fields[k] = m_settingsField[k];
  m_quantity = {{{&owner->session().dblQTPVa, &owner->session().dblQTPVaProc, &dblVaStep, false},
                 {&owner->session().dblQTPVs, &owner->session().dblQTPVsProc, &dblVsStep, false},
                 {&owner->session().dblQTPVg, &owner->session().dblQTPVgProc, &dblVgStep, true}}};

  QWidget *c = frmCurrents;
  headingLabel(c, QStringLiteral("I  (mA)"), 58, 12);
  headingLabel(c, QStringLiteral("V (V)"), 172, 12);
  captionLabel(c, QStringLiteral("A"), 14, 36);
  lblIa = valueField(c, "lblIa", 40, 36, 90);
  captionLabel(c, QStringLiteral("@"), 136, 36);
  lblVa = valueField(c, "lblVa", 154, 36, 90);
  captionLabel(c, QStringLiteral("Ia nom"), 300, 36);
  txtIaNom = textField(c, "txtIaNom", 362, 35);
  captionLabel(c, QStringLiteral("mA"), 432, 36);
  barScale(c, 300, 72, 400);
  captionLabel(c, QStringLiteral("S"), 14, 96);
  lblIs = valueField(c, "lblIs", 40, 96, 90);
  captionLabel(c, QStringLiteral("@"), 136, 96);
  lblVs = valueField(c, "lblVs", 154, 96, 90);
  // The bar stands in the screen row but shows the anode current.
  ProgressBar1 = new PercentBar(c);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(300, 100, 400, 18);
  lblIaProc = percentField(c, "lblIaProc", 706, 96);
  captionLabel(c, QStringLiteral("%"), 760, 96);
  m_nominalField = {txtIaNom, nullptr};
  m_nominal = {&owner->session().dblQTPIaNom, nullptr};

  QWidget *d = frmDerivatives;
  headingLabel(d, QStringLiteral("Ia"), 90, 18);
  headingLabel(d, QStringLiteral("Is"), 276, 18);
  const QString ohm = QStringLiteral("ohm"), mAV = QStringLiteral("mA/V");
  QLabel *none = nullptr;
  figureRow(d, 60, 8, QStringLiteral("Ra="), QStringLiteral("dVa"), QStringLiteral("dIa"),
            lblVaIa, "lblVaIa", lblVaIaohm, "lblVaIaohm", ohm);
  figureRow(d, 108, 8, {}, QStringLiteral("dIa"), QStringLiteral("dVs"), lblIaVs, "lblIaVs",
            lblIaVsmA, "lblIaVsmA", mAV);
  figureRow(d, 156, 8, QStringLiteral("gm="), QStringLiteral("dIa"), QStringLiteral("dVg"),
            lblIaVg, "lblIaVg", lblIaVgmA, "lblIaVgmA", mAV);
  figureRow(d, 204, 8, QStringLiteral("mu = Ra*gm"), {}, {}, lblMu, "lblMu", none, nullptr, {});
  figureRow(d, 60, 194, {}, QStringLiteral("dIs"), QStringLiteral("dVa"), lblIsVa, "lblIsVa",
            lblIsVamA, "lblIsVamA", mAV);
  figureRow(d, 108, 194, {}, QStringLiteral("dVs"), QStringLiteral("dIs"), lblVsIs, "lblVsIs",
            lblVsIsohm, "lblVsIsohm", ohm);
  figureRow(d, 156, 194, {}, QStringLiteral("dIs"), QStringLiteral("dVg"), lblIsVg, "lblIsVg",
            lblIsVgmA, "lblIsVgmA", mAV);

  buildTubeStrip(393, {"lblIaRef", "lblGmRef", nullptr, nullptr});
  buildModeStrip(frmTube->geometry().bottom() + 4);
  finishSetup();
}

void FrmQTpentode::DoQTPMeasurement() {
  RunQuickTest([this] { AnalyzeQTPMatrix(); });
}

void FrmQTpentode::AnalyzeQTPMatrix() {
  const Form1 &f = *m_owner;
  const PentodeResult r = AnalyzePentode(f.session().dblMeasMatrix, f.session().dblQTPIaNom);
  lblIa->setText(r.ia);
  lblIs->setText(r.is);
  lblVa->setText(r.va);
  lblVs->setText(r.vs);
  showPercent(lblIaProc, ProgressBar1, r.percent);
  showFigure(lblVaIa, lblVaIaohm, r.ra);
  showFigure(lblIaVs, lblIaVsmA, r.iaVs);
  showFigure(lblIaVg, lblIaVgmA, r.gm);
  showFigure(lblIsVa, lblIsVamA, r.isVa);
  showFigure(lblVsIs, lblVsIsohm, r.vsIs);
  showFigure(lblIsVg, lblIsVgmA, r.isVg);
  lblMu->setText(r.mu);
  judge();
}

} // namespace quicktest
