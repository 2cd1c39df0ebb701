// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FrmLibrary.h"

#include "base/TextFigures.h"
#include "base/Ui.h"
#include "gui/Form1.h"
#include "gui/FrmMatch.h"
#include "gui/HistoryPlot.h"
#include "gui/WindowPlacement.h"
#include "library/History.h"
#include "library/Labels.h"
#include "library/Library.h"
#include "library/Recipe.h"
#include "library/Report.h"
#include "library/SessionRecords.h"
#include "library/TypeCells.h"
#include "library/Spool.h"
#include "files/TextFile.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <cmath>

void FillTypeList(QComboBox *box, const library::Library *lib) {
  const QString current = box->currentText();
  box->clear();
  box->addItem(QString());
  // Without a library yet, the types a new one starts with.
  for (const library::TubeType &t : lib ? lib->types() : library::StarterTypes()) box->addItem(t.name);
  const int i = box->findText(current);
  box->setCurrentIndex(i < 0 ? 0 : i);
}

QComboBox *LabelLayoutBox(QWidget *parent, int x, int y) {
  auto *box = new QComboBox(parent);
  box->setObjectName(QStringLiteral("cboLabelLayout"));
  box->addItem(QStringLiteral("A4 sheet, 3 x 8 labels"), int(library::LabelLayout::A4x24));
  box->addItem(QStringLiteral("62 mm roll"), int(library::LabelLayout::Roll62));
  box->setGeometry(x, y, 160, 26);
  box->setToolTip(QStringLiteral("Labels of 70 x 37 mm on an A4 sheet of 24, or one label a page for 62 mm label printers"));
  return box;
}

void SaveLabels(const std::vector<library::LabelFields> &labels, const QComboBox *layout) {
  if (labels.empty()) {
    ui::warning(QStringLiteral("Choose the tubes to label"));
    return;
  }
  const QString file = ui::saveFileName({QStringLiteral("Labels"), QDir::currentPath() + QStringLiteral("/labels.pdf"),
                                         QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"), true});
  if (file.isEmpty()) return;
  QString error;
  if (!library::WriteLabels(file, labels, library::LabelLayout(layout->currentData().toInt()), &error)) ui::warning(error);
}

namespace {

QString Pct(const std::optional<double> &v) { return v ? QString::number(*v, 'f', 1) : QString(); }
QString Num(const std::optional<double> &v) { return v ? QString::number(*v, 'g', 6) : QString(); }

QTableWidgetItem *Cell(const QString &text, bool editable = false) {
  auto *i = new QTableWidgetItem(text);
  if (!editable) i->setFlags(i->flags() & ~Qt::ItemIsEditable);
  return i;
}

QTableWidget *Table(QWidget *parent, const char *name, const QStringList &headers) {
  auto *t = new QTableWidget(0, int(headers.size()), parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setHorizontalHeaderLabels(headers);
  t->verticalHeader()->setVisible(false);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  return t;
}

QPushButton *Button(QWidget *parent, const char *name, const QString &text, int x, int y, int w = 110) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(x, y, w, 28);
  return b;
}

// The type table's columns, as the CSV file names them.
const QStringList kTypeColumns = {
    QStringLiteral("name"),  QStringLiteral("aliases"), QStringLiteral("kind"),  QStringLiteral("heater V"),
    QStringLiteral("heater A"), QStringLiteral("Pa max W"), QStringLiteral("Va max V"), QStringLiteral("Vs max V"),
    QStringLiteral("Va"),    QStringLiteral("Vs"),      QStringLiteral("Vg"),    QStringLiteral("Ia mA"),
    QStringLiteral("Is mA"), QStringLiteral("gm mA/V"), QStringLiteral("mu"),    QStringLiteral("ra ohm"),
    QStringLiteral("source")};

// The stock states as the window names them, in cboStock's order.
QString StockText(match::Stock s) {
  switch (s) {
  case match::Stock::InStock: return QStringLiteral("in stock");
  case match::Stock::Reserved: return QStringLiteral("reserved");
  case match::Stock::Sold: return QStringLiteral("sold");
  }
  return {};
}

} // namespace

FrmLibrary::FrmLibrary(Form1 *owner) : QWidget(owner, Qt::Window), m_owner(owner) {
  setObjectName(QStringLiteral("frmLibrary"));
  setWindowTitle(QStringLiteral("Tube Library"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(860, 560);
  tabLibrary = new QTabWidget(this);
  tabLibrary->setObjectName(QStringLiteral("tabLibrary"));
  tabLibrary->setGeometry(6, 6, 848, 548);

  // ---- tubes ----
  auto *tubes = new QWidget;
  tabLibrary->addTab(tubes, QStringLiteral("Tubes"));
  (new QLabel(QStringLiteral("Type"), tubes))->setGeometry(8, 10, 40, 22);
  cboTypeFilter = new QComboBox(tubes);
  cboTypeFilter->setObjectName(QStringLiteral("cboTypeFilter"));
  cboTypeFilter->setGeometry(48, 8, 120, 26);
  (new QLabel(QStringLiteral("Find"), tubes))->setGeometry(184, 10, 40, 22);
  txtFilter = new QLineEdit(tubes);
  txtFilter->setObjectName(QStringLiteral("txtFilter"));
  txtFilter->setGeometry(224, 8, 240, 26);
  grdTubes = Table(tubes, "grdTubes", {QStringLiteral("Label"), QStringLiteral("Type"), QStringLiteral("Tests"),
                                        QStringLiteral("Verdict"), QStringLiteral("Ia %"), QStringLiteral("gm %"),
                                        QStringLiteral("Balance %"), QStringLiteral("Group"), QStringLiteral("Stock"),
                                        QStringLiteral("Notes")});
  grdTubes->setGeometry(8, 42, 826, 250);
  grdTubes->setSelectionMode(QAbstractItemView::ExtendedSelection); // several tubes to label at once
  grdTubes->horizontalHeader()->setStretchLastSection(true);
  grdTests = Table(tubes, "grdTests", {QStringLiteral("Kept"), QStringLiteral("Kind"), QStringLiteral("Conditions"),
                                        QStringLiteral("Verdict")});
  grdTests->setGeometry(8, 300, 530, 136);
  grdTests->horizontalHeader()->setStretchLastSection(true);
  grdTests->setColumnWidth(0, 140);
  grdTests->setColumnWidth(2, 250);
  // The history beside the tests.
  (new QLabel(QStringLiteral("History"), tubes))->setGeometry(546, 302, 50, 22);
  cboHistoryRecipe = new QComboBox(tubes);
  cboHistoryRecipe->setObjectName(QStringLiteral("cboHistoryRecipe"));
  cboHistoryRecipe->setGeometry(600, 300, 234, 24);
  cboHistoryRecipe->setToolTip(QStringLiteral("The recipe whose tests the history compares"));
  plotHistory = new HistoryPlot(tubes);
  plotHistory->setObjectName(QStringLiteral("plotHistory"));
  plotHistory->setGeometry(546, 328, 288, 118);
  lblHistoryChange = new QLabel(tubes);
  lblHistoryChange->setObjectName(QStringLiteral("lblHistoryChange"));
  lblHistoryChange->setGeometry(546, 448, 230, 22);
  lblWorn = new QLabel(tubes);
  lblWorn->setObjectName(QStringLiteral("lblWorn"));
  lblWorn->setGeometry(778, 448, 56, 22);
  lblWorn->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont bold = lblWorn->font();
  bold.setBold(true);
  lblWorn->setFont(bold);
  cmdOpenFamily = Button(tubes, "cmdOpenFamily", QStringLiteral("Open family"), 8, 480);
  cmdReport = Button(tubes, "cmdReport", QStringLiteral("Report"), 126, 480);
  cmdDelete = Button(tubes, "cmdDelete", QStringLiteral("Delete"), 244, 480);
  cmdMatch = Button(tubes, "cmdMatch", QStringLiteral("Match"), 362, 480);
  cmdExportCsv = Button(tubes, "cmdExportCsv", QStringLiteral("Export CSV"), 724, 480);
  cmdLabels = Button(tubes, "cmdLabels", QStringLiteral("Labels"), 8, 444);
  cmdLabels->setToolTip(QStringLiteral("Box labels for the chosen tubes, as PDF"));
  cboLabelLayout = LabelLayoutBox(tubes, 126, 445);
  (new QLabel(QStringLiteral("Stock"), tubes))->setGeometry(484, 483, 40, 22);
  cboStock = new QComboBox(tubes);
  cboStock->setObjectName(QStringLiteral("cboStock"));
  for (match::Stock st : {match::Stock::InStock, match::Stock::Reserved, match::Stock::Sold}) cboStock->addItem(StockText(st));
  cboStock->setGeometry(526, 481, 110, 26);
  cboStock->setToolTip(QStringLiteral("Whether the chosen tube is in stock, reserved or sold: only tubes in stock are matched"));
  cboStock->setEnabled(false);
  lblExportScope = new QLabel(tubes);
  lblExportScope->setObjectName(QStringLiteral("lblExportScope"));
  lblExportScope->setGeometry(474, 6, 360, 30); // beside the filter that limits it
  lblExportScope->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblExportScope->setWordWrap(true);

  // ---- types ----
  auto *types = new QWidget;
  tabLibrary->addTab(types, QStringLiteral("Types"));
  grdTypes = Table(types, "grdTypes", kTypeColumns);
  grdTypes->setGeometry(8, 8, 826, 462);
  grdTypes->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
  cmdAddType = Button(types, "cmdAddType", QStringLiteral("Add type"), 8, 480);
  cmdSaveTypes = Button(types, "cmdSaveTypes", QStringLiteral("Save types"), 724, 480);

  // ---- thresholds ----
  auto *th = new QWidget;
  tabLibrary->addTab(th, QStringLiteral("Thresholds"));
  const struct {
    const char *name, *caption;
    QLineEdit **field;
  } rows[4] = {{"txtReplaceBelow", "\"replace\" below (% of the reference gm)", &txtReplaceBelow},
               {"txtGoodFrom", "\"good\" from (% of the reference gm; \"weak\" below)", &txtGoodFrom},
               {"txtCheckAbove", "\"check\" above (% of the reference gm)", &txtCheckAbove},
               {"txtUnbalanced", "\"unbalanced\" beyond (% between the sections)", &txtUnbalanced}};
  for (int k = 0; k < 4; ++k) {
    (new QLabel(QString::fromLatin1(rows[k].caption), th))->setGeometry(8, 14 + k * 36, 360, 22);
    *rows[k].field = new QLineEdit(th);
    (*rows[k].field)->setObjectName(QString::fromLatin1(rows[k].name));
    (*rows[k].field)->setGeometry(372, 12 + k * 36, 70, 26);
  }
  // The life test's threshold below the verdicts', and the history's below that.
  (new QLabel(QStringLiteral("\"weak emission\" beyond (% fall of gm in the life test)"), th))->setGeometry(8, 14 + 4 * 36, 360, 22);
  txtWeakEmission = new QLineEdit(th);
  txtWeakEmission->setObjectName(QStringLiteral("txtWeakEmission"));
  txtWeakEmission->setGeometry(372, 12 + 4 * 36, 70, 26);
  (new QLabel(QStringLiteral("\"worn\" when gm has fallen by more than (% since the first test)"), th))->setGeometry(8, 194, 360, 22);
  spnWornAbove = new QDoubleSpinBox(th);
  spnWornAbove->setObjectName(QStringLiteral("spnWornAbove"));
  spnWornAbove->setRange(0, 100);
  spnWornAbove->setDecimals(1);
  spnWornAbove->setSuffix(QStringLiteral(" %"));
  spnWornAbove->setGeometry(372, 192, 90, 26);
  cmdSaveThresholds = Button(th, "cmdSaveThresholds", QStringLiteral("Save thresholds"), 372, 232, 130);

  // ---- where ----
  auto *where = new QWidget;
  tabLibrary->addTab(where, QStringLiteral("Settings"));
  (new QLabel(QStringLiteral("Library location (a file, or postgresql://user@host:port/dbname)"), where))->setGeometry(8, 12, 600, 22);
  txtLibraryLocation = new QLineEdit(where);
  txtLibraryLocation->setObjectName(QStringLiteral("txtLibraryLocation"));
  txtLibraryLocation->setGeometry(8, 36, 826, 26);
  (new QLabel(QStringLiteral("Bench name (kept with every test)"), where))->setGeometry(8, 76, 360, 22);
  txtBenchName = new QLineEdit(where);
  txtBenchName->setObjectName(QStringLiteral("txtBenchName"));
  txtBenchName->setMaxLength(64);
  txtBenchName->setGeometry(8, 100, 240, 26);
  cmdUseLibrary = Button(where, "cmdUseLibrary", QStringLiteral("Use these settings"), 8, 140, 160);
  lblSpool = new QLabel(where);
  lblSpool->setObjectName(QStringLiteral("lblSpool"));
  lblSpool->setGeometry(8, 184, 600, 22);
  cmdSync = Button(where, "cmdSync", QStringLiteral("Send now"), 8, 212, 110);

  connect(cboTypeFilter, &QComboBox::activated, this, [this] { fillTubes(); });
  connect(txtFilter, &QLineEdit::textChanged, this, [this] { fillTubes(); });
  connect(grdTubes, &QTableWidget::itemSelectionChanged, this, [this] { fillTests(); });
  connect(cboHistoryRecipe, &QComboBox::activated, this, [this] { fillHistory(); });
  connect(cmdOpenFamily, &QPushButton::clicked, this, &FrmLibrary::cmdOpenFamily_Click);
  connect(cmdReport, &QPushButton::clicked, this, &FrmLibrary::cmdReport_Click);
  connect(cmdDelete, &QPushButton::clicked, this, &FrmLibrary::cmdDelete_Click);
  connect(cmdExportCsv, &QPushButton::clicked, this, &FrmLibrary::cmdExportCsv_Click);
  connect(cmdMatch, &QPushButton::clicked, this, &FrmLibrary::cmdMatch_Click);
  connect(cmdLabels, &QPushButton::clicked, this, &FrmLibrary::cmdLabels_Click);
  connect(cboStock, &QComboBox::activated, this, &FrmLibrary::cboStock_Click);
  connect(cmdAddType, &QPushButton::clicked, this, &FrmLibrary::cmdAddType_Click);
  connect(cmdSaveTypes, &QPushButton::clicked, this, &FrmLibrary::cmdSaveTypes_Click);
  connect(cmdSaveThresholds, &QPushButton::clicked, this, &FrmLibrary::cmdSaveThresholds_Click);
  connect(cmdUseLibrary, &QPushButton::clicked, this, &FrmLibrary::cmdUseLibrary_Click);
  connect(cmdSync, &QPushButton::clicked, this, &FrmLibrary::cmdSync_Click);
}

library::Library *FrmLibrary::lib() { return m_owner->tubeLibrary(); }

void FrmLibrary::Refresh() {
  library::Library *l = m_owner->tubeLibrary(false);
  const QString filter = cboTypeFilter->currentText();
  cboTypeFilter->clear();
  cboTypeFilter->addItem(QStringLiteral("all types"));
  if (l)
    for (const library::TubeType &t : l->types()) cboTypeFilter->addItem(t.name);
  cboTypeFilter->setCurrentIndex(std::max(0, cboTypeFilter->findText(filter)));
  fillTubes();
  fillTypes();
  const library::Thresholds t = l ? l->thresholds() : library::Thresholds{};
  txtReplaceBelow->setText(QString::number(t.replaceBelow));
  txtGoodFrom->setText(QString::number(t.goodFrom));
  txtCheckAbove->setText(QString::number(t.checkAbove));
  txtUnbalanced->setText(QString::number(t.unbalancedAbove));
  txtWeakEmission->setText(QString::number(t.weakEmissionAbove));
  spnWornAbove->setValue(l ? library::WornThreshold(*l) : library::kDefaultWornAbove);
  txtLibraryLocation->setText(m_owner->libraryLocation());
  txtBenchName->setText(m_owner->benchName());
  showSpool();
}

void FrmLibrary::showSpool() {
  library::Library *l = m_owner->tubeLibrary(false, false);
  const int waiting = l && l->engine() == library::Engine::PostgreSQL ? library::SpoolCount(l->path()) : 0;
  lblSpool->setText(waiting > 0 ? QStringLiteral("%1 kept on this bench wait to be sent to %2")
                                      .arg(base::CountText(waiting, QStringLiteral("test")), l->path())
                                : QStringLiteral("Nothing waits to be sent"));
  cmdSync->setEnabled(waiting > 0);
}

void FrmLibrary::cmdUseLibrary_Click() {
  QString location = txtLibraryLocation->text().trimmed();
  QString error;
  const auto where = library::ParseLocation(location.isEmpty() ? QStringLiteral(".") : location, QDir::currentPath(), &error);
  if (!where) {
    ui::warning(error);
    return;
  }
  if (where->server() && !where->password.isEmpty()) {
    // A password is never kept in the settings: libpq reads it from ~/.pgpass or PGPASSWORD.
    location = where->shown();
    ui::warning(QStringLiteral("The password is not kept; put it in ~/.pgpass"));
  }
  if (location == QDir::current().filePath(library::kLibraryFileName)) location.clear();
  m_owner->setLibraryPlace(location, txtBenchName->text());
  if (!m_owner->tubeLibrary()) return;
  Refresh();
}

void FrmLibrary::cmdSync_Click() {
  library::Library *l = m_owner->tubeLibrary();
  if (!l) return;
  if (l->away() && !l->answers()) {
    ui::warning(l->usageFailure(QStringLiteral("the server does not answer")));
    return;
  }
  const library::SyncResult r = library::SendSpool(*l);
  if (!r.error.isEmpty()) ui::warning(r.error);
  Refresh();
}

void FrmLibrary::fillTubes() {
  const QString keep = selectedLabel();
  grdTubes->setRowCount(0);
  library::Library *l = m_owner->tubeLibrary(false);
  if (!l) return;
  const QString type = cboTypeFilter->currentIndex() > 0 ? cboTypeFilter->currentText() : QString();
  const auto tubes = l->list(type, txtFilter->text());
  grdTubes->setRowCount(int(tubes.size()));
  for (int r = 0; r < int(tubes.size()); ++r) {
    const library::TubeSummary &t = tubes[size_t(r)];
    QStringList ia, gm;
    QString verdict, balance;
    if (t.last) {
      for (const auto &s : t.last->sections) {
        ia << Pct(s.iaPct);
        gm << Pct(s.gmPct);
      }
      if (t.last->verdict) verdict = library::VerdictName(*t.last->verdict);
      if (t.last->balance)
        balance = Pct(*t.last->balance * 100) + (t.last->unbalanced ? QStringLiteral(" unbalanced") : QString());
    }
    const QString cells[10] = {t.label, t.type, QString::number(t.tests), verdict,
                              ia.join(QStringLiteral(" / ")), gm.join(QStringLiteral(" / ")), balance, t.group,
                              StockText(t.stock), t.notes};
    for (int c = 0; c < 10; ++c) grdTubes->setItem(r, c, Cell(cells[c]));
    if (t.label == keep) grdTubes->selectRow(r);
  }
  grdTubes->resizeColumnsToContents();
  const bool filtered = !type.isEmpty() || !txtFilter->text().isEmpty();
  lblExportScope->setText(filtered ? QStringLiteral("Filtered: the export holds the %1 shown").arg(base::CountText(qlonglong(tubes.size()), QStringLiteral("tube")))
                                   : QString());
  fillTests();
}

QString FrmLibrary::selectedLabel() const {
  const auto rows = grdTubes->selectionModel() ? grdTubes->selectionModel()->selectedRows() : QModelIndexList{};
  if (rows.isEmpty()) return {};
  const QTableWidgetItem *i = grdTubes->item(rows.first().row(), 0);
  return i ? i->text() : QString();
}

QStringList FrmLibrary::selectedLabels() const {
  QStringList labels;
  for (int r = 0; r < grdTubes->rowCount(); ++r)
    if (const QTableWidgetItem *i = grdTubes->item(r, 0); i && grdTubes->selectionModel()->isRowSelected(r, {}))
      labels << i->text();
  return labels;
}

void FrmLibrary::cmdLabels_Click() {
  library::Library *l = lib();
  if (!l) return;
  std::vector<library::LabelFields> labels;
  for (const QString &label : selectedLabels())
    if (const auto t = l->tube(label)) labels.push_back(library::FieldsOf({*t, l->tests(label)}));
  SaveLabels(labels, cboLabelLayout);
}

void FrmLibrary::fillTests() {
  grdTests->setRowCount(0);
  library::Library *l = m_owner->tubeLibrary(false);
  const QString label = selectedLabel();
  cboStock->setEnabled(l && !label.isEmpty());
  if (!l || label.isEmpty()) return showHistory(label, std::nullopt, {});
  const auto tube = l->tube(label);
  if (tube) cboStock->setCurrentIndex(int(tube->stock));
  const auto tests = l->tests(label);
  grdTests->setRowCount(int(tests.size()));
  for (int r = 0; r < int(tests.size()); ++r) {
    const library::TestRecord &t = tests[size_t(r)];
    QString kind, conditions, verdict;
    if (t.quick) {
      const library::QuickResult &q = *t.quick;
      kind = QStringLiteral("quick test");
      conditions = QStringLiteral("Va %1 V").arg(q.va);
      if (q.vs) conditions += QStringLiteral(", %1 %2 V").arg(q.kind == 2 ? QStringLiteral("Vs") : QStringLiteral("Va2")).arg(*q.vs);
      conditions += QStringLiteral(", Vg %1 V").arg(q.vg);
      QStringList figs;
      for (const auto &s : q.sections) figs << QStringLiteral("Ia %1 mA gm %2 mA/V").arg(Num(s.iaMa), Num(s.gm));
      conditions += QStringLiteral(": ") + figs.join(QStringLiteral("; "));
      verdict = q.verdict ? library::VerdictName(*q.verdict) : (q.atReference ? QString() : QStringLiteral("not at the data-sheet point"));
    } else if (t.family) {
      kind = QStringLiteral("family");
      conditions = QStringLiteral("%1 points").arg(t.family->rows.size());
      if (t.family->model) conditions += QStringLiteral(", model %1").arg(t.family->model->kind);
    }
    const QString cells[4] = {t.at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), kind, conditions, verdict};
    for (int c = 0; c < 4; ++c) grdTests->setItem(r, c, Cell(cells[c]));
    grdTests->item(r, 0)->setData(Qt::UserRole, t.id);
  }
  if (!tests.empty()) grdTests->selectRow(int(tests.size()) - 1);
  showHistory(label, tube, tests);
}

void FrmLibrary::fillHistory() {
  library::Library *l = m_owner->tubeLibrary(false);
  const QString label = selectedLabel();
  if (!l || label.isEmpty()) return showHistory(label, std::nullopt, {});
  showHistory(label, l->tube(label), l->tests(label));
}

void FrmLibrary::showHistory(const QString &label, const std::optional<library::TubeSummary> &tube,
                             const std::vector<library::TestRecord> &tests) {
  library::Library *l = m_owner->tubeLibrary(false);
  const QString chosen = cboHistoryRecipe->currentText();
  cboHistoryRecipe->clear();
  plotHistory->clearHistory();
  lblHistoryChange->clear();
  lblWorn->clear();
  const auto type = l && tube ? l->findType(tube->type) : std::nullopt;
  if (!type) return;
  const QStringList recipes = library::RecipesTested(tests, *type);
  cboHistoryRecipe->addItems(recipes);
  // The recipe looked at stays while the tube has tests of it; else that of its latest test.
  const QString recipe = recipes.contains(chosen) ? chosen : library::LatestRecipe(tests, *type);
  if (recipe.isEmpty()) return;
  cboHistoryRecipe->setCurrentIndex(int(recipes.indexOf(recipe)));
  const double wornAbove = library::WornThreshold(*l);
  const library::TubeHistory h = library::HistoryOf(label, tests, *type, recipe, wornAbove);
  plotHistory->setHistory(h, wornAbove);
  auto change = [](const std::optional<double> &v) {
    return v ? (*v >= 0 ? QStringLiteral("+") : QString()) + QString::number(*v, 'f', 1) + QStringLiteral(" %") : QStringLiteral("-");
  };
  lblHistoryChange->setText(h.tests.size() < 2 ? QStringLiteral("One test of this recipe")
                                               : QStringLiteral("Since the first: gm %1, Ia %2").arg(change(h.gmChangePct), change(h.iaChangePct)));
  lblWorn->setText(h.worn ? QStringLiteral("worn") : QStringLiteral("not worn"));
}

void FrmLibrary::cmdOpenFamily_Click() {
  library::Library *l = lib();
  const QString label = selectedLabel();
  if (!l || label.isEmpty()) return;
  const auto rows = grdTests->selectionModel()->selectedRows();
  const qint64 id = rows.isEmpty() ? 0 : grdTests->item(rows.first().row(), 0)->data(Qt::UserRole).toLongLong();
  for (const library::TestRecord &t : l->tests(label)) {
    if (t.id != id) continue;
    if (!t.family) {
      ui::warning(QStringLiteral("Choose a family among the tube's tests"));
      return;
    }
    const auto tube = l->tube(label);
    m_owner->OpenKeptFamily(t, label, tube ? tube->type : QString());
    return;
  }
  ui::warning(QStringLiteral("Choose a family among the tube's tests"));
}

void FrmLibrary::cmdReport_Click() {
  library::Library *l = lib();
  const QString label = selectedLabel();
  if (!l || label.isEmpty()) return;
  QString error;
  const auto in = library::ReportFor(*l, label, &error);
  if (!in) {
    ui::warning(error);
    return;
  }
  QString safe = label;
  safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  const QString file = ui::saveFileName({QStringLiteral("Report"), QDir::currentPath() + QLatin1Char('/') + safe.left(60) + QStringLiteral(".pdf"),
                                         QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"), true});
  if (file.isEmpty()) return;
  if (!library::WriteReport(file, *in, &error)) ui::warning(error);
}

void FrmLibrary::cmdDelete_Click() {
  library::Library *l = lib();
  const QString label = selectedLabel();
  if (!l || label.isEmpty()) return;
  if (!ui::question(QStringLiteral("Delete the tube \"%1\" and all its tests from the library?").arg(label))) return;
  QString error;
  if (!l->deleteTube(label, &error)) ui::warning(error);
  fillTubes();
}

void FrmLibrary::cmdExportCsv_Click() {
  library::Library *l = lib();
  if (!l) return;
  const QString file = ui::saveFileName({lblExportScope->text().isEmpty() ? QStringLiteral("Export CSV") : QStringLiteral("Export CSV (filtered)"),
                                         QDir::currentPath() + QStringLiteral("/tubes.csv"),
                                         QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"), true});
  if (file.isEmpty()) return;
  const QString type = cboTypeFilter->currentIndex() > 0 ? cboTypeFilter->currentText() : QString();
  QString error;
  if (!WriteFileBytes(file, library::ExportCsv(library::WithTests(*l, l->list(type, txtFilter->text()))).toUtf8(), &error))
    ui::warning(QStringLiteral("The list could not be saved as \"%1\": %2").arg(QDir::toNativeSeparators(file), error));
}

void FrmLibrary::cboStock_Click() {
  library::Library *l = lib();
  const QString label = selectedLabel();
  if (!l || label.isEmpty()) return;
  QString error;
  if (!l->setStock(label, match::Stock(cboStock->currentIndex()), &error)) ui::warning(error);
  fillTubes();
}

FrmMatch *FrmLibrary::frmMatch() {
  if (!m_frmMatch) {
    m_frmMatch = new FrmMatch(m_owner, this);
    placement::MakeToolWindow(m_frmMatch, this);
  }
  return m_frmMatch;
}

void FrmLibrary::cmdMatch_Click() {
  FrmMatch *w = frmMatch();
  w->Refresh();
  // The type the list is filtered by is the lot most likely meant.
  if (cboTypeFilter->currentIndex() > 0) {
    const int i = w->cboMatchType->findText(cboTypeFilter->currentText());
    if (i >= 0) w->cboMatchType->setCurrentIndex(i);
  }
  w->show();
  w->raise();
  w->activateWindow();
}

// ---- types ----

void FrmLibrary::fillTypes() {
  grdTypes->setRowCount(0);
  library::Library *l = m_owner->tubeLibrary(false);
  if (!l) return;
  const auto types = l->types();
  grdTypes->setRowCount(int(types.size()));
  for (int r = 0; r < int(types.size()); ++r) {
    const library::TubeType &t = types[size_t(r)];
    const QString cells[17] = {t.name, t.aliases.join(QLatin1Char('|')), library::KindName(t.kind), Num(t.heaterV),
                               Num(t.heaterA), Num(t.paMaxW), Num(t.vaMaxV), Num(t.vsMaxV), Num(t.ref.va),
                               Num(t.ref.vs), Num(t.ref.vg), Num(t.ref.iaMa), Num(t.ref.isMa), Num(t.ref.gm),
                               Num(t.ref.mu), Num(t.ref.raOhm), t.source};
    for (int c = 0; c < 17; ++c) grdTypes->setItem(r, c, Cell(cells[c], true));
    grdTypes->item(r, 0)->setData(Qt::UserRole, t.id);
  }
  grdTypes->resizeColumnsToContents();
}

void FrmLibrary::cmdAddType_Click() {
  const int r = grdTypes->rowCount();
  grdTypes->setRowCount(r + 1);
  for (int c = 0; c < grdTypes->columnCount(); ++c) grdTypes->setItem(r, c, Cell(QString(), true));
  grdTypes->item(r, 2)->setText(QStringLiteral("double triode"));
  grdTypes->item(r, 0)->setData(Qt::UserRole, qint64(0));
  grdTypes->scrollToBottom();
  grdTypes->setCurrentCell(r, 0);
}

void FrmLibrary::cmdSaveTypes_Click() {
  library::Library *l = lib();
  if (!l) return;
  for (int r = 0; r < grdTypes->rowCount(); ++r) {
    auto text = [&](int c) { return grdTypes->item(r, c) ? grdTypes->item(r, c)->text().trimmed() : QString(); };
    QStringList cells;
    for (int c = 0; c < kTypeColumns.size(); ++c) cells << text(c);
    const qint64 id = grdTypes->item(r, 0) ? grdTypes->item(r, 0)->data(Qt::UserRole).toLongLong() : 0;
    if (cells[0].isEmpty() && id == 0) continue; // an added row left empty
    std::vector<int> bad;
    const auto parsed = library::TypeOfCells(cells, &bad);
    if (!parsed || !bad.empty()) {
      ui::warning(QStringLiteral("Row %1 (%2): %3").arg(r + 1).arg(cells[0], parsed ? QStringLiteral("a cell that should hold a number does not")
                                                                              : QStringLiteral("the kind is triode, double triode or pentode")));
      return;
    }
    library::TubeType t = *parsed;
    t.id = id;
    QString error;
    if (!l->saveType(t, &error)) {
      ui::warning(QStringLiteral("Row %1: %2").arg(r + 1).arg(error));
      return;
    }
  }
  fillTypes();
  m_owner->TubeTypesChanged();
  Refresh();
}

void FrmLibrary::cmdSaveThresholds_Click() {
  library::Library *l = lib();
  if (!l) return;
  library::Thresholds t;
  bool ok = true;
  auto read = [&](QLineEdit *e) {
    bool good = false;
    const double v = e->text().trimmed().toDouble(&good);
    ok = ok && good;
    return v;
  };
  t.replaceBelow = read(txtReplaceBelow);
  t.goodFrom = read(txtGoodFrom);
  t.checkAbove = read(txtCheckAbove);
  t.unbalancedAbove = read(txtUnbalanced);
  t.weakEmissionAbove = read(txtWeakEmission);
  QString error;
  if (!ok) error = QStringLiteral("The thresholds must be numbers");
  if (ok && l->setThresholds(t, &error) && library::SetWornThreshold(*l, spnWornAbove->value(), &error)) {
    fillTubes();
    return;
  }
  ui::warning(error);
  Refresh();
}
