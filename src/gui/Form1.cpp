// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Form1.h"
#include "gui/CloseOnSignal.h"

#include "link/ResultDecoding.h"

#include "base/Numbers.h"
#include "gui/FrmCal.h"
#include "measure/MeasTypes.h"
#include "gui/FrmDesigner.h"
#include "gui/FrmModel.h"
#include "gui/FrmLibrary.h"
#include "library/Library.h"
#include "gui/PlotCanvas.h"
#include "gui/QuickTestWindows.h"
#include "files/SetupFile.h"
#include "ui/ComboChoice.h"
#include "ui/FieldCommit.h"
#include "ui/QtBackend.h"
#include "gui/FrmCom.h"
#include "gui/FrmPin.h"
#include "gui/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>

namespace {
template <class W> W *make(QWidget *parent, const char *name, const QString &text = {}) {
  W *w;
  if constexpr (std::is_same_v<W, QComboBox> || std::is_same_v<W, QProgressBar> ||
                std::is_same_v<W, QLineEdit>)
    w = new W(parent);
  else
    w = new W(text, parent);
  w->setObjectName(QString::fromLatin1(name));
  if constexpr (std::is_same_v<W, QLineEdit>) w->setText(text);
  return w;
}
QLabel *label(QWidget *parent, const QString &text, int x, int y, int w = 0, int h = 18) {
  auto *l = new QLabel(text, parent);
  l->setGeometry(x, y, w ? w : l->sizeHint().width() + 2, h);
  return l;
}
// Fills a list without running its handler, so the program's own choice afterwards does.
void fill(QComboBox *c, const QStringList &items) {
  const bool b = c->blockSignals(true);
  c->clear();
  c->addItems(items);
  c->setCurrentIndex(-1);
  c->blockSignals(b);
}
QStringList markerSymbols() {
  // none, open circle, filled circle, square, diagonal cross
  return {QString(), QString(QChar(0x25CB)), QString(QChar(0x25CF)), QString(QChar(0x25A1)),
          QString(QChar(0x2573))};
}
} // namespace

Form1::Form1(std::unique_ptr<SerialPort> port, QWidget *parent)
    : QWidget(parent), m_session(new Session(std::move(port), this)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Velmor (V3.10)"));
  m_session->setView(this);
  ui::installWindowsBackend();
  ui::setDialogParent(this);
  buildUi();
  buildLibraryControls();
  connectChoices();
  connectHandlers();
  connectShortcuts();
  m_placer = new placement::Placer(this, picScreen, {frmSetup, frmCommunications});
  // A ramp or run that had to end before the window could close has ended.
  connect(m_session, &Session::busyEnded, this, [this] {
    if (m_closeAfterRun) close();
  });
  startUp();
}

Form1::~Form1() {
  m_session->blnClosing = true;
  m_session->setView(nullptr);
  delete m_frmCom.data();
  delete m_frmCal.data();
  delete m_frmPin.data();
  delete m_frmModel.data();
  delete m_frmLibrary.data();
  delete m_frmQTtriode.data();
  delete m_frmQTpentode.data();
  ui::setDialogParent(nullptr);
}

void Form1::buildUi() {
  QFont f = font();
  f.setFamily(QStringLiteral("sans-serif"));
  f.setPointSizeF(8.25);
  setFont(f);

  // ---- set-up panel ----
  frmSetup = new QGroupBox(QStringLiteral("Measurement Set-Up"), this);
  frmSetup->setObjectName(QStringLiteral("frmSetup"));
  frmSetup->setGeometry(6, 4, 330, 468);
  QWidget *s = frmSetup;
  label(s, QStringLiteral("Select Measurement type:"), 10, 20);
  cboMeasType = make<QComboBox>(s, "cboMeasType");
  cboMeasType->setGeometry(10, 38, 310, 24);

  label(s, QStringLiteral("Start"), 60, 70, 60);
  label(s, QStringLiteral("Stop"), 128, 70, 60);
  label(s, QStringLiteral("Nintervals"), 196, 70, 70);
  label(s, QStringLiteral("log"), 272, 70, 30);
  lblNameVar1 = make<QLabel>(s, "lblNameVar1");
  lblNameVar1->setGeometry(10, 90, 48, 22);
  txtMeasStart = make<QLineEdit>(s, "txtMeasStart");
  txtMeasStart->setGeometry(60, 88, 62, 24);
  txtMeasStop = make<QLineEdit>(s, "txtMeasStop");
  txtMeasStop->setGeometry(128, 88, 62, 24);
  txtMeasNintv = make<QLineEdit>(s, "txtMeasNintv");
  txtMeasNintv->setGeometry(196, 88, 62, 24);
  chkMeasLog = make<QCheckBox>(s, "chkMeasLog");
  chkMeasLog->setGeometry(272, 90, 24, 20);

  label(s, QStringLiteral("Stepping Variable (e.g: 50 100 150 200):"), 60, 120);
  lblNameVar2 = make<QLabel>(s, "lblNameVar2");
  lblNameVar2->setGeometry(10, 140, 48, 22);
  txtVar2 = make<QLineEdit>(s, "txtVar2");
  txtVar2->setGeometry(60, 138, 260, 24);

  label(s, QStringLiteral("Constants:"), 60, 170);
  lblNameConst1 = make<QLabel>(s, "lblNameConst1");
  lblNameConst1->setGeometry(10, 190, 48, 22);
  txtConst1 = make<QLineEdit>(s, "txtConst1");
  txtConst1->setGeometry(60, 188, 62, 24);
  lblNameConst2 = make<QLabel>(s, "lblNameConst2");
  lblNameConst2->setGeometry(140, 190, 40, 22);
  txtConst2 = make<QLineEdit>(s, "txtConst2");
  txtConst2->setGeometry(182, 188, 62, 24);
  label(s, QStringLiteral("V"), 124, 192, 12);
  lblUnitConst2 = label(s, QStringLiteral("V"), 246, 192, 12);

  label(s, QStringLiteral("Range:"), 60, 220);
  label(s, QStringLiteral("Ia"), 10, 240, 40);
  cboIaRange = make<QComboBox>(s, "cboIaRange");
  cboIaRange->setGeometry(60, 238, 110, 24);
  label(s, QStringLiteral("Is"), 10, 268, 40);
  cboIsRange = make<QComboBox>(s, "cboIsRange");
  cboIsRange->setGeometry(60, 266, 110, 24);
  label(s, QStringLiteral("Average:"), 190, 220);
  cboAverage = make<QComboBox>(s, "cboAverage");
  cboAverage->setGeometry(190, 238, 110, 24);
  label(s, QStringLiteral("Compliance:"), 190, 296);
  cboCompliance = make<QComboBox>(s, "cboCompliance");
  cboCompliance->setGeometry(190, 314, 110, 24);
  label(s, QStringLiteral("Delay:"), 60, 296);
  txtDelay = make<QLineEdit>(s, "txtDelay");
  txtDelay->setGeometry(60, 314, 62, 24);
  label(s, QStringLiteral("s"), 124, 318, 12);

  cmdMeasStart = make<QPushButton>(s, "cmdMeasStart", QStringLiteral("Heater on !"));
  cmdMeasStart->setGeometry(10, 356, 100, 34);
  lblInProgress = make<QLabel>(s, "lblInProgress", QStringLiteral("Measuring!"));
  lblInProgress->setGeometry(10, 356, 100, 34);
  lblInProgress->setAlignment(Qt::AlignCenter);
  QFont bold = lblInProgress->font();
  bold.setBold(true);
  bold.setPointSizeF(11);
  lblInProgress->setFont(bold);
  lblInProgress->setStyleSheet(QStringLiteral("color: #c00000;"));
  lblInProgress->hide();
  cmdMeasStop = make<QPushButton>(s, "cmdMeasStop", QStringLiteral("Abort !"));
  cmdMeasStop->setGeometry(220, 356, 100, 34);
  cmdWarmUp = make<QPushButton>(s, "cmdWarmUp", QStringLiteral("Warm up"));
  cmdWarmUp->setGeometry(115, 356, 100, 34);
  ProgressBar1 = make<QProgressBar>(s, "ProgressBar1");
  ProgressBar1->setGeometry(10, 398, 310, 18);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  cmdQT = make<QPushButton>(s, "cmdQT", QStringLiteral("Quick Test"));
  cmdQT->setGeometry(10, 428, 150, 30);
  cmdPinsOn = make<QPushButton>(s, "cmdPinsOn", QStringLiteral("pins"));
  cmdPinsOn->setGeometry(170, 428, 150, 30);

  // ---- miscellaneous ----
  frmCommunications = new QGroupBox(QStringLiteral("Miscellaneous"), this);
  frmCommunications->setObjectName(QStringLiteral("frmCommunications"));
  frmCommunications->setGeometry(6, 476, 330, 152);
  QWidget *m = frmCommunications;
  cmdDebugCom = make<QPushButton>(m, "cmdDebugCom", QStringLiteral("Debug"));
  cmdDebugCom->setGeometry(10, 22, 100, 28);
  cmdCalibration = make<QPushButton>(m, "cmdCalibration", QStringLiteral("Cal."));
  cmdCalibration->setGeometry(115, 22, 100, 28);
  cmdSave = make<QPushButton>(m, "cmdSave", QStringLiteral("Save Data"));
  cmdSave->setGeometry(10, 56, 100, 28);
  cmdSavePlot = make<QPushButton>(m, "cmdSavePlot", QStringLiteral("Save Plot"));
  cmdSavePlot->setGeometry(115, 56, 100, 28);
  cmdOpenSetup = make<QPushButton>(m, "cmdOpenSetup", QStringLiteral("Open Setup"));
  cmdOpenSetup->setGeometry(220, 22, 100, 28);
  cmdSaveSetup = make<QPushButton>(m, "cmdSaveSetup", QStringLiteral("Save Setup"));
  cmdSaveSetup->setGeometry(220, 56, 100, 28);
  chkExtVheat = make<QCheckBox>(m, "chkExtVheat");
  chkExtVheat->setGeometry(10, 98, 22, 22);
  lblExtVheat = make<QLabel>(m, "lblExtVheat", QStringLiteral("Ext. heater supply"));
  lblExtVheat->setGeometry(34, 100, 130, 18);
  txtVheat = make<QLineEdit>(m, "txtVheat");
  txtVheat->setGeometry(170, 96, 62, 24);
  cmdModel = make<QPushButton>(m, "cmdModel", QStringLiteral("Model"));
  cmdModel->setGeometry(240, 94, 80, 28);
  cmdDesigner = make<QPushButton>(m, "cmdDesigner", QStringLiteral("Designer"));
  cmdDesigner->setGeometry(115, 124, 100, 24);

  // ---- plot ----
  frmGraph = new QGroupBox(QStringLiteral("Curve Output"), this);
  frmGraph->setObjectName(QStringLiteral("frmGraph"));
  frmGraph->setGeometry(342, 4, 653, 624);
  QWidget *g = frmGraph;
  picScreen = new PlotCanvas(m_session->canvas, g);
  picScreen->move(51, 20);

  const int hy = 386, rx = 404, ry1 = 430, ry2 = 456, r4 = 490, r5 = 530;
  label(g, QStringLiteral("Axis"), 8, hy);
  label(g, QStringLiteral("-----  Style  -----"), 150, hy, 200);
  label(g, QStringLiteral("Scale"), 352, hy);
  label(g, QStringLiteral("Min."), 432, hy);
  label(g, QStringLiteral("Max."), 492, hy);
  label(g, QStringLiteral(" Ticks"), 580, hy);
  label(g, QStringLiteral("X"), 8, rx + 4, 20);
  label(g, QStringLiteral("Y1"), 8, ry1 + 4, 20);
  label(g, QStringLiteral("Y2"), 8, ry2 + 4, 20);

  txtNameVar1 = make<QLineEdit>(g, "txtNameVar1");
  txtNameVar1->setReadOnly(true);
  txtNameVar1->setGeometry(30, rx, 96, 24);
  cboXScale = make<QComboBox>(g, "cboXScale");
  cboXScale->setGeometry(344, rx, 80, 24);
  txtXmin = make<QLineEdit>(g, "txtXmin");
  txtXmin->setGeometry(428, rx, 56, 24);
  txtXmax = make<QLineEdit>(g, "txtXmax");
  txtXmax->setGeometry(488, rx, 56, 24);
  lblXUnit = make<QLabel>(g, "lblXUnit", QStringLiteral("V"));
  lblXUnit->setGeometry(548, rx + 4, 32, 18);
  txtXmajor = make<QLineEdit>(g, "txtXmajor");
  txtXmajor->setGeometry(584, rx, 44, 24);

  struct YRow {
    const char *var, *marker, *line, *scale, *mn, *mx, *unit, *major;
    QComboBox **cVar, **cMarker, **cLine, **cScale;
    QLineEdit **tMin, **tMax, **tMajor;
    QLabel **lUnit;
    int y;
  };
  const YRow rows[2] = {
      {"cboY1Var", "cboY1Marker", "cboY1Line", "cboY1Scale", "txtY1min", "txtY1max", "lblY1Unit",
       "txtY1major", &cboY1Var, &cboY1Marker, &cboY1Line, &cboY1Scale, &txtY1min, &txtY1max,
       &txtY1major, &lblY1Unit, ry1},
      {"cboY2Var", "cboY2Marker", "cboY2Line", "cboY2Scale", "txtY2min", "txtY2max", "lblY2Unit",
       "txtY2major", &cboY2Var, &cboY2Marker, &cboY2Line, &cboY2Scale, &txtY2min, &txtY2max,
       &txtY2major, &lblY2Unit, ry2}};
  for (const YRow &r : rows) {
    *r.cVar = make<QComboBox>(g, r.var);
    (*r.cVar)->setGeometry(30, r.y, 96, 24);
    *r.cMarker = make<QComboBox>(g, r.marker);
    (*r.cMarker)->setGeometry(130, r.y, 56, 24);
    *r.cLine = make<QComboBox>(g, r.line);
    (*r.cLine)->setGeometry(190, r.y, 96, 24);
    *r.cScale = make<QComboBox>(g, r.scale);
    (*r.cScale)->setGeometry(344, r.y, 80, 24);
    *r.tMin = make<QLineEdit>(g, r.mn);
    (*r.tMin)->setGeometry(428, r.y, 56, 24);
    *r.tMax = make<QLineEdit>(g, r.mx);
    (*r.tMax)->setGeometry(488, r.y, 56, 24);
    *r.lUnit = make<QLabel>(g, r.unit);
    (*r.lUnit)->setGeometry(548, r.y + 4, 34, 18);
    *r.tMajor = make<QLineEdit>(g, r.major);
    (*r.tMajor)->setGeometry(584, r.y, 44, 24);
  }

  chkKeepPlot = make<QCheckBox>(g, "chkKeepPlot", QStringLiteral("Keep Plot"));
  chkKeepPlot->setGeometry(8, r4, 90, 22);
  label(g, QStringLiteral("Rload:"), 110, r4 + 2);
  txtRload = make<QLineEdit>(g, "txtRload", QStringLiteral("0"));
  txtRload->setGeometry(154, r4, 50, 24);
  label(g, QStringLiteral("kohm "), 208, r4 + 2);
  label(g, QStringLiteral("Pmax:"), 260, r4 + 2);
  txtPmax = make<QLineEdit>(g, "txtPmax", QStringLiteral("0"));
  txtPmax->setGeometry(302, r4, 50, 24);
  label(g, QStringLiteral("W"), 356, r4 + 2);
  label(g, QStringLiteral("Poly Degree:"), 400, r4 + 2);
  txtDegree = make<QLineEdit>(g, "txtDegree", QStringLiteral("3"));
  txtDegree->setGeometry(484, r4, 40, 24);

  chkColor = make<QCheckBox>(g, "chkColor", QStringLiteral("Color"));
  chkColor->setGeometry(8, r5 + 10, 70, 22);
  chkGrid = make<QCheckBox>(g, "chkGrid", QStringLiteral("Grid"));
  chkGrid->setGeometry(80, r5 + 10, 60, 22);
  label(g, QStringLiteral("Title:"), 146, r5 + 12);
  txtTitle = make<QLineEdit>(g, "txtTitle", QStringLiteral("Title"));
  txtTitle->setMaxLength(files::kTitleMaxLength); // what a setup file can hold
  txtTitle->setGeometry(184, r5 + 8, 150, 24);
  frmLocation = new QGroupBox(QStringLiteral("location"), g);
  frmLocation->setObjectName(QStringLiteral("frmLocation"));
  frmLocation->setGeometry(342, r5 - 8, 190, 52);
  optTitleTop = make<QRadioButton>(frmLocation, "optTitleTop", QStringLiteral("top"));
  optTitleTop->setGeometry(8, 22, 50, 22);
  optTitleGraph = make<QRadioButton>(frmLocation, "optTitleGraph", QStringLiteral("graph"));
  optTitleGraph->setGeometry(60, 22, 64, 22);
  optTitleOff = make<QRadioButton>(frmLocation, "optTitleOff", QStringLiteral("off"));
  optTitleOff->setGeometry(128, 22, 50, 22);
  cmdStore = make<QPushButton>(g, "cmdStore", QStringLiteral("Store"));
  cmdStore->setGeometry(544, r5 + 6, 90, 28);

  chkColor->setChecked(true);
  chkGrid->setChecked(true);
  optTitleOff->setChecked(true);

  for (QObject *o : frmGraph->children())
    if (auto *w = qobject_cast<QWidget *>(o); w && w != picScreen) m_underPlot.emplace_back(w, w->pos());
  connect(picScreen, &PlotCanvas::needsRedraw, this, [this] { DrawPicture(); });

  buildStatusBar();
  // 15015 x 9495 twips for the frames, and the status bar below them; larger as the user likes.
  const QSize laidOut(kLaidOutWidth, kLaidOutHeight + sbrStatus->sizeHint().height());
  setMinimumSize(laidOut);
  resize(laidOut);
}

void Form1::buildStatusBar() {
  sbrStatus = new QStatusBar(this);
  sbrStatus->setObjectName(QStringLiteral("sbrStatus"));
  sbrStatus->setSizeGripEnabled(true);
  lblStatusPort = make<QLabel>(sbrStatus, "lblStatusPort");
  lblStatusInstrument = make<QLabel>(sbrStatus, "lblStatusInstrument");
  lblStatusHeater = make<QLabel>(sbrStatus, "lblStatusHeater");
  lblPointProgress = make<QLabel>(sbrStatus, "lblPointProgress");
  sbrStatus->addWidget(lblStatusPort);
  sbrStatus->addWidget(lblStatusInstrument);
  sbrStatus->addWidget(lblStatusHeater);
  sbrStatus->addWidget(lblPointProgress, 1);
}

void Form1::resizeEvent(QResizeEvent *e) {
  QWidget::resizeEvent(e);
  if (!sbrStatus) return;
  const int bar = sbrStatus->sizeHint().height();
  sbrStatus->setGeometry(0, height() - bar, width(), bar);
  // The set-up panel and the controls keep their places; the plot takes what is left.
  const int dw = std::max(0, width() - kLaidOutWidth), dh = std::max(0, height() - bar - kLaidOutHeight);
  frmGraph->setGeometry(342, 4, 653 + dw, 624 + dh);
  for (const auto &[w, at] : m_underPlot) w->move(at + QPoint(0, dh));
  picScreen->resize(PlotCanvas::kWidth + dw, PlotCanvas::kHeight + dh);
}

void Form1::connectHandlers() {
  // Also the type already shown: choosing it again resets the set-up as well.
  new ui::ComboChoice(cboMeasType, [this] { cboMeasType_Click(); });
  // The plot lists redraw once per choice too, also for the entry already shown (Y Auto and the
  // fits are then recomputed, as after any other click).
  for (QComboBox *c : {cboY1Var, cboY2Var, cboXScale, cboY1Scale, cboY2Scale, cboY1Marker,
                       cboY2Marker, cboY1Line, cboY2Line})
    new ui::ComboChoice(c, [this] { DrawPicture(); });
  // toggled, not clicked: a state set by the program (a setup file) redraws as well.
  for (QCheckBox *c : {chkColor, chkGrid})
    connect(c, &QCheckBox::toggled, this, [this] { DrawPicture(); });
  for (QRadioButton *o : {optTitleTop, optTitleGraph, optTitleOff})
    connect(o, &QRadioButton::toggled, this, [this](bool on) {
      if (on) DrawPicture();
    });
  connect(chkExtVheat, &QCheckBox::toggled, this, &Form1::chkExtVheat_Click);
  connect(cmdMeasStart, &QPushButton::clicked, this, &Form1::cmdMeasStart_Click);
  connect(cmdMeasStop, &QPushButton::clicked, this, &Form1::cmdMeasStop_Click);
  connect(cmdWarmUp, &QPushButton::clicked, this, &Form1::cmdWarmUp_Click);
  connect(cmdStore, &QPushButton::clicked, this, &Form1::cmdStore_Click);
  connect(cmdCalibration, &QPushButton::clicked, this, &Form1::cmdCalibration_Click);
  connect(cmdPinsOn, &QPushButton::clicked, this, &Form1::cmdPinsOn_Click);
  connect(cmdDebugCom, &QPushButton::clicked, this, &Form1::cmdDebugCom_Click);
  connect(cmdSavePlot, &QPushButton::clicked, this, &Form1::cmdSavePlot_Click);
  connect(cmdModel, &QPushButton::clicked, this, &Form1::cmdModel_Click);
  connect(cmdDesigner, &QPushButton::clicked, this, &Form1::cmdDesigner_Click);
  connect(cmdQT, &QPushButton::clicked, this, &Form1::cmdQT_Click);
  connect(cmdSave, &QPushButton::clicked, this, &Form1::cmdSave_Click);
  connect(cmdSaveSetup, &QPushButton::clicked, this, &Form1::cmdSaveSetup_Click);
  connect(cmdOpenSetup, &QPushButton::clicked, this, &Form1::cmdOpenSetup_Click);
  connect(picScreen, &PlotCanvas::mousePressed, this, &Form1::picScreen_MouseDown);
  connect(picScreen, &PlotCanvas::clicked, this, &Form1::picScreen_Click);

  // Text fields commit on Enter and again on losing the focus.
  for (QLineEdit *e : {txtMeasStart, txtMeasStop, txtMeasNintv, txtConst1, txtConst2, txtDelay,
                       txtVar2, txtXmin, txtXmax, txtXmajor, txtY1min, txtY1max, txtY1major,
                       txtY2min, txtY2max, txtY2major, txtRload, txtPmax, txtDegree, txtTitle,
                       txtVheat})
    e->installEventFilter(this);
}

bool Form1::eventFilter(QObject *watched, QEvent *event) {
  auto *field = qobject_cast<QLineEdit *>(watched);
  if (!field) return QWidget::eventFilter(watched, event);
  const bool commit = ui::IsFieldCommit(event);
  if (commit && !m_inCommit) {
    m_inCommit = true;
    if (field == txtVar2)
      ProcessVar2String();
    else if (field == txtTitle)
      DrawPicture();
    else if (field == txtVheat)
      CommitVheat();
    else
      ReadFields();
    m_inCommit = false;
  }
  return false; // the key is passed on
}

void Form1::startUp() {
  // 1. the plot surface is retained (PlotCanvas keeps its image)
  Session &S = *m_session;
  S.blnFormReady = false;                                   // 2
  S.plot = PlotState{};                                     // 3
  UpdateGraphFields();
  S.dblVheat = 19.5;                                        // 4
  {
    const bool b = chkExtVheat->blockSignals(true);
    chkExtVheat->setChecked(false);
    chkExtVheat->blockSignals(b);
  }
  S.choices.chkExtVheat = false;
  txtVheat->hide();
  blnExtVheatRevert = false;
  QStringList types;                                        // 5
  for (const MeasTypeDef &t : MeasTypes()) types << QString::fromLatin1(t.listText);
  fill(cboMeasType, types);
  cboMeasType->setCurrentIndex(0);
  // 6
  QStringList yvars;
  for (const YVariable &v : kYVariables) yvars << QString::fromLatin1(v.listText);
  const QStringList lines = {QStringLiteral("No Line"), QStringLiteral("  Solid"),
                             QStringLiteral("  Dots"), QStringLiteral("  Dash"),
                             QStringLiteral("Dash-Dot")};
  fill(cboY1Var, yvars);
  cboY1Var->setCurrentIndex(1);
  fill(cboY2Var, yvars);
  cboY2Var->setCurrentIndex(0);
  fill(cboY1Marker, markerSymbols());
  cboY1Marker->setCurrentIndex(1);
  fill(cboY2Marker, markerSymbols());
  cboY2Marker->setCurrentIndex(4);
  fill(cboY1Line, lines);
  cboY1Line->setCurrentIndex(1);
  fill(cboY2Line, lines);
  cboY2Line->setCurrentIndex(2);
  fill(cboXScale, {QStringLiteral("  Track"), QStringLiteral("  Manual")});
  cboXScale->setCurrentIndex(0);
  fill(cboY1Scale, {QStringLiteral(" Auto"), QStringLiteral(" Manual"), QStringLiteral(" Track")});
  cboY1Scale->setCurrentIndex(0);
  fill(cboY2Scale, {QStringLiteral(" Auto"), QStringLiteral(" Manual"), QStringLiteral(" Track"),
                    QStringLiteral(" Copy")});
  cboY2Scale->setCurrentIndex(0);
  // 7
  const QStringList ranges = {QStringLiteral("0 - 200 mA"), QStringLiteral("0 - 100 mA"),
                              QStringLiteral("0 -  40 mA"), QStringLiteral("0 -  20 mA"),
                              QStringLiteral("0 -  10 mA"), QStringLiteral("0 -   5 mA"),
                              QStringLiteral("0 -   2 mA"), QStringLiteral("0 -   1 mA"),
                              QStringLiteral("Automatic")};
  fill(cboIaRange, ranges);
  cboIaRange->setCurrentIndex(8);
  fill(cboIsRange, ranges);
  cboIsRange->setCurrentIndex(8);
  fill(cboAverage, {QStringLiteral("none"), QStringLiteral("2X"), QStringLiteral("4X"),
                    QStringLiteral("8X"), QStringLiteral("16X"), QStringLiteral("32X"),
                    QStringLiteral("Automatic")});
  cboAverage->setCurrentIndex(6);
  fill(cboCompliance, {QStringLiteral("200 mA"), QStringLiteral("175 mA"), QStringLiteral("150 mA"),
                       QStringLiteral("125 mA"), QStringLiteral("100 mA"), QStringLiteral("75 mA"),
                       QStringLiteral("50 mA"), QStringLiteral("25 mA"), QStringLiteral("off !")});
  cboCompliance->setCurrentIndex(0);
  // 8
  S.dblQTTVa1 = 250;
  S.dblQTTVa2 = 250;
  S.dblQTTVg = -10;
  S.dblQTTIa1Nom = 1;
  S.dblQTTIa2Nom = 1;
  S.dblQTPVa = 250;
  S.dblQTPVs = 250;
  S.dblQTPVg = -10;
  S.dblQTPIaNom = 1;
  S.dblQTTVa1Proc = S.dblQTTVa2Proc = S.dblQTTVgProc = S.dblQTPVaProc = S.dblQTPVsProc = S.dblQTPVgProc = 10;
  S.intQTtype = 1;
  // 9: loads the debug window, hidden
  frmCom()->lblStringSend->clear();
  frmCom()->lblStringEcho->clear();
  S.setup.strXAxisTitle = QStringLiteral("Control Grid (V)"); // 10
  for (int r : {kCurrentBlock, kStoredBlock, kFitBlock})    // 11
    S.dblMeasMatrix[static_cast<size_t>(r)][0] = -1;
  S.intPins.fill(0);                                          // 12
  S.blnPinsForm = false;
  S.blnFormReady = true;                                      // 13
  S.blnComplianceError = false;
  S.blnCursorOn = false;
  S.strCalFile = QStringLiteral("Velmor_3p10.cal");           // 14
  S.intCOMport = 1;
  LoadCalFile();                                            // 15
  SelectMeas();                                             // 16
  frmCom()->cboComNumber->setCurrentIndex(S.intCOMport - 1);  // 17
  S.dblVsup = 19.0;                                           // 18
  DrawPicture();                                            // 19
  // Where it was last time, or centred on the screen.
  m_placer->placeMain();
  updateStatus();
  updateToolTips();
}

void Form1::closeEvent(QCloseEvent *e) {
  Session &S = *m_session;
  // Closing never leaves a tube powered: with the heater on, the user says whether to switch it
  // off and quit; a session that ends otherwise (a signal, a logout) does it without asking.
  if (S.heaterOn() && !m_closeConfirmed) {
    if (!app::CloseRequested() &&
        !ui::question(QStringLiteral("The heater is on. Switch it off and quit?"))) {
      e->ignore();
      return;
    }
    m_closeConfirmed = true;
  }
  if (!S.PowerDown()) {
    // A ramp or run is under way: it ends first (the point in hand, the end command), and
    // busyEnded brings the close back here.
    m_closeAfterRun = true;
    e->ignore();
    return;
  }
  // A running ramp or measurement sees this at its next check and sends nothing more.
  S.blnClosing = true;
  S.intMeasStat = 0;
  m_placer->rememberMain();
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w != this && w->objectName() != QStringLiteral("Form1")) w->close();
  e->accept();
}

// ---- external heater ----

void Form1::chkExtVheat_Click() {
  const bool now = chkExtVheat->isChecked();
  if (blnExtVheatRevert) {
    blnExtVheatRevert = false;
    return;
  }
  bool revert = true;
  if (m_session->intMeasStat != 0) {
    ui::warning(QStringLiteral("switch of heater first!"));
  } else if (ui::question(QStringLiteral("Changing the heater supply source will force a restart "
                                         "of the GUI. Do you want to continue?"))) {
    revert = false;
    txtVheat->setVisible(now);
    SelectMeas();
  }
  if (revert) {
    blnExtVheatRevert = true;
    chkExtVheat->setChecked(!now);
  }
}

void Form1::CommitVheat() {
  if (ui::question(QStringLiteral("changing the external heater supply voltage will force a "
                                  "restart of the GUI. Do you want to continue?"))) {
    ReadFields();
    SelectMeas();
  } else {
    txtVheat->setText(ShortestText(m_session->dblVheat));
  }
}

// ---- other windows ----

FrmCom *Form1::frmCom() {
  if (!m_frmCom || m_frmCom->unloaded()) {
    m_frmCom = new FrmCom(m_session);
    placement::MakeToolWindow(m_frmCom, this);
  }
  return m_frmCom;
}

bool Form1::comLoaded() const { return m_frmCom && !m_frmCom->unloaded(); }
bool Form1::pinLoaded() const { return m_frmPin && !m_frmPin->unloaded(); }

FrmCal *Form1::frmCal() {
  if (!m_frmCal) m_frmCal = new FrmCal(m_session);
  return m_frmCal;
}

FrmPin *Form1::frmPin() {
  if (!m_frmPin || m_frmPin->unloaded()) m_frmPin = new FrmPin(m_session);
  return m_frmPin;
}

void Form1::cmdCalibration_Click() {
  frmCal()->show();
  frmCal()->raise();
}

void Form1::cmdPinsOn_Click() {
  frmPin()->show();
  frmPin()->raise();
  frmPin()->activateWindow();
}

void Form1::cmdDebugCom_Click() {
  frmCom()->show();
  frmCom()->SetTopmost(true);
}

void Form1::UpdateQTWindows() {
  if (m_frmQTtriode) m_frmQTtriode->UpdateFields();
  if (m_frmQTpentode) m_frmQTpentode->UpdateFields();
}

FrmModel *Form1::frmModel() {
  if (!m_frmModel) {
    m_frmModel = new FrmModel(m_session, this);
    placement::MakeToolWindow(m_frmModel, this);
  }
  return m_frmModel;
}

FrmDesigner *Form1::frmDesigner() {
  if (!m_frmDesigner) {
    m_frmDesigner = new FrmDesigner(m_session, this);
    placement::MakeToolWindow(m_frmDesigner, this);
  }
  return m_frmDesigner;
}

void Form1::cmdDesigner_Click() {
  FrmDesigner *w = frmDesigner();
  w->show();
  w->raise();
  w->activateWindow();
}

void Form1::cmdModel_Click() {
  FrmModel *w = frmModel();
  w->show();
  w->raise();
  w->activateWindow();
}
