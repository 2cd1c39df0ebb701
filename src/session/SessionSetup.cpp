// SPDX-License-Identifier: GPL-3.0-or-later
// The session's set-up: applying a measurement type, the checks, the stepping list, setup
// and calibration files, and the data files.
#include "session/Session.h"

#include "base/Numbers.h"
#include "base/Ui.h"
#include "files/CalFile.h"
#include "files/DataExport.h"
#include "files/SetupFile.h"
#include "files/TextFile.h"
#include "measure/MeasTypes.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

void Session::SelectMeas() {
  // ApplyTypeDefaults refuses an external voltage the checks would replace (a setup file's).
  const double heaterMax = choices.chkExtVheat ? dblVheat : 19.5;
  ResetMatrix();
  const int type = setup.intMeasType;
  if (type >= 0 && type <= 9) {
    const MeasTypeDef &t = MeasTypes()[static_cast<size_t>(type)];
    names.lblNameVar1 = QString::fromLatin1(t.var1Label);
    names.txtNameVar1 = QString::fromLatin1(t.nameVar1);
    choices.chkMeasLog = false;
    names.lblNameVar2 = QString::fromLatin1(t.var2Label);
    names.lblNameConst1 = QString::fromLatin1(t.const1Label);
    names.const2Shown = HasConst2(type);
    if (names.const2Shown) names.lblNameConst2 = QString::fromLatin1(t.const2Label);
    m_view->typeApplied();
    ApplyTypePlotDefaults(plot, type);
  }
  ApplyTypeDefaults(setup, type, heaterMax);
  m_view->measFieldsChanged();
  m_view->graphFieldsChanged();
  DrawPicture();
}

bool Session::CheckMeasFields() {
  if (const auto msg = ::CheckMeasFields(setup, dblVheat, names.const2Shown)) {
    ui::warning(*msg);
    m_view->measFieldsChanged();
    return true;
  }
  return false;
}

void Session::ProcessVar2String(const QString &text) {
  const Var2Parse r = ParseVar2(text, setup);
  for (const QString &m : r.messages) ui::warning(m);
  if (r.count == 0) {
    setup.dblVar2List.fill(0);
    setup.dblVar2List[0] = setup.dblVar2Def;
    setup.intVar2Count = 1;
  } else {
    setup.dblVar2List = r.values;
    setup.intVar2Count = r.count;
  }
  m_view->measFieldsChanged();
}

bool Session::CheckGraphFields() {
  QString degree = plotChoices.txtDegree;
  if (const auto msg = ::CheckGraphFields(plot, degree)) {
    ui::warning(*msg);
    plotChoices.txtDegree = degree;
    m_view->graphFieldsChanged();
    return true;
  }
  return false;
}

// ---- setup files ----

double *Session::quickTestField(size_t i) {
  double *fields[15] = {&dblQTTVa1, &dblQTTVa1Proc, &dblQTTVa2,    &dblQTTVa2Proc, &dblQTTVg,
                        &dblQTTVgProc, &dblQTTIa1Nom, &dblQTTIa2Nom, &dblQTPVa,   &dblQTPVaProc,
                        &dblQTPVs,  &dblQTPVsProc,  &dblQTPVg,     &dblQTPVgProc,  &dblQTPIaNom};
  return fields[std::min<size_t>(i, 14)];
}

double Session::quickTestValue(size_t i) const {
  return *const_cast<Session *>(this)->quickTestField(i);
}

namespace {
int16_t Position(int index) { return static_cast<int16_t>(std::max(0, index)); }
QString Shown(const QString &file) {
  return QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
}
} // namespace

files::SetupData Session::SetupData() const {
  files::SetupData d;
  d.dblVheat = dblVheat;
  d.chkExtVheat = choices.chkExtVheat;
  d.intMeasType = setup.intMeasType;
  d.dblVar1Start = setup.dblVar1Start;
  d.dblVar1Stop = setup.dblVar1Stop;
  d.intVar1Nintv = setup.intVar1Nintv;
  d.chkMeasLog = choices.chkMeasLog;
  d.dblConst1 = setup.dblConst1;
  d.dblConst2 = setup.dblConst2;
  d.dblDelay = setup.dblDelay;
  d.intVar2Count = setup.intVar2Count;
  d.dblVar2List = setup.dblVar2List;
  d.cboIaRange = Position(choices.cboIaRange);
  d.cboIsRange = Position(choices.cboIsRange);
  d.cboAverage = Position(choices.cboAverage);
  d.cboCompliance = Position(choices.cboCompliance);
  const PlotChoices &p = plotChoices;
  d.cboY1Var = Position(p.cboY1Var);
  d.cboY2Var = Position(p.cboY2Var);
  d.cboY1Marker = Position(p.cboY1Marker);
  d.cboY2Marker = Position(p.cboY2Marker);
  d.cboY1Line = Position(p.cboY1Line);
  d.cboY2Line = Position(p.cboY2Line);
  d.cboXScale = Position(p.cboXScale);
  d.cboY1Scale = Position(p.cboY1Scale);
  d.cboY2Scale = Position(p.cboY2Scale);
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
  d.degree = static_cast<int16_t>(FitDegree(plot, p.txtDegree));
  d.pmax = ReadNumber(p.txtPmax).value_or(0);
  d.rload = ReadNumber(p.txtRload).value_or(0);
  d.chkKeepPlot = p.chkKeepPlot;
  d.chkColor = p.chkColor;
  d.chkGrid = p.chkGrid;
  d.optTitleOff = p.optTitleOff;
  d.optTitleTop = p.optTitleTop;
  d.optTitleGraph = p.optTitleGraph;
  d.title = p.txtTitle;
  d.pins = intPins;
  d.hasQuickTest = true;
  d.intQTtype = intQTtype;
  for (size_t i = 0; i < d.quickTest.size(); ++i) d.quickTest[i] = quickTestValue(i);
  return d;
}

QString Session::SaveSetupFile(const QString &file) const {
  QString err;
  if (!WriteTextFile(file, files::SetupFileLines(SetupData()), &err))
    return QStringLiteral("The setup file %1 could not be written: %2").arg(Shown(file), err);
  return {};
}

QString ReadSetupFile(const QString &file, files::SetupData *data) {
  QStringList lines;
  QString err;
  if (!ReadTextFile(file, &lines, &err, files::kSetupFileMaxBytes))
    return QStringLiteral("The setup file %1 could not be opened: %2").arg(Shown(file), err);
  const files::SetupParse parsed = files::ParseSetupFile(lines);
  if (!parsed.data)
    return QStringLiteral("The setup file %1 cannot be used: line %2 %3. Nothing has been changed.")
        .arg(Shown(file))
        .arg(parsed.line)
        .arg(parsed.fault);
  *data = *parsed.data;
  return {};
}

QString Session::OpenSetupFile(const QString &file) {
  files::SetupData d;
  const QString err = ReadSetupFile(file, &d);
  if (err.isEmpty()) ApplySetup(d);
  return err;
}

void ApplySetupPlotRanges(PlotState &plot, const files::SetupData &d) {
  plot.dblPlotXmin = d.dblPlotXmin;
  plot.dblPlotY1min = d.dblPlotY1min;
  plot.dblPlotY2min = d.dblPlotY2min;
  plot.dblPlotXmax = d.dblPlotXmax;
  plot.dblPlotY1max = d.dblPlotY1max;
  plot.dblPlotY2max = d.dblPlotY2max;
  plot.intPlotXticks = d.intPlotXticks;
  plot.intPlotY1ticks = d.intPlotY1ticks;
  plot.intPlotY2ticks = d.intPlotY2ticks;
  // The loaded degree is what a later text that is not a number falls back to.
  plot.intDegree = static_cast<int16_t>(std::clamp<int>(d.degree, 0, 25));
}

void Session::ApplySetup(const files::SetupData &d) {
  // In file order, with the reactions the window's controls have to each value.
  dblVheat = d.dblVheat;
  choices.chkExtVheat = d.chkExtVheat != 0;
  setup.intMeasType = d.intMeasType;
  SelectMeas();
  setup.dblVar1Start = d.dblVar1Start;
  setup.dblVar1Stop = d.dblVar1Stop;
  setup.intVar1Nintv = d.intVar1Nintv;
  choices.chkMeasLog = d.chkMeasLog != 0;
  setup.dblConst1 = d.dblConst1;
  setup.dblConst2 = d.dblConst2;
  setup.dblDelay = d.dblDelay;
  setup.intVar2Count = d.intVar2Count;
  for (int k = 0; k < d.intVar2Count; ++k)
    setup.dblVar2List[static_cast<size_t>(k)] = d.dblVar2List[static_cast<size_t>(k)];
  choices.cboIaRange = d.cboIaRange;
  choices.cboIsRange = d.cboIsRange;
  choices.cboAverage = d.cboAverage;
  choices.cboCompliance = d.cboCompliance;
  PlotChoices &p = plotChoices;
  p.cboY1Var = d.cboY1Var;
  p.cboY2Var = d.cboY2Var;
  p.cboY1Marker = d.cboY1Marker;
  p.cboY2Marker = d.cboY2Marker;
  p.cboY1Line = d.cboY1Line;
  p.cboY2Line = d.cboY2Line;
  p.cboXScale = d.cboXScale;
  p.cboY1Scale = d.cboY1Scale;
  p.cboY2Scale = d.cboY2Scale;
  DrawPicture(); // the lists' choices redraw (and so apply their scale modes)
  ApplySetupPlotRanges(plot, d);
  p.txtDegree = QString::number(d.degree);
  p.txtPmax = ShortestText(d.pmax);
  p.txtRload = ShortestText(d.rload);
  p.chkKeepPlot = d.chkKeepPlot != 0;
  p.chkColor = d.chkColor != 0;
  p.chkGrid = d.chkGrid != 0;
  p.optTitleOff = d.optTitleOff;
  p.optTitleTop = d.optTitleTop;
  p.optTitleGraph = d.optTitleGraph;
  p.txtTitle = d.title;
  intPins = d.pins;
  if (d.hasQuickTest) {
    intQTtype = d.intQTtype;
    for (size_t i = 0; i < d.quickTest.size(); ++i) *quickTestField(i) = d.quickTest[i];
  }
  m_view->measFieldsChanged();
  m_view->graphFieldsChanged();
  m_view->quickTestSettingsChanged();
}

// ---- calibration file ----

void Session::SaveCalFile() {
  CalData d;
  for (int k = 0; k < 10; ++k) d.factors[static_cast<size_t>(k)] = calVar(k + 1);
  d.comPort = intCOMport;
  QString err;
  if (!WriteTextFile(strCalFile, CalFileLines(d), &err))
    ui::warning(QStringLiteral("The calibration file %1 could not be written: %2")
                    .arg(QFileInfo(strCalFile).absoluteFilePath(), err));
}

void Session::LoadCalFile() {
  if (!QFileInfo::exists(strCalFile)) {
    for (int k = 1; k <= 10; ++k) calVar(k) = 1;
    SaveCalFile();
    ui::information(QStringLiteral("A new calibration file has been created"));
  }
  QStringList lines;
  QString err;
  if (!ReadTextFile(strCalFile, &lines, &err)) {
    for (int k = 1; k <= 10; ++k) calVar(k) = 1;
    ui::warning(QStringLiteral("The calibration file %1 could not be read (%2); all calibration "
                               "factors are set to 1")
                    .arg(QFileInfo(strCalFile).absoluteFilePath(), err));
    return;
  }
  QStringList problems;
  const CalData d = ParseCalFile(lines, &problems);
  for (int k = 0; k < 10; ++k) calVar(k + 1) = d.factors[static_cast<size_t>(k)];
  if (!problems.contains(QStringLiteral("port"))) intCOMport = d.comPort;
  else intCOMport = 1;
  if (!problems.isEmpty())
    ui::warning(QStringLiteral("The calibration file %1 is damaged (%2); those values are set to 1")
                    .arg(QFileInfo(strCalFile).absoluteFilePath(), problems.join(QStringLiteral(", "))));
}

// ---- data files ----

files::ExportSettings Session::exportSettings(int quantity, bool addText) const {
  files::ExportSettings s;
  s.quantity = quantity;
  s.addText = addText;
  s.intSweepCol = setup.intSweepCol;
  s.nameVar1 = names.lblNameVar1;
  s.nameVar2 = names.lblNameVar2;
  s.dblVar2List = setup.dblVar2List;
  return s;
}

namespace {
QString WriteOrSay(const QString &file, const QStringList &lines) {
  QString err;
  if (!WriteTextFile(file, lines, &err))
    return QStringLiteral("The file %1 could not be written: %2").arg(Shown(file), err);
  return {};
}
} // namespace

QString Session::SaveMeasMXFile(const QString &file) const {
  return WriteOrSay(file, files::MeasMatrixLines(dblMeasMatrix));
}

QString Session::SaveQuantityFile(const QString &file, int format,
                                  const files::ExportSettings &s) const {
  const QStringList lines = format == 0   ? files::DataListLines(dblMeasMatrix, s)
                            : format == 1 ? files::DataBlockLines(dblMeasMatrix, s)
                                          : files::DataCsvLines(dblMeasMatrix, s);
  if (lines.isEmpty()) return QStringLiteral("Error, There is no data to be saved");
  return WriteOrSay(file, lines);
}
