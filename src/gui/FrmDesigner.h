// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stage designer window: a stage around a model (the fitted one, or the chosen type's stock
// model before anything is measured) and, for triode stages, around the measured anode family
// itself, side by side; the figures follow the fields as they are typed and a new fit at once,
// and the load lines, the operating point and the swing go on the plot.
#include "design/ModelChoice.h"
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
  // The model the figures of the first column come from: 0 the fitted model, 1 the chosen
  // type's stock model.
  QComboBox *cboModel = nullptr;
  QLineEdit *txtBplus = nullptr, *txtRa = nullptr, *txtRk = nullptr, *txtBias = nullptr, *txtRl = nullptr,
            *txtVs = nullptr, *txtPrimary = nullptr, *txtPrimaryDc = nullptr, *txtRaa = nullptr,
            *txtVinPeak = nullptr;
  QCheckBox *chkBypassed = nullptr, *chkDesignPlot = nullptr;
  QLabel *lblMessage = nullptr;
  QLabel *lblModelSource = nullptr; // which model, and whether it is of the type chosen
  // The figures, by row name ("Va", "Gain", ...): the model's and the measured curves'.
  std::map<QString, QLabel *> lblModel, lblFamily;

  // The stage as the fields describe it, and a field that is not a number.
  design::Stage StageFromFields(QString *why) const;

public slots:
  // Solves again and shows the figures (and the plot, when it shows the stage).
  void Recalculate();

private:
  void ShowFigures(std::map<QString, QLabel *> &labels, const design::Outcome *o);
  // The model chosen in cboModel, with what it is; nothing and *why when there is none.
  std::optional<model::TubeModel> ChosenModel(design::ModelInUse *info, QString *why) const;
  // A new fit, or a kept one brought back: the figures take it at once.
  void TakeNewModel();
  Session *m_session;
};
