// SPDX-License-Identifier: GPL-3.0-or-later
// The triode quick test: both sections of a double triode around one working point.
#include "gui/Form1.h"
#include "quicktest/Analysis.h"
#include "quicktest/Points.h"
#include "gui/QuickTestWindows.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace quicktest {

FrmQTtriode::FrmQTtriode(Form1 *owner)
    : QuickTestWindow(owner, true,
                      {{{"Va1", "txtVa1", "txtVa1Proc", "txtVa1Step"},
                        {"Va2", "txtVa2", "txtVa2Proc", "txtVa2Step"},
                        {"Vg", "txtVg", "txtVgProc", "txtVgStep"}}}) {
  setObjectName(QStringLiteral("frmQTtriode"));
  setWindowTitle(QStringLiteral("Quick Test triode"));
  QLineEdit **fields[9] = {&txtVa1, &txtVa1Proc, &txtVa1Step, &txtVa2, &txtVa2Proc,
                           &txtVa2Step, &txtVg,  &txtVgProc,  &txtVgStep};
  for (size_t k = 0; k < 9; ++k) *fields[k] = m_settingsField[k];
  m_quantity = {{{&owner->session().dblQTTVa1, &owner->session().dblQTTVa1Proc, &dblVa1Step, false},
                 {&owner->session().dblQTTVa2, &owner->session().dblQTTVa2Proc, &dblVa2Step, false},
                 {&owner->session().dblQTTVg, &owner->session().dblQTTVgProc, &dblVgStep, true}}};

  QWidget *c = frmCurrents;
  headingLabel(c, QStringLiteral("I (mA)"), 58, 14);
  headingLabel(c, QStringLiteral("V (V)"), 172, 14);
  captionLabel(c, QStringLiteral("Ia1 nom"), 300, 14);
  txtIa1Nom = textField(c, "txtIa1Nom", 362, 13);
  captionLabel(c, QStringLiteral("mA"), 432, 14);
  captionLabel(c, QStringLiteral("Ia2 nom"), 490, 14);
  txtIa2Nom = textField(c, "txtIa2Nom", 552, 13);
  captionLabel(c, QStringLiteral("mA"), 622, 14);
  barScale(c, 300, 50, 400);
  struct Row {
    const char *name, *ia, *va, *proc;
    QLabel **lIa, **lVa, **lProc;
    PercentBar **bar;
    const char *barName;
    int y;
  };
  const Row rows[2] = {
      {"A1", "lblIa1", "lblVa1", "lblIa1Proc", &lblIa1, &lblVa1, &lblIa1Proc, &ProgressBar1,
       "ProgressBar1", 70},
      {"A2", "lblIa2", "lblVa2", "lblIa2Proc", &lblIa2, &lblVa2, &lblIa2Proc, &ProgressBar2,
       "ProgressBar2", 106}};
  for (const Row &r : rows) {
    captionLabel(c, QString::fromLatin1(r.name), 14, r.y);
    *r.lIa = valueField(c, r.ia, 40, r.y, 90);
    captionLabel(c, QStringLiteral("@"), 136, r.y);
    *r.lVa = valueField(c, r.va, 154, r.y, 90);
    *r.bar = new PercentBar(c);
    (*r.bar)->setObjectName(QString::fromLatin1(r.barName));
    (*r.bar)->setGeometry(300, r.y + 4, 400, 18);
    *r.lProc = percentField(c, r.proc, 706, r.y);
    captionLabel(c, QStringLiteral("%"), 760, r.y);
  }
  m_nominalField = {txtIa1Nom, txtIa2Nom};
  m_nominal = {&owner->session().dblQTTIa1Nom, &owner->session().dblQTTIa2Nom};

  QWidget *d = frmDerivatives;
  headingLabel(d, QStringLiteral("section 1"), 60, 20);
  headingLabel(d, QStringLiteral("section 2"), 246, 20);
  const QString ohm = QStringLiteral("ohm"), mAV = QStringLiteral("mA/V");
  QLabel *none = nullptr;
  figureRow(d, 66, 8, QStringLiteral("Ra1="), QStringLiteral("dVa1"), QStringLiteral("dIa1"),
            lblVa1Ia1, "lblVa1Ia1", lblVa1Ia1ohm, "lblVa1Ia1ohm", ohm);
  figureRow(d, 122, 8, QStringLiteral("gm1="), QStringLiteral("dIa1"), QStringLiteral("dVg"),
            lblIa1Vg, "lblIa1Vg", lblIa1VgmA, "lblIa1VgmA", mAV);
  figureRow(d, 178, 8, QStringLiteral("mu1"), {}, {}, lblMu1, "lblMu1", none, nullptr, {});
  figureRow(d, 66, 194, QStringLiteral("Ra2="), QStringLiteral("dVa2"), QStringLiteral("dIa2"),
            lblVa2Ia2, "lblVa2Ia2", lblVa2Ia2ohm, "lblVa2Ia2ohm", ohm);
  figureRow(d, 122, 194, QStringLiteral("gm2="), QStringLiteral("dIa2"), QStringLiteral("dVg"),
            lblIa2Vg, "lblIa2Vg", lblIa2VgmA, "lblIa2VgmA", mAV);
  figureRow(d, 178, 194, QStringLiteral("mu2"), {}, {}, lblMu2, "lblMu2", none, nullptr, {});

  buildTubeStrip(398, {"lblIa1Ref", "lblGm1Ref", "lblIa2Ref", "lblGm2Ref"});
  buildModeStrip(frmTube->geometry().bottom() + 4);
  finishSetup();
}

void FrmQTtriode::DoQTTMeasurement() {
  RunQuickTest([this] { AnalyzeQTTMatrix(); });
}

void FrmQTtriode::AnalyzeQTTMatrix() {
  const Form1 &f = *m_owner;
  const auto r = AnalyzeTriode(f.session().dblMeasMatrix, f.session().dblQTTIa1Nom, f.session().dblQTTIa2Nom);
  lblIa1->setText(r[0].current);
  lblVa1->setText(r[0].voltage);
  lblIa2->setText(r[1].current);
  lblVa2->setText(r[1].voltage);
  showPercent(lblIa1Proc, ProgressBar1, r[0].percent);
  showPercent(lblIa2Proc, ProgressBar2, r[1].percent);
  showFigure(lblVa1Ia1, lblVa1Ia1ohm, r[0].ra);
  showFigure(lblIa1Vg, lblIa1VgmA, r[0].gm);
  lblMu1->setText(r[0].mu);
  showFigure(lblVa2Ia2, lblVa2Ia2ohm, r[1].ra);
  showFigure(lblIa2Vg, lblIa2VgmA, r[1].gm);
  lblMu2->setText(r[1].mu);
  judge();
}

} // namespace quicktest
