// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a view of the session: the controls mirrored into it, its notices shown,
// and the buttons and fields forwarded to its routines.
#include "gui/Form1.h"

#include "base/Numbers.h"
#include "base/Ui.h"
#include "gui/FrmCom.h"
#include "gui/PlotCanvas.h"
#include "link/CommandStrings.h"
#include "link/QtSerialPort.h"
#include "link/ResultDecoding.h"
#include "measure/MeasTypes.h"
#include "plot/PlotSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStatusBar>
#include <QDir>
#include <cmath>
#include <tuple>

void Form1::connectChoices() {
  // Connected before any handler, so a handler that runs on a change finds it in the session.
  Session &S = *m_session;
  auto list = [this](QComboBox *c, int *choice) {
    connect(c, &QComboBox::currentIndexChanged, this, [choice](int i) { *choice = i; });
  };
  list(cboIaRange, &S.choices.cboIaRange);
  list(cboIsRange, &S.choices.cboIsRange);
  list(cboAverage, &S.choices.cboAverage);
  list(cboCompliance, &S.choices.cboCompliance);
  PlotChoices &p = S.plotChoices;
  list(cboY1Var, &p.cboY1Var);
  list(cboY2Var, &p.cboY2Var);
  list(cboY1Marker, &p.cboY1Marker);
  list(cboY2Marker, &p.cboY2Marker);
  list(cboY1Line, &p.cboY1Line);
  list(cboY2Line, &p.cboY2Line);
  list(cboXScale, &p.cboXScale);
  list(cboY1Scale, &p.cboY1Scale);
  list(cboY2Scale, &p.cboY2Scale);
  auto box = [this](QAbstractButton *b, bool *choice) {
    connect(b, &QAbstractButton::toggled, this, [choice](bool on) { *choice = on; });
  };
  box(chkMeasLog, &S.choices.chkMeasLog);
  box(chkExtVheat, &S.choices.chkExtVheat);
  box(chkKeepPlot, &p.chkKeepPlot);
  box(chkColor, &p.chkColor);
  box(chkGrid, &p.chkGrid);
  box(optTitleTop, &p.optTitleTop);
  box(optTitleGraph, &p.optTitleGraph);
  box(optTitleOff, &p.optTitleOff);
  auto text = [this](QLineEdit *e, QString *choice) {
    connect(e, &QLineEdit::textChanged, this, [choice](const QString &t) { *choice = t; });
  };
  text(txtTitle, &p.txtTitle);
  text(txtDegree, &p.txtDegree);
  text(txtRload, &p.txtRload);
  text(txtPmax, &p.txtPmax);
}

// ---- what the session tells ----

void Form1::CommandUpdate() {
  static const char *const captions[6] = {"Heater on!",    "Heating ...",   "Heater 100% ...",
                                          "Heater off ...", "Measure Curve", "In Progress ..."};
  const int16_t stat = m_session->intMeasStat;
  if (stat != kMeasuring) lblPointProgress->clear();
  if (stat < 0 || stat > 5) return;
  cmdMeasStart->setText(QString::fromLatin1(captions[stat]));
  const bool measuring = stat == kMeasuring;
  if (measuring && !lblInProgress->isVisible()) m_runStarted = ui::now();
  cmdMeasStart->setEnabled(!measuring);
  cmdMeasStart->setVisible(!measuring);
  lblInProgress->setVisible(measuring);
  updateStatus();
}

void Form1::heaterLevelChanged() {
  ProgressBar1->setValue(m_session->intHeaterLevel);
  updateStatus();
}

void Form1::updateStatus() {
  const Session &S = *m_session;
  // The port and the device it stands for: the one open, or the one the next command opens.
  QString device;
  if (auto *qp = dynamic_cast<QtSerialPort *>(m_session->serialPort()))
    device = qp->isOpen() ? qp->device() : QtSerialPort::ResolveDevice(S.intCOMport, QDir::currentPath());
  QString port = QStringLiteral("Com Port %1").arg(S.intCOMport);
  if (!device.isEmpty()) port += QStringLiteral(": ") + device;
  if (!S.portIsOpen()) port += QStringLiteral(" (closed)");
  lblStatusPort->setText(port);
  lblStatusInstrument->setText(
      S.blnAnswered ? QStringLiteral("answered, supply %1 V").arg(QLocale().toString(S.dblSupplyAnswered, 'f', 2))
                    : QStringLiteral("not connected"));
  const int level = S.intHeaterLevel;
  QString heater;
  if (level <= 0)
    heater = QStringLiteral("Heater off");
  else if (level < 100)
    heater = QStringLiteral("Heater %1 %").arg(level);
  else
    heater = QStringLiteral("Heater on, %1 V").arg(ShortestText(S.dblMeasMatrix[0][3]));
  if (level < 100 || S.dblHeaterFullAt < 0) m_warmUpText.clear();
  if (!m_warmUpText.isEmpty())
    heater += QStringLiteral(", %1 s at full voltage, %2")
                  .arg(std::lround(ui::now() - S.dblHeaterFullAt))
                  .arg(m_warmUpText);
  lblStatusHeater->setText(heater);
}

void Form1::connectShortcuts() {
  auto key = [this](const QKeySequence &k, QAbstractButton *b) {
    auto *s = new QShortcut(k, this);
    s->setContext(Qt::WindowShortcut);
    // The button's own action in its current state; nothing while it is disabled or hidden.
    connect(s, &QShortcut::activated, b, [b] {
      if (b->isEnabled() && b->isVisible()) b->click();
    });
  };
  key(QKeySequence(Qt::CTRL | Qt::Key_O), cmdOpenSetup);
  key(QKeySequence(Qt::CTRL | Qt::Key_S), cmdSaveSetup);
  key(QKeySequence(Qt::Key_F5), cmdMeasStart);
  key(QKeySequence(Qt::Key_Escape), cmdMeasStop);
  key(QKeySequence(Qt::CTRL | Qt::Key_E), cmdSave);
  cmdOpenSetup->setToolTip(QStringLiteral("Open a setup file (Ctrl+O)"));
  cmdSaveSetup->setToolTip(QStringLiteral("Save the setup to a file (Ctrl+S)"));
  cmdMeasStart->setToolTip(QStringLiteral("Heater on, then measure (F5)"));
  cmdMeasStop->setToolTip(QStringLiteral("Abort the measurement, or switch the heater off (Esc)"));
  cmdSave->setToolTip(QStringLiteral("Save the measured data (Ctrl+E)"));
}

namespace {
// "Va" of the panel to the quantity's name.
QString quantityName(QString label) {
  label = label.simplified();
  if (label == QLatin1String("Vg")) return QStringLiteral("Control grid voltage");
  if (label == QLatin1String("+Vg")) return QStringLiteral("Positive grid voltage");
  if (label == QLatin1String("Va")) return QStringLiteral("Anode voltage");
  if (label == QLatin1String("Vs")) return QStringLiteral("Screen voltage");
  if (label == QLatin1String("Vh")) return QStringLiteral("Heater voltage");
  if (label.remove(QLatin1Char(' ')) == QLatin1String("Va=Vs")) return QStringLiteral("Anode and screen voltage");
  return label;
}
QString span(double lo, double hi) { return ShortestText(lo) + QStringLiteral(" .. ") + ShortestText(hi); }
} // namespace

void Form1::updateToolTips() {
  const SetupState &s = m_session->setup;
  const SetupNames &n = m_session->names;
  const QString var1 = quantityName(n.lblNameVar1), var2 = quantityName(n.lblNameVar2),
                c1 = quantityName(n.lblNameConst1), c2 = quantityName(n.lblNameConst2);
  txtMeasStart->setToolTip(var1 + QStringLiteral(" at the start of the sweep, V, ") + span(s.dblVar1Min, s.dblVar1Max));
  txtMeasStop->setToolTip(var1 + QStringLiteral(" at the end of the sweep, V, ") + span(s.dblVar1Min, s.dblVar1Max));
  txtMeasNintv->setToolTip(QStringLiteral("Number of intervals of the sweep, 1 .. ") + ShortestText(s.intVar1NintvMax));
  chkMeasLog->setToolTip(QStringLiteral("Logarithmic spacing of the sweep"));
  txtVar2->setToolTip(var2 + QStringLiteral(" of each curve, V, ") + span(s.dblVar2Min, s.dblVar2Max) +
                      QStringLiteral(", separated by blanks"));
  txtConst1->setToolTip(c1 + QStringLiteral(", held constant, V, ") + span(s.dblConst1Min, s.dblConst1Max));
  txtConst2->setToolTip(c2 + QStringLiteral(", held constant, V, ") + span(s.dblConst2Min, s.dblConst2Max));
  txtDelay->setToolTip(QStringLiteral("Settling delay before each point, s, ") + span(s.dblDelayMin, s.dblDelayMax));
  cboMeasType->setToolTip(QStringLiteral("Measurement type: the swept, stepped and constant voltages"));
  cboIaRange->setToolTip(QStringLiteral("Anode current range, mA"));
  cboIsRange->setToolTip(QStringLiteral("Screen current range, mA"));
  cboAverage->setToolTip(QStringLiteral("Readings averaged per point"));
  cboCompliance->setToolTip(QStringLiteral("Current limit of the supplies, mA"));
  txtVheat->setToolTip(QStringLiteral("Voltage of the external heater supply, V, 1 .. 40"));
  txtXmin->setToolTip(QStringLiteral("Minimum of the X axis, V"));
  txtXmax->setToolTip(QStringLiteral("Maximum of the X axis, V"));
  txtXmajor->setToolTip(QStringLiteral("Divisions of the X axis"));
  for (auto [mn, mx, major, var, name] :
       {std::tuple{txtY1min, txtY1max, txtY1major, cboY1Var, QStringLiteral("Y1 axis (left)")},
        std::tuple{txtY2min, txtY2max, txtY2major, cboY2Var, QStringLiteral("Y2 axis (right)")}}) {
    mn->setToolTip(QStringLiteral("Minimum of the ") + name + QStringLiteral(", in the unit beside it"));
    mx->setToolTip(QStringLiteral("Maximum of the ") + name + QStringLiteral(", in the unit beside it"));
    major->setToolTip(QStringLiteral("Divisions of the ") + name);
    var->setToolTip(QStringLiteral("Quantity on the ") + name);
  }
  cboXScale->setToolTip(QStringLiteral("X axis: follow the sweep, or set by hand"));
  cboY1Scale->setToolTip(QStringLiteral("Y1 axis: automatic, set by hand, or follow the range"));
  cboY2Scale->setToolTip(QStringLiteral("Y2 axis: automatic, set by hand, follow the range, or copy Y1"));
  for (QComboBox *c : {cboY1Marker, cboY2Marker}) c->setToolTip(QStringLiteral("Marker of each point"));
  for (QComboBox *c : {cboY1Line, cboY2Line}) c->setToolTip(QStringLiteral("Line between the points"));
  txtRload->setToolTip(QStringLiteral("Load resistance of the load line, kohm (0: none)"));
  txtPmax->setToolTip(QStringLiteral("Maximum anode dissipation, W (0: none)"));
  txtDegree->setToolTip(QStringLiteral("Degree of the fitted polynomials"));
  txtTitle->setToolTip(QStringLiteral("Title of the plot and name of \"Save\" in \"Save Plot\""));
}

void Form1::pointMeasured(int n, int total) {
  QString text = QStringLiteral("Point %1 of %2").arg(n).arg(total);
  if (n > 0 && n < total) {
    const double left = (ui::now() - m_runStarted) / n * (total - n);
    const int s = static_cast<int>(std::lround(left));
    text += QStringLiteral(", %1:%2 left").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  }
  lblPointProgress->setText(text);
}

void Form1::typeApplied() {
  const SetupNames &n = m_session->names;
  lblNameVar1->setText(n.lblNameVar1);
  txtNameVar1->setText(n.txtNameVar1);
  chkMeasLog->setChecked(m_session->choices.chkMeasLog);
  lblNameVar2->setText(n.lblNameVar2);
  lblNameConst1->setText(n.lblNameConst1);
  if (n.const2Shown) lblNameConst2->setText(n.lblNameConst2);
  lblNameConst2->setVisible(n.const2Shown);
  txtConst2->setVisible(n.const2Shown);
  lblUnitConst2->setVisible(n.const2Shown);
}

void Form1::plotDrawing() {
  show();
  // The controls of an axis whose variable is "none" have nothing to set.
  struct Axis {
    QComboBox *var, *marker, *line, *scale;
    QLineEdit *mn, *mx, *major;
    QLabel *unit;
  };
  for (const Axis &a : {Axis{cboY1Var, cboY1Marker, cboY1Line, cboY1Scale, txtY1min, txtY1max,
                             txtY1major, lblY1Unit},
                        Axis{cboY2Var, cboY2Marker, cboY2Line, cboY2Scale, txtY2min, txtY2max,
                             txtY2major, lblY2Unit}}) {
    const int idx = a.var->currentIndex();
    const bool on = idx >= 1 && idx <= 7;
    for (QWidget *w : std::initializer_list<QWidget *>{a.marker, a.line, a.scale, a.mn, a.mx, a.major})
      w->setEnabled(on);
    a.unit->setText(on ? QString::fromLatin1(kYVariables[idx].unit) : QString());
  }
}

void Form1::plotDrawn() { picScreen->update(); }

// The debug window may have been closed (and so unloaded) at any moment between two
// characters; every write goes through frmCom(), which loads it again when needed.
void Form1::linkLinesCleared() {
  frmCom()->lblStringSend->clear();
  frmCom()->lblStringEcho->clear();
  frmCom()->repaintNow();
}

namespace {
void appendTo(FrmCom *com, QLabel *l, char c) {
  l->setText(l->text() + QChar::fromLatin1(c));
  com->repaintNow();
}
void showField(QLabel *value, QLabel *integer, QLabel *hex, const ShownField &f) {
  value->setText(f.value);
  integer->setText(QString::number(f.count));
  hex->setText(FormatCount(f.count));
}
} // namespace

void Form1::linkCharSent(char c) { appendTo(frmCom(), frmCom()->lblStringSend, c); }
void Form1::linkCharEchoed(char c) { appendTo(frmCom(), frmCom()->lblStringEcho, c); }

void Form1::commandFieldsShown(const ShownField (&f)[4]) {
  FrmCom *com = frmCom();
  showField(com->lblValueVa, com->lblIntegerVa, com->lblStringVa, f[0]);
  showField(com->lblValueVs, com->lblIntegerVs, com->lblStringVs, f[1]);
  showField(com->lblValueVg, com->lblIntegerVg, com->lblStringVg, f[2]);
  showField(com->lblValueVf, com->lblIntegerVf, com->lblStringVf, f[3]);
  com->repaintNow();
}

void Form1::settingsShown(const QString &ia, const QString &is, const QString &average,
                          const QString &compliance) {
  FrmCom *com = frmCom();
  com->lblIaGain->setText(ia);
  com->lblIsGain->setText(is);
  com->lblAverage->setText(average);
  com->lblCompliance->setText(compliance);
  com->repaintNow();
}

void Form1::resultShown(const DecodedResult &r) {
  FrmCom *com = frmCom();
  com->lblStat->setText(r.status);
  for (int k = 0; k < 8; ++k) {
    com->lblStr[k]->setText(r.hex[k]);
    com->lblInt[k]->setText(QString::number(r.raw[k]));
    if (k != 0 && k != 2) com->lblVal[k]->setText(ShortestText(Decimals(r.value[k], 1)));
  }
  com->lblIaRetGainHex->setText(r.iaGainText);
  com->lblIaRetGainDec->setText(ShortestText(r.iaGain));
  com->lblIsRetGainHex->setText(r.isGainText);
  com->lblIsRetGainDec->setText(ShortestText(r.isGain));
  com->lblVal[0]->setText(ShortestText(Decimals(r.iaAveraged, 1)));
  com->lblVal[2]->setText(ShortestText(Decimals(r.isAveraged, 1)));
  com->lblActualAverage->setText(ShortestText(r.averaging));
  com->repaintNow();
}

// ---- the set-up panel and the plot range fields ----

void Form1::cboMeasType_Click() {
  const int i = cboMeasType->currentIndex();
  if (i < 0) return;
  m_session->setup.intMeasType = static_cast<int16_t>(i);
  SelectMeas();
}

bool Form1::readNumberField(QLineEdit *field, double &value) {
  if (const auto v = ReadNumber(field->text())) {
    value = *v;
    return true;
  }
  ui::warning(NotANumberMessage(field->text()));
  field->setText(ShortestText(value));
  return false;
}

bool Form1::readInt16Field(QLineEdit *field, int16_t &value) {
  double v = value;
  if (!readNumberField(field, v)) return false;
  // Beyond the 16-bit range counts as out of range, so the usual check reports it.
  value = ToInt16Clamped(v);
  return true;
}

void Form1::ReadFields() {
  SetupState &setup = m_session->setup;
  PlotState &plot = m_session->plot;
  readNumberField(txtConst1, setup.dblConst1);
  readNumberField(txtConst2, setup.dblConst2);
  {
    double d = setup.dblDelay;
    if (readNumberField(txtDelay, d)) setup.dblDelay = RoundHalfEven(d);
  }
  readInt16Field(txtMeasNintv, setup.intVar1Nintv);
  readNumberField(txtMeasStart, setup.dblVar1Start);
  readNumberField(txtMeasStop, setup.dblVar1Stop);
  readInt16Field(txtXmajor, plot.intPlotXticks);
  readNumberField(txtXmax, plot.dblPlotXmax);
  readNumberField(txtXmin, plot.dblPlotXmin);
  readInt16Field(txtY1major, plot.intPlotY1ticks);
  readNumberField(txtY1max, plot.dblPlotY1max);
  readNumberField(txtY1min, plot.dblPlotY1min);
  readInt16Field(txtY2major, plot.intPlotY2ticks);
  readNumberField(txtY2max, plot.dblPlotY2max);
  readNumberField(txtY2min, plot.dblPlotY2min);
  readNumberField(txtVheat, m_session->dblVheat);
  CheckMeasFields();
  CheckGraphFields();
  DrawPicture();
}

void Form1::UpdateMeasFields() {
  const SetupState &setup = m_session->setup;
  txtMeasStart->setText(ShortestText(setup.dblVar1Start));
  txtMeasStop->setText(ShortestText(setup.dblVar1Stop));
  txtMeasNintv->setText(ShortestText(setup.intVar1Nintv));
  txtConst1->setText(ShortestText(setup.dblConst1));
  txtConst2->setText(ShortestText(setup.dblConst2));
  txtDelay->setText(ShortestText(setup.dblDelay));
  txtVheat->setText(ShortestText(m_session->dblVheat));
  txtVar2->setText(Var2Text(setup));
  updateToolTips(); // the limits come with the type's values
}

void Form1::ProcessVar2String() { m_session->ProcessVar2String(txtVar2->text()); }

void Form1::UpdateGraphFields() {
  const PlotState &plot = m_session->plot;
  txtXmax->setText(ShortestText(plot.dblPlotXmax));
  txtXmin->setText(ShortestText(plot.dblPlotXmin));
  txtXmajor->setText(ShortestText(plot.intPlotXticks));
  txtY1max->setText(ShortestText(plot.dblPlotY1max));
  txtY1min->setText(ShortestText(plot.dblPlotY1min));
  txtY1major->setText(ShortestText(plot.intPlotY1ticks));
  txtY2max->setText(ShortestText(plot.dblPlotY2max));
  txtY2min->setText(ShortestText(plot.dblPlotY2min));
  txtY2major->setText(ShortestText(plot.intPlotY2ticks));
  // The degree check may have put another text in the session.
  if (txtDegree->text() != m_session->plotChoices.txtDegree)
    txtDegree->setText(m_session->plotChoices.txtDegree);
}

// ---- the run buttons and the plot ----

void Form1::cmdMeasStart_Click() { m_session->MeasStart(); }
void Form1::cmdMeasStop_Click() { m_session->MeasStop(); }

void Form1::cmdWarmUp_Click() {
  Session &S = *m_session;
  if (S.intMeasStat != kReady) {
    ui::warning(QStringLiteral("Warm up only possible when heater is on"));
    return;
  }
  QPointer<Form1> self(this);
  S.intMeasStat = kMeasuring;
  runStateChanged();
  const auto shown = [this](const Session::WarmUpEnd &w) {
    m_warmUpText = QStringLiteral("Ia %1 mA, %2")
                       .arg(QString::number(w.readings.back(), 'f', 2),
                            w.state == measure::WarmUpState::Settled      ? QStringLiteral("settled")
                            : w.state == measure::WarmUpState::NotSettled ? QStringLiteral("not settled after 120 s")
                                                                          : QStringLiteral("settling"));
    updateStatus();
  };
  S.WarmUp(0, -1, shown);
  if (!self) return;
  if (S.intMeasStat == kMeasuring) S.intMeasStat = kReady;
  runStateChanged();
}
void Form1::cmdStore_Click() { m_session->Store(); }

void Form1::picScreen_MouseDown(int, double x, double y) {
  Session &S = *m_session;
  S.PlaceCursor(x, y);
  ReadFields();
  S.blnCursorOn = S.intCursorX >= 0 && S.intCursorX <= 1000 && S.intCursorY >= 0 && S.intCursorY <= 1000;
  DrawPicture();
}

void Form1::picScreen_Click() { ReadFields(); }
