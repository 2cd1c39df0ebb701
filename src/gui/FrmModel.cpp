// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FrmModel.h"

#include "session/Session.h"
#include "base/Numbers.h"
#include "files/TextFile.h"
#include "measure/MeasTypes.h"
#include "model/SpiceModel.h"
#include "base/Ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>

namespace model {

QString ParamText(double v) {
  if (!std::isfinite(v)) return QStringLiteral("- - -");
  return ShortestText(QString::number(v, 'g', 4).toDouble());
}

QString RmsText(const TubeModel &m) {
  return QStringLiteral("%1 mA (%2 %)").arg(ParamText(m.rmsMa), ParamText(m.rmsPercent));
}

} // namespace model

namespace {
const QString kNone = QStringLiteral("- - -");
// The kinds in the order of cboModelKind.
constexpr model::Kind kKinds[] = {model::Kind::Triode, model::Kind::Pentode, model::Kind::CohenHelieTriode,
                                  model::Kind::GridTriode};
constexpr int kParamRows = 11;

QString TypeText(int type) {
  const auto &types = MeasTypes();
  return type >= 0 && type < int(types.size()) ? QString::fromLatin1(types[size_t(type)].listText) : QString();
}
} // namespace

FrmModel::FrmModel(Session *session, QWidget *parent)
    : QWidget(parent, Qt::Window), m_session(session) {
  setObjectName(QStringLiteral("frmModel"));
  setWindowTitle(QStringLiteral("Tube Model"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(300, 374 + 22 * 4);
  QFont f = font();
  f.setFamily(QStringLiteral("sans-serif"));
  f.setPointSizeF(8.25);
  setFont(f);

  auto named = [](QWidget *w, const char *name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  cboModelKind = new QComboBox(this);
  named(cboModelKind, "cboModelKind");
  cboModelKind->addItems({QStringLiteral("Koren triode"), QStringLiteral("Koren pentode"),
                          QStringLiteral("Cohen-Helie triode"), QStringLiteral("Triode with grid current")});
  cboModelKind->setGeometry(10, 10, 170, 26);
  cmdFit = new QPushButton(QStringLiteral("Fit"), this);
  named(cmdFit, "cmdFit");
  cmdFit->setGeometry(190, 9, 100, 28);

  auto *box = new QGroupBox(QStringLiteral("Parameters"), this);
  box->setGeometry(10, 44, 280, 224 + 22 * 4);
  const char *names[] = {"MU", "EX", "KG1", "KP", "KVB", "KG2", "KVB2", "VCT", "KD", "CG", "XI"};
  QLabel **labels[] = {&lblMU, &lblEX, &lblKG1, &lblKP, &lblKVB, &lblKG2, &lblKVB2, &lblVCT, &lblKD, &lblCG, &lblXI};
  for (int i = 0; i < kParamRows; ++i) {
    auto *caption = new QLabel(QString::fromLatin1(names[i]), box);
    caption->setGeometry(12, 22 + 22 * i, 50, 20);
    *labels[i] = new QLabel(kNone, box);
    (*labels[i])->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(names[i]));
    (*labels[i])->setGeometry(70, 22 + 22 * i, 190, 20);
  }
  auto *rmsCaption = new QLabel(QStringLiteral("RMS"), box);
  rmsCaption->setGeometry(12, 22 + 22 * kParamRows, 50, 20);
  lblRms = new QLabel(kNone, box);
  named(lblRms, "lblRms");
  lblRms->setGeometry(70, 22 + 22 * kParamRows, 200, 20);
  auto *rmsIgCaption = new QLabel(QStringLiteral("RMS Ig"), box);
  rmsIgCaption->setGeometry(12, 22 + 22 * (kParamRows + 1), 50, 20);
  lblRmsIg = new QLabel(kNone, box);
  named(lblRmsIg, "lblRmsIg");
  lblRmsIg->setGeometry(70, 22 + 22 * (kParamRows + 1), 200, 20);
  const int below = 22 * 4; // the rows the triode with grid current added

  chkModelPlot = new QCheckBox(QStringLiteral("Show model"), this);
  named(chkModelPlot, "chkModelPlot");
  chkModelPlot->setGeometry(10, 276 + below, 200, 22);
  auto *nameCaption = new QLabel(QStringLiteral("Name"), this);
  nameCaption->setGeometry(10, 308 + below, 40, 22);
  txtModelName = new QLineEdit(this);
  named(txtModelName, "txtModelName");
  txtModelName->setGeometry(54, 306 + below, 236, 24);
  txtModelName->setText(model::SpiceName(m_session->plotChoices.txtTitle));
  cmdSaveSpice = new QPushButton(QStringLiteral("Save SPICE model"), this);
  named(cmdSaveSpice, "cmdSaveSpice");
  cmdSaveSpice->setGeometry(10, 338 + below, 280, 28);

  // The kind of the model in hand; without one, the kind the measurement suits (screen
  // families only suit the pentode).
  const model::Kind kind = m_session->tubeModel ? m_session->tubeModel->kind
                           : model::IsPositiveGridType(m_session->setup.intMeasType) ? model::Kind::GridTriode
                           : !model::TypeSuits(model::Kind::Triode, m_session->setup.intMeasType) &&
                                   model::TypeSuits(model::Kind::Pentode, m_session->setup.intMeasType)
                               ? model::Kind::Pentode
                               : model::Kind::Triode;
  cboModelKind->setCurrentIndex(int(std::find(std::begin(kKinds), std::end(kKinds), kind) - std::begin(kKinds)));
  chkModelPlot->setChecked(m_session->blnModelPlot);
  ShowModel();

  connect(cmdFit, &QPushButton::clicked, this, &FrmModel::cmdFit_Click);
  connect(chkModelPlot, &QCheckBox::toggled, this, &FrmModel::chkModelPlot_Click);
  connect(cmdSaveSpice, &QPushButton::clicked, this, &FrmModel::cmdSaveSpice_Click);
}

void FrmModel::ShowModel() {
  const auto &m = m_session->tubeModel;
  QLabel *labels[] = {lblMU, lblEX, lblKG1, lblKP, lblKVB};
  const auto values = m ? model::ToArray(m->params) : std::array<double, 6>{};
  for (int i = 0; i < 5; ++i) labels[i]->setText(m ? model::ParamText(values[size_t(i)]) : kNone);
  lblKG2->setText(m && m->kind == model::Kind::Pentode ? model::ParamText(m->params.KG2) : kNone);
  const bool ch = m && m->kind == model::Kind::CohenHelieTriode;
  lblKVB2->setText(ch ? model::ParamText(m->params.KVB2) : kNone);
  lblVCT->setText(ch ? model::ParamText(m->params.VCT) : kNone);
  const bool grid = m && m->kind == model::Kind::GridTriode;
  lblKD->setText(grid ? model::ParamText(m->params.KD) : kNone);
  lblCG->setText(grid ? model::ParamText(m->params.CG) : kNone);
  lblXI->setText(grid ? model::ParamText(m->params.XI) : kNone);
  lblRms->setText(m ? model::RmsText(*m) : kNone);
  lblRmsIg->setText(grid ? QStringLiteral("%1 mA (%2 %)").arg(model::ParamText(m->rmsIgMa), model::ParamText(m->rmsIgPercent))
                         : kNone);
}

void FrmModel::cmdFit_Click() {
  model::FitRequest req;
  req.kind = kKinds[std::clamp(cboModelKind->currentIndex(), 0, int(std::size(kKinds)) - 1)];
  req.intMeasType = m_session->setup.intMeasType;
  req.typeText = TypeText(req.intMeasType);
  req.blnComplianceError = m_session->blnComplianceError;
  // The run as it was started, whatever the lists and the calibration show now.
  if (const auto &run = m_session->runRecord) {
    req.complianceMa = run->complianceMa;
    req.conversion = run->conversion;
  }
  model::FitOutcome out;
  if (req.kind == model::Kind::GridTriode) {
    // The family in hand and the stored one, a negative-grid and a +Vg family in either
    // order. The stored copy was measured in the same sitting: the run's conversion serves both.
    MeasMatrix stored = NewMatrix();
    std::copy(m_session->dblMeasMatrix.begin() + kStoredBlock, m_session->dblMeasMatrix.begin() + kStoredBlock + kBlockRows,
              stored.begin());
    stored[size_t(kStoredBlock)][0] = -1;
    stored[size_t(kFitBlock)][0] = -1;
    if (CurveNumber(stored, 0) < 1) {
      ui::warning(QStringLiteral("The triode with grid current is fitted from two families: keep one of them "
                                 "with \"Store\" (a negative-grid family or a +Vg family), then measure the other."));
      return;
    }
    model::FitRequest kept = req;
    kept.intMeasType = model::GuessFamilyType(stored);
    kept.typeText = TypeText(kept.intMeasType);
    kept.blnComplianceError = false;
    const bool handPositive = model::IsPositiveGridType(req.intMeasType);
    model::GridFitRequest grid{handPositive ? kept : req, handPositive ? req : kept};
    out = model::FitGridModel(handPositive ? stored : m_session->dblMeasMatrix,
                              handPositive ? m_session->dblMeasMatrix : stored, grid);
  } else {
    out = model::FitModel(m_session->dblMeasMatrix, req);
  }
  if (!out.model) {
    ui::warning(out.error);
    return;
  }
  m_session->tubeModel = *out.model;
  m_session->tubeModelLabel.clear();
  m_session->tubeModelType.clear();
  ShowModel();
  if (m_session->blnModelPlot) m_session->DrawPicture();
  emit m_session->tubeModelChanged();
}

void FrmModel::chkModelPlot_Click() {
  m_session->blnModelPlot = chkModelPlot->isChecked();
  m_session->DrawPicture();
}

void FrmModel::cmdSaveSpice_Click() {
  const auto &m = m_session->tubeModel;
  if (!m) {
    ui::warning(QStringLiteral("There is no model to save: fit one first."));
    return;
  }
  const QString name = model::SpiceName(txtModelName->text());
  txtModelName->setText(name);
  ui::FileDialogRequest req;
  req.title = QStringLiteral("Save SPICE model");
  req.directory = QDir::current().filePath(name + QStringLiteral(".inc"));
  req.filter = QStringLiteral("SPICE model (*.inc)");
  req.defaultSuffix = QStringLiteral("inc");
  req.confirmOverwrite = true;
  const QString file = ui::saveFileName(req);
  if (file.isEmpty()) return;
  // Replaced only once complete: a failed write leaves the previous file as it was.
  const QByteArray text = model::SpiceText(*m, name, TypeText(m->intMeasType), QDate::currentDate()).toLatin1();
  if (!WriteFileBytes(file, text))
    ui::warning(QStringLiteral("The SPICE model could not be saved as \"%1\".")
                    .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
}
