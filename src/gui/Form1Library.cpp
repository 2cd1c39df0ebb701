// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the tube library: the "Library" button, and the family in the plot
// kept under a label and a type.
#include "gui/Form1.h"
#include "gui/FrmLibrary.h"
#include "gui/QuickTestWindows.h"
#include "gui/WindowPlacement.h"
#include "library/Library.h"
#include "library/SessionRecords.h"
#include "files/SetupFile.h"
#include "session/Session.h"
#include "base/Ui.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

void Form1::buildLibraryControls() {
  cmdLibrary = new QPushButton(QStringLiteral("Library"), frmCommunications);
  cmdLibrary->setObjectName(QStringLiteral("cmdLibrary"));
  cmdLibrary->setGeometry(10, 124, 100, 24);
  connect(cmdLibrary, &QPushButton::clicked, this, &Form1::cmdLibrary_Click);

  // Below the title row of the plot settings, where nothing stood.
  QWidget *g = frmGraph;
  const int y = 584;
  lblTubeLabel = new QLabel(QStringLiteral("Tube"), g);
  lblTubeLabel->setGeometry(8, y + 4, 36, 18);
  txtTubeLabel = new QLineEdit(g);
  txtTubeLabel->setObjectName(QStringLiteral("txtTubeLabel"));
  txtTubeLabel->setPlaceholderText(QStringLiteral("label"));
  txtTubeLabel->setGeometry(46, y, 130, 24);
  cboTubeType = new QComboBox(g);
  cboTubeType->setObjectName(QStringLiteral("cboTubeType"));
  cboTubeType->setGeometry(182, y, 110, 24);
  txtTubeNotes = new QLineEdit(g);
  txtTubeNotes->setObjectName(QStringLiteral("txtTubeNotes"));
  txtTubeNotes->setPlaceholderText(QStringLiteral("notes"));
  txtTubeNotes->setGeometry(298, y, 234, 24);
  cmdKeep = new QPushButton(QStringLiteral("Keep"), g);
  cmdKeep->setObjectName(QStringLiteral("cmdKeep"));
  cmdKeep->setGeometry(544, y - 2, 90, 28);
  connect(cmdKeep, &QPushButton::clicked, this, &Form1::cmdKeep_Click);
  cboTubeType->setToolTip(QStringLiteral("Type of the tube in the library, by its name or an alias"));
  txtTubeLabel->setToolTip(QStringLiteral("Label of the tube in the library: a test kept under a label already there is added to that tube"));
  txtTubeNotes->setToolTip(QStringLiteral("Notes kept with the tube, free text"));
  cmdKeep->setToolTip(QStringLiteral("Keeps the family in the plot, and the model if one is fitted, under the label"));
  // They move down with the bottom of the plot when the window grows, as the rows above them.
  for (QWidget *w : std::initializer_list<QWidget *>{lblTubeLabel, txtTubeLabel, cboTubeType, txtTubeNotes, cmdKeep})
    m_underPlot.emplace_back(w, w->pos());
  FillTypeList(cboTubeType, tubeLibrary(false, false));
  lblStatusNote = new QLabel(sbrStatus);
  lblStatusNote->setObjectName(QStringLiteral("lblStatusNote"));
  sbrStatus->addPermanentWidget(lblStatusNote);
}

void Form1::ShowKept(library::Library &lib, const QString &label, const QString &type) {
  if (!lib.lastNotice().isEmpty()) {
    // The server did not answer: the test waits in this bench's spool.
    lblStatusNote->setText(QStringLiteral("%1 (%2): %3").arg(label, type, lib.lastNotice()));
    return;
  }
  const auto tube = lib.tube(label);
  lblStatusNote->setText(QStringLiteral("Kept %1 (%2), test %3 of this tube").arg(label, type).arg(tube ? tube->tests : 1));
}

bool Form1::KeepAgain(const QString &keptAs) {
  return keptAs.isEmpty() ||
         ui::question(QStringLiteral("This result is kept already, as %1. Keep it a second time?").arg(keptAs));
}

library::Library *Form1::tubeLibrary(bool warn, bool create) {
  if (m_library) return m_library.get();
  const QString location = libraryLocation();
  if (!create && !library::LibraryExists(location)) return nullptr;
  QString error;
  m_library = library::Library::Open(location, &error);
  if (!m_library && warn) ui::warning(error);
  if (m_library) m_library->setBench(benchName());
  return m_library.get();
}

QString Form1::libraryLocation() const {
  const QString set = placement::settings()->value(QStringLiteral("library/location")).toString().trimmed();
  return set.isEmpty() ? QDir::current().filePath(library::kLibraryFileName) : set;
}

QString Form1::benchName() const {
  const QString set = placement::settings()->value(QStringLiteral("library/bench")).toString().trimmed();
  return set.isEmpty() ? library::DefaultBench() : set;
}

void Form1::setLibraryPlace(const QString &location, const QString &bench) {
  auto s = placement::settings();
  s->setValue(QStringLiteral("library/location"), location.trimmed());
  s->setValue(QStringLiteral("library/bench"), bench.trimmed());
  m_library.reset();
  TubeTypesChanged();
}

void Form1::TubeTypesChanged() {
  FillTypeList(cboTubeType, tubeLibrary(false, false));
  if (m_frmQTtriode) m_frmQTtriode->TubeTypesChanged();
  if (m_frmQTpentode) m_frmQTpentode->TubeTypesChanged();
}

FrmLibrary *Form1::frmLibrary() {
  if (!m_frmLibrary) {
    m_frmLibrary = new FrmLibrary(this);
    placement::MakeToolWindow(m_frmLibrary, this);
  }
  return m_frmLibrary;
}

void Form1::cmdLibrary_Click() {
  if (!tubeLibrary()) return;
  FrmLibrary *w = frmLibrary();
  w->Refresh();
  w->show();
  w->raise();
  w->activateWindow();
}

void Form1::cmdKeep_Click() {
  Session &s = session();
  if (s.intMeasStat == kMeasuring) return; // the block is still growing
  const library::FamilyResult family = library::FamilyFromSession(s);
  if (s.dblMeasMatrix[kCurrentBlock][0] == -1 || family.rows.empty()) {
    ui::warning(QStringLiteral("There is no family of curves to keep"));
    return;
  }
  const QString label = txtTubeLabel->text().trimmed();
  if (label.isEmpty() || cboTubeType->currentIndex() <= 0) {
    ui::warning(QStringLiteral("Name the tube and choose its type to keep it"));
    return;
  }
  library::Library *lib = tubeLibrary();
  if (!lib) return; // the family stays in the plot and can be saved as files
  if (!KeepAgain(m_keptFamily && *m_keptFamily == family ? m_keptFamilyLabel : QString())) return;
  QString error;
  if (!lib->keepFamily(label, cboTubeType->currentText(), txtTubeNotes->text(), family, library::SetupLinesOf(s),
                       QDateTime::currentDateTimeUtc(), &error)) {
    ui::warning(error);
    return;
  }
  m_keptFamily = std::make_unique<library::FamilyResult>(family);
  m_keptFamilyLabel = label;
  ShowKept(*lib, label, cboTubeType->currentText());
  if (m_frmLibrary) m_frmLibrary->Refresh();
}

bool Form1::OpenKeptFamily(const library::TestRecord &t, const QString &label, const QString &type) {
  Session &s = session();
  if (s.intMeasStat == kMeasuring || !t.family) return false;
  const files::SetupParse parse = files::ParseSetupFile(t.setupLines);
  if (parse.data) ShowSetup(*parse.data); // the type shown, its captions, the title
  QString error;
  if (!library::LoadFamily(s, t, &error, label, type)) {
    ui::warning(error);
    return false;
  }
  txtTubeLabel->setText(label);
  const int i = cboTubeType->findText(type);
  if (i >= 0) cboTubeType->setCurrentIndex(i);
  // It is in the library already: keeping it once more asks first.
  m_keptFamily = std::make_unique<library::FamilyResult>(*t.family);
  m_keptFamilyLabel = label;
  return true;
}

FrmLibrary *Form1::frmLibraryIfLoaded() { return m_frmLibrary; }
