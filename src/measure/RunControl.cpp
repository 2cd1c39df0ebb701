// The measurement matrix actions and the run control.
#include "app/Form1.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

void Form1::ComposeMatrix() { ::ComposeMatrix(dblMeasMatrix, setup, chkMeasLog->isChecked()); }

void Form1::ResetMatrix() {
  dblMeasMatrix[kCurrentBlock][0] = -1;
  dblMeasMatrix[kFitBlock][0] = -1;
  blnCursorOn = false;
  blnComplianceError = false;
}

void Form1::cmdStore_Click() {
  for (int r = 0; r < kBlockRows; ++r)
    dblMeasMatrix[static_cast<size_t>(kStoredBlock + r)] = dblMeasMatrix[static_cast<size_t>(r)];
}

void Form1::cmdMeasStart_Click() {}
void Form1::cmdMeasStop_Click() {}
void Form1::DoHeater() {}
void Form1::DoMeasurement() {}

void Form1::CommandUpdate() {
  static const char *const captions[6] = {"Heater on!",    "Heating ...",   "Heater 100% ...",
                                          "Heater off ...", "Measure Curve", "In Progress ..."};
  if (intMeasStat < 0 || intMeasStat > 5) return;
  cmdMeasStart->setText(QString::fromLatin1(captions[intMeasStat]));
  const bool measuring = intMeasStat == 5;
  cmdMeasStart->setEnabled(!measuring);
  cmdMeasStart->setVisible(!measuring);
  lblInProgress->setVisible(measuring);
}

void Form1::GotoGroundState() {
  for (int r : {kCurrentBlock, kStoredBlock, kFitBlock}) dblMeasMatrix[static_cast<size_t>(r)][0] = -1;
  intMeasStat = 0;
  ProgressBar1->setValue(0);
  CommandUpdate();
  if (portIsOpen()) closePort();
}
