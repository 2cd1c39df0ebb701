// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tube-model window: fits Koren's or Cohen-Helie's equations to the measurement in hand
// (the triode with grid current to it and the stored family, one of them a +Vg family),
// shows the parameters, draws the model over the plot and saves it as a SPICE subcircuit. The
// model itself lives in the main window, so closing this window loses nothing.
#include "model/ModelFit.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Session;

namespace model {
// Parameter text: 4 significant digits, shortest form.
QString ParamText(double v);
// "<mA> mA (<percent> %)"
QString RmsText(const TubeModel &m);
} // namespace model

class FrmModel : public QWidget {
  Q_OBJECT
public:
  FrmModel(Session *session, QWidget *parent);

  QComboBox *cboModelKind = nullptr;
  QPushButton *cmdFit = nullptr, *cmdSaveSpice = nullptr;
  QLabel *lblMU = nullptr, *lblEX = nullptr, *lblKG1 = nullptr, *lblKP = nullptr, *lblKVB = nullptr,
         *lblKG2 = nullptr, *lblKVB2 = nullptr, *lblVCT = nullptr, *lblKD = nullptr, *lblCG = nullptr,
         *lblXI = nullptr, *lblRms = nullptr, *lblRmsIg = nullptr;
  QCheckBox *chkModelPlot = nullptr;
  QLineEdit *txtModelName = nullptr;

  // Shows the main window's model, or "- - -" everywhere when there is none.
  void ShowModel();

public slots:
  void cmdFit_Click();
  void chkModelPlot_Click();
  void cmdSaveSpice_Click();

private:
  Session *m_session;
};
