// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FrmCom.h"

#include "session/Session.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel *box(const QString &name, QWidget *parent, const QString &text = QStringLiteral("---")) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setFrameShape(QFrame::Panel);
  l->setFrameShadow(QFrame::Sunken);
  l->setMinimumWidth(56);
  l->setAlignment(Qt::AlignCenter);
  return l;
}
QLabel *caption(const QString &text, QWidget *parent) { return new QLabel(text, parent); }
} // namespace

FrmCom::FrmCom(Session *session) : QWidget(nullptr, Qt::Window), m_session(session) {
  setObjectName(QStringLiteral("frmCom"));
  setWindowTitle(QStringLiteral("Communications"));
  setAttribute(Qt::WA_DeleteOnClose);

  auto *outer = new QVBoxLayout(this);
  auto *debug = new QGroupBox(QStringLiteral("Communication Debug"), this);
  debug->setObjectName(QStringLiteral("frmDebug"));
  outer->addWidget(debug);
  auto *v = new QVBoxLayout(debug);

  // command fields
  auto *cmdGrid = new QGridLayout;
  const char *cols[4] = {"Va", "Vs", "Vg", "Vf"};
  QLabel **value[4] = {&lblValueVa, &lblValueVs, &lblValueVg, &lblValueVf};
  QLabel **integer[4] = {&lblIntegerVa, &lblIntegerVs, &lblIntegerVg, &lblIntegerVf};
  QLabel **hex[4] = {&lblStringVa, &lblStringVs, &lblStringVg, &lblStringVf};
  cmdGrid->addWidget(caption(QStringLiteral("value"), debug), 1, 0);
  cmdGrid->addWidget(caption(QStringLiteral("integer"), debug), 2, 0);
  cmdGrid->addWidget(caption(QStringLiteral("hex"), debug), 3, 0);
  for (int c = 0; c < 4; ++c) {
    const QString n = QString::fromLatin1(cols[c]);
    cmdGrid->addWidget(caption(n, debug), 0, c + 1, Qt::AlignCenter);
    *value[c] = box(QStringLiteral("lblValue") + n, debug);
    *integer[c] = box(QStringLiteral("lblInteger") + n, debug);
    *hex[c] = box(QStringLiteral("lblString") + n, debug);
    cmdGrid->addWidget(*value[c], 1, c + 1);
    cmdGrid->addWidget(*integer[c], 2, c + 1);
    cmdGrid->addWidget(*hex[c], 3, c + 1);
  }
  // settings in force
  auto *settings = new QGridLayout;
  const char *setNames[4] = {"Ia Gain", "Is Gain", "Average", "Compl."};
  QLabel **setBoxes[4] = {&lblIaGain, &lblIsGain, &lblAverage, &lblCompliance};
  const char *setObj[4] = {"lblIaGain", "lblIsGain", "lblAverage", "lblCompliance"};
  for (int i = 0; i < 4; ++i) {
    settings->addWidget(caption(QString::fromLatin1(setNames[i]), debug), i, 0);
    *setBoxes[i] = box(QString::fromLatin1(setObj[i]), debug);
    settings->addWidget(*setBoxes[i], i, 1);
    settings->addWidget(caption(QStringLiteral("hex"), debug), i, 2);
  }
  auto *top = new QHBoxLayout;
  top->addLayout(cmdGrid);
  top->addSpacing(16);
  top->addLayout(settings);
  v->addLayout(top);

  // send and echo lines
  auto *lines = new QGridLayout;
  lblStringSend = box(QStringLiteral("lblStringSend"), debug, QString());
  lblStringEcho = box(QStringLiteral("lblStringEcho"), debug, QString());
  for (QLabel *l : {lblStringSend, lblStringEcho}) {
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setMinimumWidth(220);
    l->setFont(QFont(QStringLiteral("monospace")));
  }
  lines->addWidget(caption(QStringLiteral("Send"), debug), 0, 0);
  lines->addWidget(lblStringSend, 0, 1);
  lines->addWidget(caption(QStringLiteral("Echo"), debug), 1, 0);
  lines->addWidget(lblStringEcho, 1, 1);
  lines->setColumnStretch(1, 1);
  v->addLayout(lines);

  // status and result fields
  auto *statRow = new QHBoxLayout;
  lblStat = box(QStringLiteral("lblStat"), debug);
  statRow->addWidget(lblStat);
  statRow->addWidget(caption(QStringLiteral("=  Status Byte"), debug));
  statRow->addStretch();
  v->addLayout(statRow);
  auto *res = new QGridLayout;
  const char *resNames[8] = {"Ia", "Ia comp", "Is", "Is Comp", "Va", "Vs", "Vpower", "Vneg"};
  res->addWidget(caption(QStringLiteral("hex"), debug), 1, 0);
  res->addWidget(caption(QStringLiteral("integer"), debug), 2, 0);
  res->addWidget(caption(QStringLiteral("value"), debug), 3, 0);
  for (int k = 0; k < 8; ++k) {
    res->addWidget(caption(QString::fromLatin1(resNames[k]), debug), 0, k + 1, Qt::AlignCenter);
    lblStr[k] = box(QStringLiteral("lblStr%1").arg(k + 1), debug);
    lblInt[k] = box(QStringLiteral("lblInt%1").arg(k + 1), debug);
    lblVal[k] = box(QStringLiteral("lblVal%1").arg(k + 1), debug);
    res->addWidget(lblStr[k], 1, k + 1);
    res->addWidget(lblInt[k], 2, k + 1);
    res->addWidget(lblVal[k], 3, k + 1);
  }
  v->addLayout(res);

  // returned gains and averaging
  auto *gains = new QHBoxLayout;
  lblIaRetGainHex = box(QStringLiteral("lblIaRetGainHex"), debug);
  lblIaRetGainDec = box(QStringLiteral("lblIaRetGainDec"), debug);
  lblIsRetGainHex = box(QStringLiteral("lblIsRetGainHex"), debug);
  lblIsRetGainDec = box(QStringLiteral("lblIsRetGainDec"), debug);
  lblActualAverage = box(QStringLiteral("lblActualAverage"), debug);
  gains->addWidget(caption(QStringLiteral("Ia Gain"), debug));
  gains->addWidget(lblIaRetGainHex);
  gains->addWidget(caption(QStringLiteral("="), debug));
  gains->addWidget(lblIaRetGainDec);
  gains->addSpacing(12);
  gains->addWidget(caption(QStringLiteral("Is Gain"), debug));
  gains->addWidget(lblIsRetGainHex);
  gains->addWidget(caption(QStringLiteral("="), debug));
  gains->addWidget(lblIsRetGainDec);
  gains->addSpacing(12);
  gains->addWidget(caption(QStringLiteral("Actual averaging"), debug));
  gains->addWidget(lblActualAverage);
  gains->addStretch();
  v->addLayout(gains);

  // options and actions
  auto *opts = new QHBoxLayout;
  cmdPing = new QPushButton(QStringLiteral("ping"), debug);
  cmdPing->setObjectName(QStringLiteral("cmdPing"));
  chkDebug = new QCheckBox(QStringLiteral("debug"), debug);
  chkDebug->setObjectName(QStringLiteral("chkDebug"));
  chkcorrection = new QCheckBox(QStringLiteral("Voltage Corr."), debug);
  chkcorrection->setObjectName(QStringLiteral("chkcorrection"));
  chkcorrection->setChecked(true);
  opts->addWidget(cmdPing);
  opts->addWidget(chkDebug);
  opts->addWidget(chkcorrection);
  opts->addStretch();
  v->addLayout(opts);

  // port
  auto *portFrame = new QGroupBox(QStringLiteral("Com Port"), this);
  portFrame->setObjectName(QStringLiteral("frmComPort"));
  auto *p = new QHBoxLayout(portFrame);
  cboComNumber = new QComboBox(portFrame);
  cboComNumber->setObjectName(QStringLiteral("cboComNumber"));
  for (int n = 1; n <= 10; ++n) cboComNumber->addItem(QStringLiteral("Com Port %1").arg(n));
  cmdCloseCom = new QPushButton(QStringLiteral("Close Comport"), portFrame);
  cmdCloseCom->setObjectName(QStringLiteral("cmdCloseCom"));
  cmdEsc = new QPushButton(QStringLiteral("Send esc"), portFrame);
  cmdEsc->setObjectName(QStringLiteral("cmdEsc"));
  p->addWidget(cboComNumber);
  p->addWidget(cmdCloseCom);
  p->addWidget(cmdEsc);
  p->addStretch();
  outer->addWidget(portFrame);

  // The list starts on the port in use; a later choice is the user's.
  if (m_session->intCOMport >= 1 && m_session->intCOMport <= 10)
    cboComNumber->setCurrentIndex(m_session->intCOMport - 1);
  else
    cboComNumber->setCurrentIndex(-1);
  connect(cboComNumber, &QComboBox::currentIndexChanged, this, &FrmCom::cboComNumber_Click);
  // The session runs with this window's switches; a new window starts from its own.
  Session &S = *m_session;
  S.blnDebugPause = chkDebug->isChecked();
  S.blnVoltageCorrection = chkcorrection->isChecked();
  connect(chkDebug, &QCheckBox::toggled, this, [s = m_session](bool on) { s->blnDebugPause = on; });
  connect(chkcorrection, &QCheckBox::toggled, this,
          [s = m_session](bool on) { s->blnVoltageCorrection = on; });
  connect(cmdCloseCom, &QPushButton::clicked, this, &FrmCom::cmdCloseCom_Click);
  connect(cmdEsc, &QPushButton::clicked, this, &FrmCom::cmdEsc_Click);
  connect(cmdPing, &QPushButton::clicked, this, &FrmCom::cmdPing_Click);
}

void FrmCom::repaintNow() {
  if (isVisible()) repaint();
}

void FrmCom::SetTopmost(bool on) {
  const bool wasVisible = isVisible();
  const QRect g = geometry();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (wasVisible) {
    setGeometry(g);
    show();
  }
}

void FrmCom::cboComNumber_Click() {
  const int i = cboComNumber->currentIndex();
  if (i >= 0 && i < 10) m_session->intCOMport = static_cast<int16_t>(i + 1);
}

void FrmCom::closeEvent(QCloseEvent *e) {
  // The next use loads a new window with its start values, also before the deferred delete runs.
  m_unloaded = true;
  // Its switches go with it: the next window starts with its own.
  m_session->blnDebugPause = false;
  m_session->blnVoltageCorrection = true;
  QWidget::closeEvent(e);
}

void FrmCom::cmdCloseCom_Click() {
  if (m_session->portIsOpen()) m_session->closePort();
}

void FrmCom::cmdEsc_Click() {
  m_session->SndEsc();
  m_session->intMeasStat = 0;
  m_session->view().runStateChanged();
}

void FrmCom::cmdPing_Click() { m_session->DoPing(); }
