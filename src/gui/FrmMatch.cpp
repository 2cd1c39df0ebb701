// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FrmMatch.h"

#include "base/Ui.h"
#include "files/TextFile.h"
#include "gui/Form1.h"
#include "gui/FrmLibrary.h"
#include "library/MatchLot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <cmath>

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

FrmMatch::FrmMatch(Form1 *owner, QWidget *parent) : QWidget(parent, Qt::Window), m_owner(owner) {
  setObjectName(QStringLiteral("frmMatch"));
  setWindowTitle(QStringLiteral("Match Tubes"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(760, 520);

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
  (new QLabel(QStringLiteral("Curve tol. V"), this))->setGeometry(586, 12, 84, 22);
  txtTolCurve = Field(this, "txtTolCurve", QString(), 672, 10);
  txtTolCurve->setPlaceholderText(QStringLiteral("off"));
  cboMatchType->setToolTip(QStringLiteral("The tube type whose kept tubes are matched"));
  txtTolIa->setToolTip(QStringLiteral("Largest difference in Ia between two matched tubes, % of their mean"));
  txtTolGm->setToolTip(QStringLiteral("Largest difference in gm between two matched tubes, % of their mean"));
  txtTolCurve->setToolTip(QStringLiteral("Largest RMS grid-voltage distance of two kept anode families, V; empty: not compared"));
  chkLeaveOutUnbalanced = new QCheckBox(QStringLiteral("Leave out unbalanced tubes"), this);
  chkLeaveOutUnbalanced->setObjectName(QStringLiteral("chkLeaveOutUnbalanced"));
  chkLeaveOutUnbalanced->setGeometry(8, 44, 240, 22);
  cmdMatchRun = Button(this, "cmdMatchRun", QStringLiteral("Match"), 642, 42);

  tblGroups = new QTableWidget(0, 6, this);
  tblGroups->setObjectName(QStringLiteral("tblGroups"));
  tblGroups->setHorizontalHeaderLabels({QStringLiteral("Group"), QStringLiteral("Spread %"), QStringLiteral("Label"),
                                        QStringLiteral("Ia mA"), QStringLiteral("gm mA/V"), QStringLiteral("Balance %")});
  tblGroups->verticalHeader()->setVisible(false);
  tblGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblGroups->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblGroups->horizontalHeader()->setStretchLastSection(true);
  tblGroups->setGeometry(8, 76, 744, 300);
  lblLeftOut = new QLabel(this);
  lblLeftOut->setObjectName(QStringLiteral("lblLeftOut"));
  lblLeftOut->setGeometry(8, 382, 744, 90);
  lblLeftOut->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblLeftOut->setWordWrap(true);
  cmdLabelGroups = Button(this, "cmdLabelGroups", QStringLiteral("Label groups"), 8, 482);
  cmdExportCsv = Button(this, "cmdExportCsv", QStringLiteral("Export CSV"), 642, 482);
  cmdLabelGroups->setEnabled(false);
  cmdExportCsv->setEnabled(false);

  connect(cmdMatchRun, &QPushButton::clicked, this, &FrmMatch::cmdMatchRun_Click);
  connect(cmdLabelGroups, &QPushButton::clicked, this, &FrmMatch::cmdLabelGroups_Click);
  connect(cmdExportCsv, &QPushButton::clicked, this, &FrmMatch::cmdExportCsv_Click);
}

void FrmMatch::Refresh() {
  library::Library *l = m_owner->tubeLibrary(false);
  const QString current = cboMatchType->currentText();
  cboMatchType->clear();
  for (const library::TubeType &t : l ? l->types() : library::StarterTypes()) cboMatchType->addItem(t.name);
  cboMatchType->setCurrentIndex(std::max(0, cboMatchType->findText(current)));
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
  if (!txtTolCurve->text().trimmed().isEmpty()) o.tolCurveVolts = read(txtTolCurve);
  if (!ok) {
    ui::warning(QStringLiteral("The tolerances must be numbers from 0 up"));
    return;
  }
  o.leaveOutUnbalanced = chkLeaveOutUnbalanced->isChecked();
  library::Library *l = m_owner->tubeLibrary();
  if (!l) return;
  QString error;
  auto lot = library::MatchLot(*l, cboMatchType->currentText(), &error);
  if (!lot) {
    ui::warning(error);
    return;
  }
  m_type = cboMatchType->currentText();
  m_lot = std::move(*lot);
  showResult(match::Match(m_lot, o));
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
      const QString cells[6] = {k == 0 ? g.name : QString(), k == 0 ? Fixed(g.spread * 100, 2) : QString(), t.label,
                                Figure(t, &match::Section::ia), Figure(t, &match::Section::gm),
                                balance ? Fixed(*balance * 100, 1) + (t.unbalanced ? QStringLiteral(" unbalanced") : QString())
                                        : QString()};
      for (int c = 0; c < 6; ++c) tblGroups->setItem(row, c, new QTableWidgetItem(cells[c]));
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
  lblLeftOut->setText(lines.join(QLatin1Char('\n')));
  cmdLabelGroups->setEnabled(!m_type.isEmpty());
  cmdExportCsv->setEnabled(!r.groups.empty() || !r.left.isEmpty());
}

void FrmMatch::cmdLabelGroups_Click() {
  library::Library *l = m_owner->tubeLibrary();
  if (!l || m_type.isEmpty()) return;
  QString error;
  if (!library::LabelGroups(*l, m_type, m_result, &error)) {
    ui::warning(error);
    return;
  }
  if (FrmLibrary *w = m_owner->frmLibraryIfLoaded()) w->Refresh();
}

void FrmMatch::cmdExportCsv_Click() {
  const QString file = ui::saveFileName({QStringLiteral("Export CSV"), QDir::currentPath() + QStringLiteral("/matched.csv"),
                                         QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"), true});
  if (file.isEmpty()) return;
  auto num = [](double v) { return QString::number(v, 'g', 17); };
  // One row per tube: the grouped ones under their group, then those left over without one.
  QString out = QStringLiteral("group,spread,label,ia1_ma,gm1_ma_per_v,ia2_ma,gm2_ma_per_v,balance,unbalanced\r\n");
  auto row = [&](const QString &group, const QString &spread, const match::Tube &t) {
    QStringList c{CsvCell(group), spread, CsvCell(t.label)};
    for (size_t k = 0; k < 2; ++k)
      c << (k < t.sections.size() ? num(t.sections[k].ia) : QString()) << (k < t.sections.size() ? num(t.sections[k].gm) : QString());
    const auto b = Balance(t);
    c << (b ? num(*b) : QString()) << (b ? (t.unbalanced ? QStringLiteral("yes") : QStringLiteral("no")) : QString());
    out += c.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  };
  for (const match::Group &g : m_result.groups)
    for (int t : g.tubes) row(g.name, num(g.spread), m_lot[size_t(t)]);
  for (const QString &label : m_result.left)
    for (const match::Tube &t : m_lot)
      if (t.label == label) row(QString(), QString(), t);
  QString error;
  if (!WriteFileBytes(file, out.toUtf8(), &error))
    ui::warning(QStringLiteral("The groups could not be saved as \"%1\": %2").arg(QDir::toNativeSeparators(file), error));
}
