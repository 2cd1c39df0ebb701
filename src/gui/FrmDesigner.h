// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stage designer window: a stage around the fitted model and, for triode stages, around
// the measured anode family itself, side by side; the figures follow the fields as they are
// typed, and the load lines, the operating point and the swing go on the plot.
#include "design/Stage.h"

#include <QWidget>
#include <array>
#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class Session;

class FrmDesigner : public QWidget {
  Q_OBJECT
public:
  FrmDesigner(Session *session, QWidget *parent);

  QComboBox *cboStage = nullptr, *cboTube = nullptr;
  QLineEdit *txtBplus = nullptr, *txtRa = nullptr, *txtRk = nullptr, *txtBias = nullptr, *txtRl = nullptr,
            *txtVs = nullptr, *txtPrimary = nullptr, *txtPrimaryDc = nullptr, *txtRaa = nullptr,
            *txtVinPeak = nullptr;
  QCheckBox *chkBypassed = nullptr, *chkDesignPlot = nullptr;
  QLabel *lblMessage = nullptr;
  // The figures, by row name ("Va", "Gain", ...): the model's and the measured curves'.
  std::map<QString, QLabel *> lblModel, lblFamily;

  // The stage as the fields describe it, and a field that is not a number.
  design::Stage StageFromFields(QString *why) const;

public slots:
  // Solves again and shows the figures (and the plot, when it shows the stage).
  void Recalculate();

private:
  void ShowFigures(std::map<QString, QLabel *> &labels, const design::Outcome *o);
  Session *m_session;
};
