// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FrmSaveData.h"

#include "gui/Form1.h"
#include "base/Numbers.h"
#include "files/DataExport.h"
#include "base/Ui.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

FrmSaveData::FrmSaveData(Form1 *owner) : QWidget(owner, Qt::Window), m_owner(owner) {
  setObjectName(QStringLiteral("frmSaveData"));
  setWindowTitle(QStringLiteral("Save Data"));
  // Unloaded when closed, by a save or by its close box: the next opening starts afresh.
  setAttribute(Qt::WA_DeleteOnClose);
  auto *outer = new QVBoxLayout(this);
  fraSaveData = new QGroupBox(QStringLiteral("Save Data"), this);
  fraSaveData->setObjectName(QStringLiteral("fraSaveData"));
  outer->addWidget(fraSaveData);
  auto *v = new QVBoxLayout(fraSaveData);
  cmdSaveMeasMX = new QPushButton(QStringLiteral("Save Measurement Matrix"), fraSaveData);
  cmdSaveMeasMX->setObjectName(QStringLiteral("cmdSaveMeasMX"));
  v->addWidget(cmdSaveMeasMX);
  fraParameter = new QGroupBox(QStringLiteral("Parameter: "), fraSaveData);
  fraParameter->setObjectName(QStringLiteral("fraParameter"));
  v->addWidget(fraParameter);
  auto *opts = new QVBoxLayout(fraParameter);
  for (size_t i = 0; i < Option1.size(); ++i) {
    Option1[i] = new QRadioButton(QString::fromLatin1(files::kExportQuantities[i].caption), fraParameter);
    Option1[i]->setObjectName(QStringLiteral("Option1"));
    Option1[i]->setProperty("index", static_cast<int>(i));
    opts->addWidget(Option1[i]);
  }
  Option1[0]->setChecked(true);
  cmdSaveBlock = new QPushButton(QStringLiteral("Save as Block"), fraSaveData);
  cmdSaveBlock->setObjectName(QStringLiteral("cmdSaveBlock"));
  v->addWidget(cmdSaveBlock);
  cmdSaveList = new QPushButton(QStringLiteral("Save as List"), fraSaveData);
  cmdSaveList->setObjectName(QStringLiteral("cmdSaveList"));
  v->addWidget(cmdSaveList);
  cmdSaveCsv = new QPushButton(QStringLiteral("Save as CSV"), fraSaveData);
  cmdSaveCsv->setObjectName(QStringLiteral("cmdSaveCsv"));
  v->addWidget(cmdSaveCsv);
  chkAddText = new QCheckBox(QStringLiteral("Add Text"), fraSaveData);
  chkAddText->setObjectName(QStringLiteral("chkAddText"));
  chkAddText->setChecked(true);
  v->addWidget(chkAddText);

  connect(cmdSaveMeasMX, &QPushButton::clicked, this, &FrmSaveData::cmdSaveMeasMX_Click);
  connect(cmdSaveList, &QPushButton::clicked, this, &FrmSaveData::cmdSaveList_Click);
  connect(cmdSaveBlock, &QPushButton::clicked, this, &FrmSaveData::cmdSaveBlock_Click);
  connect(cmdSaveCsv, &QPushButton::clicked, this, &FrmSaveData::cmdSaveCsv_Click);
}

int FrmSaveData::selectedOption() const {
  for (size_t i = 0; i < Option1.size(); ++i)
    if (Option1[i]->isChecked()) return static_cast<int>(i);
  return 0;
}

// The window closes after every button, also when nothing was written.
void FrmSaveData::cmdSaveMeasMX_Click() {
  m_owner->SaveMeasMX();
  close();
}
void FrmSaveData::cmdSaveList_Click() {
  m_owner->SaveDataList();
  close();
}
void FrmSaveData::cmdSaveBlock_Click() {
  m_owner->SaveDataBlock();
  close();
}
void FrmSaveData::cmdSaveCsv_Click() {
  m_owner->SaveDataCsv();
  close();
}

// ---- the main window's side ----

namespace {
QString AskDataFile(const QString &filter) {
  ui::FileDialogRequest req;
  req.title = QStringLiteral("Save Data");
  req.directory = QDir::currentPath();
  req.filter = filter;
  req.confirmOverwrite = true;
  return ui::saveFileName(req); // a name typed without a suffix takes the filter's
}
QString DataFilter() { return QStringLiteral("Velmor datafile (*.vmd)"); }

} // namespace

FrmSaveData *Form1::frmSaveData() {
  if (!m_frmSaveData) m_frmSaveData = new FrmSaveData(this);
  return m_frmSaveData;
}

void Form1::cmdSave_Click() {
  FrmSaveData *w = frmSaveData();
  w->show();
  w->raise();
  w->activateWindow();
}

files::ExportSettings Form1::exportSettings() const {
  // The "Save Data" window's defaults when it is not loaded.
  int quantity = 0;
  bool addText = true;
  if (m_frmSaveData) {
    quantity = m_frmSaveData->selectedOption();
    addText = m_frmSaveData->chkAddText->isChecked();
  }
  return m_session->exportSettings(quantity, addText);
}

namespace {
void SayIfAny(const QString &message) {
  if (!message.isEmpty()) ui::warning(message);
}
} // namespace

void Form1::SaveMeasMX() {
  const QString file = AskDataFile(DataFilter());
  if (file.isEmpty()) return;
  SayIfAny(m_session->SaveMeasMXFile(file));
}

// Writes the chosen quantity in one of the forms, or warns that there is nothing to save.
void Form1::SaveQuantity(int format) {
  const QString file = AskDataFile(format == 2 ? QStringLiteral("CSV file (*.csv)") : DataFilter());
  if (file.isEmpty()) return;
  SayIfAny(m_session->SaveQuantityFile(file, format, exportSettings()));
}

void Form1::SaveDataList() { SaveQuantity(0); }
void Form1::SaveDataBlock() { SaveQuantity(1); }
void Form1::SaveDataCsv() { SaveQuantity(2); }
