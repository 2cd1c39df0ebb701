// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Save Data" window: the measurement matrix, or one quantity as a list, a block or a
// CSV table.
#include <QWidget>
#include <array>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class Form1;

class FrmSaveData : public QWidget {
  Q_OBJECT
public:
  explicit FrmSaveData(Form1 *owner);

  QGroupBox *fraSaveData = nullptr, *fraParameter = nullptr;
  QPushButton *cmdSaveMeasMX = nullptr, *cmdSaveBlock = nullptr, *cmdSaveList = nullptr,
              *cmdSaveCsv = nullptr;
  std::array<QRadioButton *, 7> Option1{}; // control array: objectName "Option1", property "index"
  QCheckBox *chkAddText = nullptr;

  // Position of the selected quantity option (0 when none is selected).
  int selectedOption() const;

public slots:
  void cmdSaveMeasMX_Click();
  void cmdSaveList_Click();
  void cmdSaveBlock_Click();
  void cmdSaveCsv_Click();

private:
  Form1 *m_owner;
};
