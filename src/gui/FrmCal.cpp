// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FrmCal.h"

#include "session/Session.h"
#include "base/Numbers.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

static const char *const kCalNames[10] = {"Va Gain",  "Vs Gain", "Ia Gain",  "Is Gain",  "Vsupp",
                                          "Vgrid Gain", "Vsat",  "not used", "not used", "not used"};

FrmCal::FrmCal(Session *session) : QWidget(nullptr, Qt::Window), m_session(session) {
  setObjectName(QStringLiteral("frmCal"));
  setWindowTitle(QStringLiteral("Calibration"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto *outer = new QVBoxLayout(this);
  auto *frame = new QGroupBox(QStringLiteral("Calibration"), this);
  frame->setObjectName(QStringLiteral("frmCalibration"));
  outer->addWidget(frame);
  auto *grid = new QGridLayout(frame);
  for (int k = 0; k < 10; ++k) {
    lblCalVar[k] = new QLabel(QString::fromLatin1(kCalNames[k]), frame);
    lblCalVar[k]->setObjectName(QStringLiteral("lblCalVar%1").arg(k + 1));
    slrCalVal[k] = new QSlider(Qt::Horizontal, frame);
    slrCalVal[k]->setObjectName(QStringLiteral("slrCalVal%1").arg(k + 1));
    slrCalVal[k]->setRange(900, 1100);
    slrCalVal[k]->setSingleStep(1);
    slrCalVal[k]->setPageStep(5);
    slrCalVal[k]->setMinimumWidth(260);
    lblCalVal[k] = new QLabel(frame);
    lblCalVal[k]->setObjectName(QStringLiteral("lblCalVal%1").arg(k + 1));
    lblCalVal[k]->setMinimumWidth(50);
    grid->addWidget(lblCalVar[k], k, 0);
    grid->addWidget(slrCalVal[k], k, 1);
    grid->addWidget(lblCalVal[k], k, 2);
    // The slider's value label shows the factor itself, even one the slider cannot reach.
    const double f = m_session->calVar(k + 1);
    lblCalVal[k]->setText(ShortestText(f));
    slrCalVal[k]->setValue(ToInt16Clamped(f * 1000));
    connect(slrCalVal[k], &QSlider::valueChanged, this, [this] {
      if (!m_loading) UpdateCalVal();
    });
  }
  cmdSave = new QPushButton(QStringLiteral("Save to Calibration File"), frame);
  cmdSave->setObjectName(QStringLiteral("cmdSave"));
  grid->addWidget(cmdSave, 10, 0, 1, 3);
  connect(cmdSave, &QPushButton::clicked, this, &FrmCal::cmdSave_Click);
  m_loading = false;
}

void FrmCal::UpdateCalVal() {
  for (int k = 0; k < 10; ++k) {
    const double f = slrCalVal[k]->value() / 1000.0;
    m_session->calVar(k + 1) = f;
    lblCalVal[k]->setText(ShortestText(f));
  }
}

void FrmCal::cmdSave_Click() { m_session->SaveCalFile(); }
