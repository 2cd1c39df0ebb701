// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FrmMatch.h"

#include "base/Ui.h"
#include "files/TextFile.h"
#include "gui/Form1.h"
#include "gui/FrmLibrary.h"
#include "library/Labels.h"
#include "library/LotReport.h"
#include "library/MatchLot.h"
#include "library/SessionRecords.h"
#include "files/SetupFile.h"
#include "gui/PlotCanvas.h"
#include "session/Session.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QPainter>
#include <QSvgGenerator>
#include <QTableWidget>
#include <cmath>
#include <map>

namespace {

QLineEdit *Field(QWidget *parent, const char *name, const QString &text, int x, int y) {
  auto *e = new QLineEdit(text, parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setGeometry(x, y, 60, 26);
  return e;
}

QPushButton *Button(QWidget *parent, const char *name, const QString &text, int x, int y, int w = 110) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(x, y, w, 28);
  return b;
}

QString Fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Each section's figure, joined: "1.002 / 1.049".
QString Figure(const match::Tube &t, double match::Section::*figure) {
  QStringList parts;
  for (const match::Section &s : t.sections) parts << Fixed(s.*figure, 3);
  return parts.join(QStringLiteral(" / "));
}

std::optional<double> Balance(const match::Tube &t) {
  if (t.sections.size() != 2) return std::nullopt;
  return library::BalanceOf(t.sections[0].ia, t.sections[1].ia, t.sections[0].gm, t.sections[1].gm);
}

QString CsvCell(const QString &s) {
  if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')) &&
      !s.contains(QLatin1Char('\r')))
    return s;
  QString t = s;
  t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + t + QLatin1Char('"');
}

} // namespace

void MatchScatterView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  match::DrawScatter(p, QRectF(rect()), m_scatter);
}

FrmMatch::FrmMatch(Form1 *owner, QWidget *parent) : QWidget(parent, Qt::Window), m_owner(owner) {
  setObjectName(QStringLiteral("frmMatch"));
  setWindowTitle(QStringLiteral("Match Tubes"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(1000, 640);

  (new QLabel(QStringLiteral("Type"), this))->setGeometry(8, 12, 40, 22);
  cboMatchType = new QComboBox(this);
  cboMatchType->setObjectName(QStringLiteral("cboMatchType"));
  cboMatchType->setGeometry(48, 10, 110, 26);
  optPairs = new QRadioButton(QStringLiteral("Pairs"), this);
  optPairs->setObjectName(QStringLiteral("optPairs"));
  optPairs->setGeometry(172, 12, 70, 22);
  optPairs->setChecked(true);
  optQuads = new QRadioButton(QStringLiteral("Quads"), this);
  optQuads->setObjectName(QStringLiteral("optQuads"));
  optQuads->setGeometry(242, 12, 70, 22);
  (new QLabel(QStringLiteral("Ia tol. %"), this))->setGeometry(322, 12, 62, 22);
  txtTolIa = Field(this, "txtTolIa", QStringLiteral("5"), 384, 10);
  (new QLabel(QStringLiteral("gm tol. %"), this))->setGeometry(452, 12, 66, 22);
  txtTolGm = Field(this, "txtTolGm", QStringLiteral("5"), 518, 10);
  (new QLabel(QStringLiteral("Is tol. %"), this))->setGeometry(586, 12, 60, 22);
  txtTolIs = Field(this, "txtTolIs", QStringLiteral("10"), 646, 10);
  (new QLabel(QStringLiteral("Curve tol. V"), this))->setGeometry(714, 12, 84, 22);
  txtTolCurve = Field(this, "txtTolCurve", QString(), 800, 10);
  txtTolCurve->setPlaceholderText(QStringLiteral("off"));
  cboMatchType->setToolTip(QStringLiteral("The tube type whose kept tubes are matched"));
  txtTolIa->setToolTip(QStringLiteral("Largest difference in Ia between two matched tubes, % of their mean"));
  txtTolGm->setToolTip(QStringLiteral("Largest difference in gm between two matched tubes, % of their mean"));
  txtTolIs->setToolTip(QStringLiteral("Largest difference in a pentode's screen current Is, % of the two tubes' mean"));
  txtTolCurve->setToolTip(QStringLiteral("Largest RMS grid-voltage distance of two kept anode families, V; empty: not compared"));
  chkLeaveOutUnbalanced = new QCheckBox(QStringLiteral("Leave out unbalanced tubes"), this);
  chkLeaveOutUnbalanced->setObjectName(QStringLiteral("chkLeaveOutUnbalanced"));
  chkLeaveOutUnbalanced->setGeometry(8, 44, 200, 22);
  chkKeepReplace = new QCheckBox(QStringLiteral("Keep tubes to replace"), this);
  chkKeepReplace->setObjectName(QStringLiteral("chkKeepReplace"));
  chkKeepReplace->setGeometry(212, 44, 170, 22);
  chkKeepReplace->setToolTip(QStringLiteral("Tubes whose latest verdict is \"replace\" are left out unless this is ticked"));
  (new QLabel(QStringLiteral("Compare"), this))->setGeometry(392, 46, 60, 22);
  cboRegion = new QComboBox(this);
  cboRegion->setObjectName(QStringLiteral("cboRegion"));
  cboRegion->addItems({QStringLiteral("at the test point"), QStringLiteral("over a box"), QStringLiteral("along a load line")});
  cboRegion->setGeometry(452, 42, 140, 26);
  cboRegion->setToolTip(QStringLiteral("Where the tubes are compared: the quick test's point, or a region of their latest kept anode families"));
  txtRegion = new QLineEdit(this);
  txtRegion->setObjectName(QStringLiteral("txtRegion"));
  txtRegion->setGeometry(598, 42, 270, 26);
  txtRegion->setEnabled(false);
  cmdMatchRun = Button(this, "cmdMatchRun", QStringLiteral("Match"), 882, 42);

  tblGroups = new QTableWidget(0, 7, this);
  tblGroups->setObjectName(QStringLiteral("tblGroups"));
  tblGroups->setHorizontalHeaderLabels({QStringLiteral("Group"), QStringLiteral("Spread %"), QStringLiteral("Label"),
                                        QStringLiteral("Ia mA"), QStringLiteral("gm mA/V"), QStringLiteral("Balance %"),
                                        QStringLiteral("Is mA")});
  tblGroups->verticalHeader()->setVisible(false);
  tblGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblGroups->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblGroups->setSelectionMode(QAbstractItemView::SingleSelection);
  tblGroups->horizontalHeader()->setStretchLastSection(true);
  tblGroups->setGeometry(8, 76, 560, 380);
  picScatter = new MatchScatterView(this);
  picScatter->setObjectName(QStringLiteral("picScatter"));
  picScatter->setGeometry(576, 76, 416, 380);
  lblLeftOut = new QLabel(this);
  lblLeftOut->setObjectName(QStringLiteral("lblLeftOut"));
  lblLeftOut->setGeometry(8, 462, 984, 98);
  lblLeftOut->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblLeftOut->setWordWrap(true);
  cmdLabelGroups = Button(this, "cmdLabelGroups", QStringLiteral("Label groups"), 8, 602);
  chkReserve = new QCheckBox(QStringLiteral("and mark them reserved"), this);
  chkReserve->setObjectName(QStringLiteral("chkReserve"));
  chkReserve->setGeometry(124, 605, 180, 22);
  cmdShowFamilies = Button(this, "cmdShowFamilies", QStringLiteral("Show families"), 320, 602);
  cmdShowFamilies->setToolTip(QStringLiteral("The chosen group's kept anode families over one another in the main plot"));
  cmdSavePng = Button(this, "cmdSavePng", QStringLiteral("Picture as PNG"), 576, 602);
  cmdSaveSvg = Button(this, "cmdSaveSvg", QStringLiteral("Picture as SVG"), 692, 602);
  cmdExportCsv = Button(this, "cmdExportCsv", QStringLiteral("Export CSV"), 882, 602);
  cmdLabels = Button(this, "cmdLabels", QStringLiteral("Labels"), 8, 566);
  cmdLabels->setToolTip(QStringLiteral("Box labels for the chosen group's tubes, or every group's when none is chosen, as PDF"));
  cboLabelLayout = LabelLayoutBox(this, 124, 567);
  cmdReport = Button(this, "cmdReport", QStringLiteral("Lot report"), 320, 566);
  cmdReport->setToolTip(QStringLiteral("The groups with their figures and spreads, the tolerances and the tubes left over, as PDF"));
  for (QPushButton *b : {cmdLabelGroups, cmdExportCsv, cmdShowFamilies, cmdSavePng, cmdSaveSvg, cmdLabels, cmdReport}) b->setEnabled(false);

  connect(cboRegion, &QComboBox::activated, this, [this](int i) {
    txtRegion->setEnabled(i > 0);
    txtRegion->setPlaceholderText(i == 1 ? QStringLiteral("va=150..250,vg=-3..-1") : i == 2 ? QStringLiteral("bplus=300,rl=100,bias=-1.5") : QString());
  });
  connect(cmdMatchRun, &QPushButton::clicked, this, &FrmMatch::cmdMatchRun_Click);
  connect(cmdLabelGroups, &QPushButton::clicked, this, &FrmMatch::cmdLabelGroups_Click);
  connect(cmdExportCsv, &QPushButton::clicked, this, &FrmMatch::cmdExportCsv_Click);
  connect(cmdShowFamilies, &QPushButton::clicked, this, &FrmMatch::cmdShowFamilies_Click);
  connect(cmdSavePng, &QPushButton::clicked, this, &FrmMatch::cmdSavePng_Click);
  connect(cmdSaveSvg, &QPushButton::clicked, this, &FrmMatch::cmdSaveSvg_Click);
  connect(cmdLabels, &QPushButton::clicked, this, &FrmMatch::cmdLabels_Click);
  connect(cmdReport, &QPushButton::clicked, this, &FrmMatch::cmdReport_Click);
  connect(tblGroups, &QTableWidget::itemSelectionChanged, this, [this] { cmdShowFamilies->setEnabled(selectedGroup() >= 0); });
}

void FrmMatch::Refresh() {
  library::Library *l = m_owner->tubeLibrary(false);
  const QString current = cboMatchType->currentText();
  cboMatchType->clear();
  for (const library::TubeType &t : l ? l->types() : library::StarterTypes()) cboMatchType->addItem(t.name);
  int i = cboMatchType->findText(current);
  if (i < 0 && l) {
    // The lot most likely meant: the type with the most tubes in stock (the first on a tie).
    std::map<QString, int> inStock;
    for (const library::TubeSummary &t : l->list())
      if (t.stock == match::Stock::InStock) ++inStock[t.type];
    int most = 0;
    for (int k = 0; k < cboMatchType->count(); ++k) {
      const auto it = inStock.find(cboMatchType->itemText(k));
      if (it != inStock.end() && it->second > most) most = it->second, i = k;
    }
  }
  cboMatchType->setCurrentIndex(std::max(0, i));
}

void FrmMatch::cmdMatchRun_Click() {
  match::Options o;
  o.arrangement = optQuads->isChecked() ? match::Arrangement::Quads : match::Arrangement::Pairs;
  bool ok = true;
  auto read = [&](QLineEdit *e) {
    bool good = false;
    const double v = e->text().trimmed().toDouble(&good);
    if (!good || !std::isfinite(v) || v < 0) ok = false;
    return v;
  };
  o.tolIaPercent = read(txtTolIa);
  o.tolGmPercent = read(txtTolGm);
  o.tolIsPercent = read(txtTolIs);
  if (!txtTolCurve->text().trimmed().isEmpty()) o.tolCurveVolts = read(txtTolCurve);
  if (!ok) {
    ui::warning(QStringLiteral("The tolerances must be numbers from 0 up"));
    return;
  }
  if (cboRegion->currentIndex() > 0) {
    QString why;
    o.region = match::ParseRegion(cboRegion->currentIndex() == 1 ? match::Region::Kind::Box : match::Region::Kind::LoadLine,
                                  txtRegion->text(), &why);
    if (!o.region) {
      ui::warning(QStringLiteral("The region cannot be read: %1").arg(why));
      return;
    }
  }
  o.leaveOutUnbalanced = chkLeaveOutUnbalanced->isChecked();
  o.leaveOutReplace = !chkKeepReplace->isChecked();
  library::Library *l = m_owner->tubeLibrary();
  if (!l) return;
  QString error;
  const QString type = cboMatchType->currentText();
  QString recipe;
  auto lot = library::MatchLot(*l, type, &error, o.region.has_value(), {}, &recipe);
  if (!lot) {
    ui::warning(error);
    return;
  }
  m_type = type;
  m_recipe = o.region ? QString() : recipe;
  m_lot = std::move(*lot);
  m_options = o;
  showResult(match::Match(m_lot, o));
  if (l->list(type).empty()) lblLeftOut->setText(QStringLiteral("No tubes of type %1 in the library.").arg(type));
}

void FrmMatch::showResult(const match::Result &r) {
  m_result = r;
  tblGroups->setRowCount(0);
  for (const match::Group &g : r.groups) {
    for (size_t k = 0; k < g.tubes.size(); ++k) {
      const match::Tube &t = m_lot[size_t(g.tubes[k])];
      const int row = tblGroups->rowCount();
      tblGroups->insertRow(row);
      const auto balance = Balance(t);
      const QString cells[7] = {k == 0 ? g.name : QString(), k == 0 ? Fixed(g.spread * 100, 1) : QString(), t.label,
                                Figure(t, &match::Section::ia), Figure(t, &match::Section::gm),
                                balance ? Fixed(*balance * 100, 1) + (t.unbalanced ? QStringLiteral(" unbalanced") : QString())
                                        : QString(),
                                t.pentode ? Figure(t, &match::Section::is) : QString()};
      for (int c = 0; c < 7; ++c) tblGroups->setItem(row, c, new QTableWidgetItem(cells[c]));
      tblGroups->item(row, 0)->setData(Qt::UserRole, int(&g - r.groups.data()));
    }
  }
  tblGroups->resizeColumnsToContents();
  QStringList lines;
  if (r.groups.empty())
    lines << (optQuads->isChecked() ? QStringLiteral("No quads match.") : QStringLiteral("No pairs match."));
  if (!r.left.isEmpty()) lines << QStringLiteral("Left over: %1").arg(r.left.join(QStringLiteral(", ")));
  if (!r.excluded.empty()) {
    QStringList why;
    for (const match::Excluded &e : r.excluded) why << QStringLiteral("%1 (%2)").arg(e.label, match::ReasonText(e.reason));
    lines << match::ExclusionSummary(r) + QStringLiteral(": ") + why.join(QStringLiteral(", "));
  }
  if (!r.optimal) lines << QStringLiteral("The best grouping found in the time allowed; not proven the best there is.");
  if (r.regionOutside) lines << QStringLiteral("The region lies outside every kept anode family of these tubes.");
  // Only tests of one recipe are compared: the one most tubes were last tested with.
  if (!m_recipe.isEmpty()) lines << QStringLiteral("Compared: the tests of the recipe \"%1\".").arg(m_recipe);
  lblLeftOut->setText(lines.join(QLatin1Char('\n')));
  cmdLabelGroups->setEnabled(!m_type.isEmpty());
  cmdExportCsv->setEnabled(!r.groups.empty() || !r.left.isEmpty());
  picScatter->setScatter(match::ScatterOf(m_lot, r, m_options));
  cmdSavePng->setEnabled(true);
  cmdSaveSvg->setEnabled(true);
  cmdLabels->setEnabled(!r.groups.empty());
  cmdReport->setEnabled(!m_type.isEmpty());
  cmdShowFamilies->setEnabled(selectedGroup() >= 0);
}

int FrmMatch::selectedGroup() const {
  const auto rows = tblGroups->selectionModel() ? tblGroups->selectionModel()->selectedRows() : QModelIndexList{};
  if (rows.isEmpty()) return -1;
  // The group's name and index stand on its first row.
  for (int row = rows.first().row(); row >= 0; --row)
    if (const QTableWidgetItem *i = tblGroups->item(row, 0); i && !i->text().isEmpty()) return i->data(Qt::UserRole).toInt();
  return -1;
}

void FrmMatch::cmdShowFamilies_Click() {
  const int g = selectedGroup();
  library::Library *l = m_owner->tubeLibrary();
  if (!l || g < 0 || size_t(g) >= m_result.groups.size()) return;
  Session &s = m_owner->session();
  if (s.intMeasStat == kMeasuring) return;
  match::FamilyOverlay overlay;
  overlay.region = m_options.region;
  std::optional<library::TestRecord> first;
  QStringList without;
  for (const QString &label : m_result.groups[size_t(g)].labels) {
    const auto tests = l->tests(label);
    const auto it = std::find_if(tests.rbegin(), tests.rend(), [](const library::TestRecord &t) { return t.family.has_value(); });
    const match::Tube *tube = nullptr;
    for (const match::Tube &t : m_lot)
      if (t.label == label) tube = &t;
    if (it == tests.rend() || !tube || !tube->family) {
      without << label;
      continue;
    }
    if (!first) first = *it;
    overlay.members.push_back({label, *tube->family, match::GroupColor(int(overlay.members.size()))});
  }
  if (!first) {
    ui::warning(QStringLiteral("No tube of %1 has a kept anode family").arg(m_result.groups[size_t(g)].name));
    return;
  }
  // The plot takes the set-up the families were measured with and the first member's family
  // (so that its scales suit them); every member is then drawn over it in its colour.
  QString error;
  if (!library::LoadFamily(s, *first, &error)) {
    ui::warning(error);
    return;
  }
  s.matchOverlay = std::move(overlay);
  s.DrawPicture();
  if (!without.isEmpty()) ui::information(QStringLiteral("No kept anode family of %1").arg(without.join(QStringLiteral(", "))));
}

namespace {
QString PictureFile(const QString &title, const QString &name, const QString &filter, const QString &ext) {
  return ui::saveFileName({title, QDir::currentPath() + QLatin1Char('/') + name, filter, ext, true});
}
} // namespace

void FrmMatch::cmdSavePng_Click() {
  const QString file = PictureFile(QStringLiteral("Picture as PNG"), QStringLiteral("lot.png"), QStringLiteral("PNG (*.png)"), QStringLiteral("png"));
  if (file.isEmpty()) return;
  // Twice the window's size, for print.
  QImage image(picScatter->size() * 2, QImage::Format_ARGB32);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    match::DrawScatter(p, QRectF(QPointF(0, 0), QSizeF(picScatter->size())), picScatter->scatter());
  }
  if (!image.save(file, "PNG"))
    ui::warning(QStringLiteral("The picture could not be saved as \"%1\"").arg(QDir::toNativeSeparators(file)));
}

void FrmMatch::cmdSaveSvg_Click() {
  const QString file = PictureFile(QStringLiteral("Picture as SVG"), QStringLiteral("lot.svg"), QStringLiteral("SVG (*.svg)"), QStringLiteral("svg"));
  if (file.isEmpty()) return;
  QSvgGenerator svg;
  svg.setFileName(file);
  svg.setSize(picScatter->size());
  svg.setViewBox(QRect(QPoint(0, 0), picScatter->size()));
  svg.setTitle(QStringLiteral("%1: gm against Ia").arg(m_type));
  QPainter p;
  if (!p.begin(&svg)) {
    ui::warning(QStringLiteral("The picture could not be saved as \"%1\"").arg(QDir::toNativeSeparators(file)));
    return;
  }
  match::DrawScatter(p, QRectF(QPointF(0, 0), QSizeF(picScatter->size())), picScatter->scatter());
  p.end();
}

void FrmMatch::cmdLabelGroups_Click() {
  library::Library *l = m_owner->tubeLibrary();
  if (!l || m_type.isEmpty()) return;
  QString error;
  if (!library::LabelGroups(*l, m_type, m_result, &error, chkReserve->isChecked())) {
    ui::warning(error);
    return;
  }
  if (FrmLibrary *w = m_owner->frmLibraryIfLoaded()) w->Refresh();
}

void FrmMatch::cmdLabels_Click() {
  library::Library *l = m_owner->tubeLibrary();
  if (!l || m_result.groups.empty()) return;
  SaveLabels(library::GroupLabels(*l, m_result, selectedGroup()), cboLabelLayout);
}

void FrmMatch::cmdReport_Click() {
  if (m_type.isEmpty()) return;
  QString safe = m_type;
  safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  const QString file = ui::saveFileName({QStringLiteral("Lot report"), QDir::currentPath() + QLatin1Char('/') + safe + QStringLiteral("-lot.pdf"),
                                         QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"), true});
  if (file.isEmpty()) return;
  QString error;
  if (!library::WriteLotReport(file, {m_type, {}, m_options, m_result, m_lot, QDateTime::currentDateTimeUtc()}, &error)) ui::warning(error);
}

void FrmMatch::cmdExportCsv_Click() {
  const QString file = ui::saveFileName({QStringLiteral("Export CSV"), QDir::currentPath() + QStringLiteral("/matched.csv"),
                                         QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"), true});
  if (file.isEmpty()) return;
  // The figures as the window shows them: currents and gm to the microampere, percentages
  // to one decimal.
  auto num = [](double v) { return Fixed(v, 3); };
  auto pct = [](double fraction) { return Fixed(fraction * 100, 1); };
  // One row per tube: the grouped ones under their group, then those left over without one.
  QString out = QStringLiteral("group,spread_pct,label,ia1_ma,gm1_ma_per_v,ia2_ma,gm2_ma_per_v,is_ma,balance_pct,unbalanced\r\n");
  auto row = [&](const QString &group, const QString &spread, const match::Tube &t) {
    QStringList c{CsvCell(group), spread, CsvCell(t.label)};
    for (size_t k = 0; k < 2; ++k)
      c << (k < t.sections.size() ? num(t.sections[k].ia) : QString()) << (k < t.sections.size() ? num(t.sections[k].gm) : QString());
    c << (t.pentode && !t.sections.empty() ? num(t.sections[0].is) : QString());
    const auto b = Balance(t);
    c << (b ? pct(*b) : QString()) << (b ? (t.unbalanced ? QStringLiteral("yes") : QStringLiteral("no")) : QString());
    out += c.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  };
  for (const match::Group &g : m_result.groups)
    for (int t : g.tubes) row(g.name, pct(g.spread), m_lot[size_t(t)]);
  for (const QString &label : m_result.left)
    for (const match::Tube &t : m_lot)
      if (t.label == label) row(QString(), QString(), t);
  QString error;
  if (!WriteFileBytes(file, out.toUtf8(), &error))
    ui::warning(QStringLiteral("The groups could not be saved as \"%1\": %2").arg(QDir::toNativeSeparators(file), error));
}
