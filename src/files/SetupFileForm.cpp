// Saving and opening setup files from the main window's state and controls.
#include "gui/Form1.h"
#include "base/Numbers.h"
#include "files/SetupFile.h"
#include "files/TextFile.h"
#include "base/Ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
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
  return req; // no default suffix: a name is used as typed
}

QString Shown(const QString &file) {
  return QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
}

int16_t Position(const QComboBox *c) { return static_cast<int16_t>(std::max(0, c->currentIndex())); }

// Program-made choices run the control's own handler, as a user's would.
void Choose(QComboBox *c, int position) { c->setCurrentIndex(position); }

double *QuickTestField(Form1 &f, size_t i) {
  double *fields[15] = {&f.dblQTTVa1,    &f.dblQTTVa1Proc, &f.dblQTTVa2,    &f.dblQTTVa2Proc,
                        &f.dblQTTVg,     &f.dblQTTVgProc,  &f.dblQTTIa1Nom, &f.dblQTTIa2Nom,
                        &f.dblQTPVa,     &f.dblQTPVaProc,  &f.dblQTPVs,     &f.dblQTPVsProc,
                        &f.dblQTPVg,     &f.dblQTPVgProc,  &f.dblQTPIaNom};
  return fields[i];
}

} // namespace

void Form1::SaveSetup() {
  const QString file = ui::saveFileName(SetupDialog(QStringLiteral("Save Setup")));
  if (file.isEmpty()) return;

  files::SetupData d;
  d.dblVheat = dblVheat;
  d.chkExtVheat = chkExtVheat->isChecked();
  d.intMeasType = setup.intMeasType;
  d.dblVar1Start = setup.dblVar1Start;
  d.dblVar1Stop = setup.dblVar1Stop;
  d.intVar1Nintv = setup.intVar1Nintv;
  d.chkMeasLog = chkMeasLog->isChecked();
  d.dblConst1 = setup.dblConst1;
  d.dblConst2 = setup.dblConst2;
  d.dblDelay = setup.dblDelay;
  d.intVar2Count = setup.intVar2Count;
  d.dblVar2List = setup.dblVar2List;
  d.cboIaRange = Position(cboIaRange);
  d.cboIsRange = Position(cboIsRange);
  d.cboAverage = Position(cboAverage);
  d.cboCompliance = Position(cboCompliance);
  d.cboY1Var = Position(cboY1Var);
  d.cboY2Var = Position(cboY2Var);
  d.cboY1Marker = Position(cboY1Marker);
  d.cboY2Marker = Position(cboY2Marker);
  d.cboY1Line = Position(cboY1Line);
  d.cboY2Line = Position(cboY2Line);
  d.cboXScale = Position(cboXScale);
  d.cboY1Scale = Position(cboY1Scale);
  d.cboY2Scale = Position(cboY2Scale);
  d.dblPlotXmin = plot.dblPlotXmin;
  d.dblPlotY1min = plot.dblPlotY1min;
  d.dblPlotY2min = plot.dblPlotY2min;
  d.dblPlotXmax = plot.dblPlotXmax;
  d.dblPlotY1max = plot.dblPlotY1max;
  d.dblPlotY2max = plot.dblPlotY2max;
  d.intPlotXticks = plot.intPlotXticks;
  d.intPlotY1ticks = plot.intPlotY1ticks;
  d.intPlotY2ticks = plot.intPlotY2ticks;
  // These three are taken from their texts as they stand; the degree as the plot fits with
  // it (a text that is no number: the last good degree).
  d.degree = static_cast<int16_t>(FitDegree(plot, txtDegree->text()));
  d.pmax = ReadNumber(txtPmax->text()).value_or(0);
  d.rload = ReadNumber(txtRload->text()).value_or(0);
  d.chkKeepPlot = chkKeepPlot->isChecked();
  d.chkColor = chkColor->isChecked();
  d.chkGrid = chkGrid->isChecked();
  d.optTitleOff = optTitleOff->isChecked();
  d.optTitleTop = optTitleTop->isChecked();
  d.optTitleGraph = optTitleGraph->isChecked();
  d.title = txtTitle->text();
  d.pins = intPins;
  d.hasQuickTest = true;
  d.intQTtype = intQTtype;
  for (size_t i = 0; i < d.quickTest.size(); ++i) d.quickTest[i] = *QuickTestField(*this, i);

  QString err;
  if (!WriteTextFile(file, files::SetupFileLines(d), &err))
    ui::warning(QStringLiteral("The setup file %1 could not be written: %2").arg(Shown(file), err));
}

void Form1::OpenSetup() {
  const QString file = ui::openFileName(SetupDialog(QStringLiteral("Open Setup")));
  if (file.isEmpty()) return;
  QStringList lines;
  QString err;
  if (!ReadTextFile(file, &lines, &err, files::kSetupFileMaxBytes)) {
    ui::warning(QStringLiteral("The setup file %1 could not be opened: %2").arg(Shown(file), err));
    return;
  }
  const files::SetupParse parsed = files::ParseSetupFile(lines);
  if (!parsed.data) {
    ui::warning(QStringLiteral("The setup file %1 cannot be used: line %2 %3. Nothing has been changed.")
                    .arg(Shown(file))
                    .arg(parsed.line)
                    .arg(parsed.fault));
    return;
  }
  const files::SetupData &d = *parsed.data;

  // In file order: each control set here runs its own handler, as when the user sets it.
  dblVheat = d.dblVheat;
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
  plot.dblPlotXmin = d.dblPlotXmin;
  plot.dblPlotY1min = d.dblPlotY1min;
  plot.dblPlotY2min = d.dblPlotY2min;
  plot.dblPlotXmax = d.dblPlotXmax;
  plot.dblPlotY1max = d.dblPlotY1max;
  plot.dblPlotY2max = d.dblPlotY2max;
  plot.intPlotXticks = d.intPlotXticks;
  plot.intPlotY1ticks = d.intPlotY1ticks;
  plot.intPlotY2ticks = d.intPlotY2ticks;
  txtDegree->setText(QString::number(d.degree));
  // The loaded degree is what a later text that is not a number falls back to.
  plot.intDegree = static_cast<int16_t>(std::clamp<int>(d.degree, 0, 25));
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
  intPins = d.pins;
  if (!d.hasQuickTest) return;
  intQTtype = d.intQTtype;
  for (size_t i = 0; i < d.quickTest.size(); ++i) *QuickTestField(*this, i) = d.quickTest[i];
  UpdateQTWindows();
}

void Form1::cmdSaveSetup_Click() { SaveSetup(); }
void Form1::cmdOpenSetup_Click() { OpenSetup(); }
