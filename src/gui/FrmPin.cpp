// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FrmPin.h"

#include "session/Session.h"
#include "ui/ComboChoice.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

const QStringList &PinElectrodes() {
  static const QStringList list = {
      QString(),          QStringLiteral("anode"),    QStringLiteral("screen"),
      QStringLiteral("grid"),     QStringLiteral("cathode"),  QStringLiteral("H1 (int)"),
      QStringLiteral("H2 (int)"), QStringLiteral("H1 (ext)"), QStringLiteral("H2 (ext)"),
      QStringLiteral("H1 (bat)"), QStringLiteral("H2 (bat)"), QStringLiteral("aux 1"),
      QStringLiteral("aux 2"),    QStringLiteral("aux 3"),    QStringLiteral("n.c.")};
  return list;
}

FrmPin::FrmPin(Session *session) : QWidget(nullptr, Qt::Window), m_session(session) {
  setObjectName(QStringLiteral("frmPin"));
  setWindowTitle(QStringLiteral("Form2"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto *outer = new QVBoxLayout(this);
  auto *frame = new QGroupBox(QStringLiteral("Frame1"), this);
  frame->setObjectName(QStringLiteral("Frame1"));
  outer->addWidget(frame);
  auto *grid = new QGridLayout(frame);
  for (int i = 0; i < 13; ++i) {
    // Control arrays: every element shares the array's name; the "index" property tells them apart.
    Label2[i] = new QLabel(i == 0 ? QStringLiteral("TOP") : QString::number(i), frame);
    Label2[i]->setObjectName(QStringLiteral("Label2"));
    Label2[i]->setProperty("index", i);
    cboPin[i] = new QComboBox(frame);
    cboPin[i]->setObjectName(QStringLiteral("cboPin"));
    cboPin[i]->setProperty("index", i);
    cboPin[i]->setMinimumWidth(110);
    grid->addWidget(Label2[i], i, 0);
    grid->addWidget(cboPin[i], i, 1);
  }
  cmdPinsClear = new QPushButton(QStringLiteral("Clear"), frame);
  cmdPinsClear->setObjectName(QStringLiteral("cmdPinsClear"));
  grid->addWidget(cmdPinsClear, 13, 0, 1, 2);

  LoadPins();
  m_session->blnPinsForm = true;
  // Connected after LoadPins, so filling the lists from the table does not write it back half-done.
  for (QComboBox *c : cboPin) new ui::ComboChoice(c, [this] { StorePins(); });
  connect(cmdPinsClear, &QPushButton::clicked, this, [this] { ClearPins(); });
}

FrmPin::~FrmPin() {
  if (!m_unloaded) m_session->blnPinsForm = false;
}

void FrmPin::closeEvent(QCloseEvent *e) {
  // Unloaded at once: a window opened again before the deferred delete runs is a new one, and
  // the old one's late destruction must not clear the new one's flag.
  m_session->blnPinsForm = false;
  m_unloaded = true;
  QWidget::closeEvent(e);
}

void FrmPin::LoadPins() {
  for (int i = 0; i < 13; ++i) {
    cboPin[i]->clear();
    cboPin[i]->addItems(PinElectrodes());
    const int pos = m_session->intPins[static_cast<size_t>(i)];
    cboPin[i]->setCurrentIndex(pos >= 0 && pos < PinElectrodes().size() ? pos : 0);
  }
}

void FrmPin::StorePins() {
  if (!m_session->blnPinsForm) return;
  for (int i = 0; i < 13; ++i)
    m_session->intPins[static_cast<size_t>(i)] = static_cast<int16_t>(std::max(0, cboPin[i]->currentIndex()));
}

void FrmPin::ClearPins() {
  if (!m_session->blnPinsForm) return;
  for (int i = 0; i < 13; ++i) {
    m_session->intPins[static_cast<size_t>(i)] = 0;
    cboPin[i]->setCurrentIndex(0);
  }
}
