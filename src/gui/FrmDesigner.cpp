// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FrmDesigner.h"

#include "design/Family.h"
#include "library/TubeType.h"
#include "session/Session.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <memory>

namespace {
const QString kNone = QStringLiteral("- - -");
constexpr design::StageKind kStages[] = {design::StageKind::CommonCathode, design::StageKind::CathodeFollower,
                                         design::StageKind::SingleEnded, design::StageKind::PushPull};
// The rows of the figures, in order: name, caption.
const std::pair<const char *, const char *> kRows[] = {
    {"Va", "Va (V)"},           {"Vk", "Vk (V)"},           {"Ia", "Ia (mA)"},        {"Vgk", "Vgk (V)"},
    {"Pa", "Pa (W)"},           {"GainSmall", "Gain, small"}, {"Zout", "Zout (ohm)"}, {"Swing", "Swing max (V pk)"},
    {"Vout", "Vout (V pk)"},    {"Gain", "Gain at level"}, {"HD2", "HD2 (%)"},        {"HD3", "HD3 (%)"},
    {"HD4", "HD4 (%)"},         {"HD5", "HD5 (%)"},         {"THD", "THD (%)"},       {"Pout", "Pout (W)"},
    {"Grid", "Grid"},           {"Clip", "Clipping"}};
QString G(double v, int digits = 4) { return std::isfinite(v) ? QString::number(v, 'g', digits) : QStringLiteral("inf"); }
} // namespace

FrmDesigner::FrmDesigner(Session *session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session) {
  setObjectName(QStringLiteral("frmDesigner"));
  setWindowTitle(QStringLiteral("Stage Designer"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(540, 600);
  QFont f = font();
  f.setFamily(QStringLiteral("sans-serif"));
  f.setPointSizeF(8.25);
  setFont(f);

  auto *values = new QGroupBox(QStringLiteral("Stage"), this);
  values->setGeometry(10, 8, 220, 500);
  cboStage = new QComboBox(values);
  cboStage->setObjectName(QStringLiteral("cboStage"));
  cboStage->addItems({QStringLiteral("Common cathode"), QStringLiteral("Cathode follower"),
                      QStringLiteral("Single-ended output"), QStringLiteral("Push-pull output")});
  cboStage->setGeometry(10, 22, 200, 26);
  struct Field {
    QLineEdit **edit;
    const char *name, *caption, *text;
  };
  const Field fields[] = {{&txtBplus, "txtBplus", "B+ (V)", "250"},
                          {&txtRa, "txtRa", "Ra (ohm)", "100000"},
                          {&txtRk, "txtRk", "Rk (ohm)", "1500"},
                          {&txtBias, "txtBias", "Grid bias (V)", ""},
                          {&txtRl, "txtRl", "Load Rl (ohm)", "470000"},
                          {&txtVs, "txtVs", "Screen Vs (V)", "250"},
                          {&txtPrimary, "txtPrimary", "Primary (ohm)", "5200"},
                          {&txtPrimaryDc, "txtPrimaryDc", "Primary DC (ohm)", ""},
                          {&txtRaa, "txtRaa", "Raa (ohm)", "8000"},
                          {&txtVinPeak, "txtVinPeak", "Level (V peak)", "0.5"}};
  int y = 56;
  for (const Field &fd : fields) {
    auto *caption = new QLabel(QString::fromLatin1(fd.caption), values);
    caption->setGeometry(10, y + 2, 100, 20);
    *fd.edit = new QLineEdit(QString::fromLatin1(fd.text), values);
    (*fd.edit)->setObjectName(QString::fromLatin1(fd.name));
    (*fd.edit)->setGeometry(112, y, 98, 24);
    y += 30;
    if (fd.edit == &txtRk) {
      chkBypassed = new QCheckBox(QStringLiteral("Bypassed"), values);
      chkBypassed->setObjectName(QStringLiteral("chkBypassed"));
      chkBypassed->setGeometry(112, y, 98, 22);
      chkBypassed->setChecked(true);
      y += 28;
    }
  }
  auto *tubeCaption = new QLabel(QStringLiteral("Tube type"), values);
  tubeCaption->setGeometry(10, y + 2, 100, 20);
  cboTube = new QComboBox(values);
  cboTube->setObjectName(QStringLiteral("cboTube"));
  cboTube->addItem(QStringLiteral("(unknown)"));
  for (const library::TubeType &t : library::StarterTypes()) cboTube->addItem(t.name);
  cboTube->setGeometry(112, y, 98, 26);
  // The plot's title often names the tube.
  for (int i = 1; i < cboTube->count(); ++i)
    if (m_session->plotChoices.txtTitle.contains(cboTube->itemText(i), Qt::CaseInsensitive)) cboTube->setCurrentIndex(i);
  y += 32;
  chkDesignPlot = new QCheckBox(QStringLiteral("Show on plot"), values);
  chkDesignPlot->setObjectName(QStringLiteral("chkDesignPlot"));
  chkDesignPlot->setGeometry(10, y, 200, 22);
  chkDesignPlot->setChecked(m_session->blnDesignPlot);
  y += 28;
  auto *modelCaption = new QLabel(QStringLiteral("Model"), values);
  modelCaption->setGeometry(10, y + 2, 100, 20);
  cboModel = new QComboBox(values);
  cboModel->setObjectName(QStringLiteral("cboModel"));
  cboModel->addItems({QStringLiteral("Fitted"), QStringLiteral("Type's stock")});
  cboModel->setGeometry(112, y, 98, 26);
  // Before anything is fitted the type's published model serves.
  cboModel->setCurrentIndex(m_session->tubeModel ? 0 : 1);

  auto *figures = new QGroupBox(QStringLiteral("Figures"), this);
  figures->setGeometry(240, 8, 290, 500);
  auto *h1 = new QLabel(QStringLiteral("Model"), figures);
  h1->setGeometry(120, 20, 80, 18);
  auto *h2 = new QLabel(QStringLiteral("Measured"), figures);
  h2->setGeometry(205, 20, 80, 18);
  y = 42;
  for (const auto &[name, caption] : kRows) {
    auto *c = new QLabel(QString::fromLatin1(caption), figures);
    c->setGeometry(10, y, 110, 20);
    for (auto [map, prefix, x] : {std::tuple{&lblModel, "lblModel", 120}, std::tuple{&lblFamily, "lblFamily", 205}}) {
      auto *l = new QLabel(kNone, figures);
      l->setObjectName(QString::fromLatin1(prefix) + QString::fromLatin1(name));
      l->setGeometry(x, y, 82, 20);
      (*map)[QString::fromLatin1(name)] = l;
    }
    y += 24;
  }
  lblModelSource = new QLabel(this);
  lblModelSource->setObjectName(QStringLiteral("lblModelSource"));
  lblModelSource->setGeometry(10, 512, 520, 36);
  lblModelSource->setWordWrap(true);
  lblMessage = new QLabel(this);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setGeometry(10, 552, 520, 44);
  lblMessage->setWordWrap(true);

  for (QLineEdit *e : {txtBplus, txtRa, txtRk, txtBias, txtRl, txtVs, txtPrimary, txtPrimaryDc, txtRaa, txtVinPeak})
    connect(e, &QLineEdit::textChanged, this, &FrmDesigner::Recalculate);
  connect(cboStage, &QComboBox::activated, this, &FrmDesigner::Recalculate);
  connect(cboTube, &QComboBox::activated, this, &FrmDesigner::Recalculate);
  connect(cboModel, &QComboBox::activated, this, &FrmDesigner::Recalculate);
  connect(m_session, &Session::tubeModelChanged, this, &FrmDesigner::TakeNewModel);
  connect(chkBypassed, &QCheckBox::toggled, this, &FrmDesigner::Recalculate);
  connect(chkDesignPlot, &QCheckBox::toggled, this, [this](bool on) {
    m_session->blnDesignPlot = on;
    Recalculate();
  });
  Recalculate();
}

design::Stage FrmDesigner::StageFromFields(QString *why) const {
  design::Stage s;
  s.kind = kStages[std::clamp(cboStage->currentIndex(), 0, 3)];
  auto read = [&](QLineEdit *e, const char *name, bool used) -> std::optional<double> {
    const QString t = e->text().trimmed();
    if (!used || t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if ((!ok || !std::isfinite(v)) && why->isEmpty()) *why = QStringLiteral("%1 is not a number: \"%2\"").arg(QLatin1String(name), t);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  };
  using K = design::StageKind;
  const bool cc = s.kind == K::CommonCathode, cf = s.kind == K::CathodeFollower, se = s.kind == K::SingleEnded,
             pp = s.kind == K::PushPull;
  s.bplus = read(txtBplus, "B+", true).value_or(0);
  s.vinPeak = read(txtVinPeak, "The level", true).value_or(0);
  s.ra = read(txtRa, "Ra", cc);
  s.rk = read(txtRk, "Rk", true);
  s.bias = read(txtBias, "The grid bias", true);
  s.rl = read(txtRl, "Rl", cc || cf);
  s.primary = read(txtPrimary, "The primary impedance", se);
  s.primaryDc = read(txtPrimaryDc, "The primary's DC resistance", se);
  s.raa = read(txtRaa, "Raa", pp);
  QString none;
  design::ModelInUse info;
  const auto m = ChosenModel(&info, &none);
  s.vs = read(txtVs, "Vs", m && m->kind == model::Kind::Pentode);
  s.bypassed = chkBypassed->isChecked() && !cf;
  return s;
}

void FrmDesigner::ShowFigures(std::map<QString, QLabel *> &labels, const design::Outcome *o) {
  if (!o || !o->figures) {
    for (auto &[k, l] : labels) l->setText(kNone);
    return;
  }
  const design::Figures &f = *o->figures;
  const auto type = library::StarterType(cboTube->currentText());
  const std::optional<double> limit = type ? std::optional<double>(type->paMaxW) : std::nullopt;
  labels[QStringLiteral("Va")]->setText(G(f.va));
  labels[QStringLiteral("Vk")]->setText(G(f.vk));
  labels[QStringLiteral("Ia")]->setText(G(f.iaMa));
  labels[QStringLiteral("Vgk")]->setText(G(f.vgk));
  labels[QStringLiteral("Pa")]->setText(limit ? QStringLiteral("%1 (%2 %)").arg(G(f.paW, 3), G(100 * f.paW / *limit, 3)) : G(f.paW));
  labels[QStringLiteral("GainSmall")]->setText(G(f.gainSmall));
  labels[QStringLiteral("Zout")]->setText(design::OhmText(f.zout));
  labels[QStringLiteral("Swing")]->setText(G(f.swingMax));
  labels[QStringLiteral("Vout")]->setText(G(f.voutPeak));
  labels[QStringLiteral("Gain")]->setText(G(f.gain));
  for (int k = 0; k < 4; ++k) labels[QStringLiteral("HD%1").arg(k + 2)]->setText(G(100 * f.hd[size_t(k)], 3));
  labels[QStringLiteral("THD")]->setText(G(100 * f.thd, 3));
  labels[QStringLiteral("Pout")]->setText(f.poutW ? G(*f.poutW) : kNone);
  labels[QStringLiteral("Grid")]->setText(f.gridPositive ? QStringLiteral("positive!") : QStringLiteral("negative"));
  labels[QStringLiteral("Clip")]->setText(f.clipping ? QStringLiteral("clips!") : QStringLiteral("no"));
}

std::optional<model::TubeModel> FrmDesigner::ChosenModel(design::ModelInUse *info, QString *why) const {
  const auto type = library::StarterType(cboTube->currentText());
  if (cboModel->currentIndex() == 0) {
    if (!m_session->tubeModel) {
      *why = QStringLiteral("No model: fit one in the model window, or take the type's stock model");
      return std::nullopt;
    }
    const bool kept = !m_session->tubeModelLabel.isEmpty();
    info->source = kept ? design::ModelSource::Kept : design::ModelSource::InHand;
    info->label = m_session->tubeModelLabel;
    info->tube = m_session->tubeModelType;
    return m_session->tubeModel;
  }
  if (!type) {
    *why = QStringLiteral("No model: choose a tube type, or fit one in the model window");
    return std::nullopt;
  }
  if (!type->stock) {
    *why = QStringLiteral("No model: none is published for the %1; fit one in the model window").arg(type->name);
    return std::nullopt;
  }
  info->source = design::ModelSource::Stock;
  info->tube = type->stockTube();
  info->reference = type->stock->source;
  model::TubeModel m;
  m.kind = type->stock->kind;
  m.params = type->stock->params;
  return m;
}

void FrmDesigner::TakeNewModel() {
  cboModel->setCurrentIndex(m_session->tubeModel ? 0 : 1);
  Recalculate();
}

void FrmDesigner::Recalculate() {
  using K = design::StageKind;
  const K kind = kStages[std::clamp(cboStage->currentIndex(), 0, 3)];
  QString noModel;
  design::ModelInUse info;
  const std::optional<model::TubeModel> tubeModel = ChosenModel(&info, &noModel);
  const bool pentode = tubeModel && tubeModel->kind == model::Kind::Pentode;
  {
    const auto chosen = library::StarterType(cboTube->currentText());
    lblModelSource->setText(tubeModel ? design::ModelText(info, chosen ? chosen->name : QString(),
                                                          chosen && chosen->answersTo(info.tube))
                                      : QString());
  }
  txtRa->setEnabled(kind == K::CommonCathode);
  txtRl->setEnabled(kind == K::CommonCathode || kind == K::CathodeFollower);
  txtPrimary->setEnabled(kind == K::SingleEnded);
  txtPrimaryDc->setEnabled(kind == K::SingleEnded);
  txtRaa->setEnabled(kind == K::PushPull);
  chkBypassed->setEnabled(kind != K::CathodeFollower);
  txtVs->setEnabled(pentode);

  QString why;
  const design::Stage s = StageFromFields(&why);
  QStringList messages;
  if (!why.isEmpty()) messages << why;
  std::optional<design::Outcome> fromModel, fromFamily;
  if (why.isEmpty() && tubeModel) fromModel = design::Solve(design::ModelLaw(*tubeModel), s);
  else if (why.isEmpty()) messages << noModel;
  if (fromModel && !fromModel->figures) messages << QStringLiteral("Model: ") + fromModel->error;
  if (fromModel && fromModel->figures && fromModel->figures->clipping)
    messages << QStringLiteral("Model: the stage clips at this level (%1 V peak out asked, %2 V peak at most)")
                    .arg(G(fromModel->figures->voutPeak, 3), G(fromModel->figures->swingMax, 3));
  // The measured curves serve triode stages (the screen's current is not in an anode family).
  if (why.isEmpty() && !pentode) {
    QString familyWhy;
    const auto &run = m_session->runRecord;
    const auto family =
        design::FamilyLaw::FromMatrix(m_session->dblMeasMatrix, run ? &run->conversion : nullptr, &familyWhy);
    if (family) fromFamily = design::Solve(*family, s);
    else if (m_session->dblMeasMatrix[kCurrentBlock][0] > 0) messages << QStringLiteral("Measured: ") + familyWhy;
    if (fromFamily && !fromFamily->figures) messages << QStringLiteral("Measured: ") + fromFamily->error;
    if (fromFamily && fromFamily->figures && fromFamily->figures->clipping)
      messages << QStringLiteral("Measured: the stage clips at this level (%1 V peak out asked, %2 V peak at most)")
                      .arg(G(fromFamily->figures->voutPeak, 3), G(fromFamily->figures->swingMax, 3));
  }
  ShowFigures(lblModel, fromModel ? &*fromModel : nullptr);
  ShowFigures(lblFamily, fromFamily ? &*fromFamily : nullptr);
  lblMessage->setText(messages.join(QLatin1Char('\n')));

  const design::Outcome *shown = fromModel && fromModel->figures     ? &*fromModel
                                 : fromFamily && fromFamily->figures ? &*fromFamily
                                                                     : nullptr;
  const bool hadDrawing = m_session->designDrawing.has_value();
  if (shown) m_session->designDrawing = shown->figures->drawing;
  else m_session->designDrawing.reset();
  if (m_session->blnDesignPlot || hadDrawing != m_session->designDrawing.has_value()) m_session->DrawPicture();
}
