// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and opening setup files from the main window: a file's values go into the controls,
// each running its handler as when the user sets it.
#include "gui/Form1.h"
#include "base/Numbers.h"
#include "files/SetupFile.h"
#include "base/Ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>

namespace {

ui::FileDialogRequest SetupDialog(const QString &title) {
  ui::FileDialogRequest req;
  req.title = title;
  req.directory = QDir::currentPath();
  req.filter = QStringLiteral("Velmor setup-file (*.vms)");
  req.confirmOverwrite = true;
  return req; // a name typed without a suffix takes the filter's
}

// Program-made choices run the control's own handler, as a user's would.
void Choose(QComboBox *c, int position) { c->setCurrentIndex(position); }

} // namespace

void Form1::SaveSetup() {
  const QString file = ui::saveFileName(SetupDialog(QStringLiteral("Save Setup")));
  if (file.isEmpty()) return;
  const QString err = m_session->SaveSetupFile(file);
  if (!err.isEmpty()) ui::warning(err);
}

void Form1::OpenSetup() {
  const QString file = ui::openFileName(SetupDialog(QStringLiteral("Open Setup")));
  if (file.isEmpty()) return;
  files::SetupData d;
  if (const QString err = ReadSetupFile(file, &d); !err.isEmpty()) {
    ui::warning(err);
    return;
  }
  ShowSetup(d);
}

void Form1::ShowSetup(const files::SetupData &d) {
  Session &S = *m_session;
  SetupState &setup = S.setup;
  PlotState &plot = S.plot;

  // In file order: each control set here runs its own handler, as when the user sets it.
  S.dblVheat = d.dblVheat;
  chkExtVheat->setChecked(d.chkExtVheat != 0); // may ask, and may be refused; the rest is read anyway
  setup.intMeasType = d.intMeasType;
  if (cboMeasType->currentIndex() != d.intMeasType)
    Choose(cboMeasType, d.intMeasType); // its handler runs SelectMeas
  else
    SelectMeas();
  setup.dblVar1Start = d.dblVar1Start;
  setup.dblVar1Stop = d.dblVar1Stop;
  setup.intVar1Nintv = d.intVar1Nintv;
  chkMeasLog->setChecked(d.chkMeasLog != 0);
  setup.dblConst1 = d.dblConst1;
  setup.dblConst2 = d.dblConst2;
  setup.dblDelay = d.dblDelay;
  setup.intVar2Count = d.intVar2Count;
  for (int k = 0; k < d.intVar2Count; ++k)
    setup.dblVar2List[static_cast<size_t>(k)] = d.dblVar2List[static_cast<size_t>(k)];
  UpdateMeasFields();
  Choose(cboIaRange, d.cboIaRange);
  Choose(cboIsRange, d.cboIsRange);
  Choose(cboAverage, d.cboAverage);
  Choose(cboCompliance, d.cboCompliance);
  Choose(cboY1Var, d.cboY1Var);
  Choose(cboY2Var, d.cboY2Var);
  Choose(cboY1Marker, d.cboY1Marker);
  Choose(cboY2Marker, d.cboY2Marker);
  Choose(cboY1Line, d.cboY1Line);
  Choose(cboY2Line, d.cboY2Line);
  Choose(cboXScale, d.cboXScale);
  Choose(cboY1Scale, d.cboY1Scale);
  Choose(cboY2Scale, d.cboY2Scale);
  ApplySetupPlotRanges(plot, d);
  txtDegree->setText(QString::number(d.degree));
  txtPmax->setText(ShortestText(d.pmax));
  txtRload->setText(ShortestText(d.rload));
  chkKeepPlot->setChecked(d.chkKeepPlot != 0);
  chkColor->setChecked(d.chkColor != 0);
  chkGrid->setChecked(d.chkGrid != 0);
  // Each option is cleared and then selected when its line says so; a file may leave none
  // selected, which shows no title.
  for (auto [opt, on] : {std::pair{optTitleOff, d.optTitleOff}, std::pair{optTitleTop, d.optTitleTop},
                         std::pair{optTitleGraph, d.optTitleGraph}}) {
    opt->setAutoExclusive(false);
    opt->setChecked(false);
    opt->setAutoExclusive(true);
    if (on) opt->setChecked(true);
  }
  txtTitle->setText(d.title);
  UpdateGraphFields();
  S.intPins = d.pins;
  if (!d.hasQuickTest) return;
  S.intQTtype = d.intQTtype;
  for (size_t i = 0; i < d.quickTest.size(); ++i) *S.quickTestField(i) = d.quickTest[i];
  UpdateQTWindows();
}

void Form1::cmdSaveSetup_Click() { SaveSetup(); }
void Form1::cmdOpenSetup_Click() { OpenSetup(); }
