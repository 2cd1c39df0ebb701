// SPDX-License-Identifier: GPL-3.0-or-later
// The quick-test windows' side of the tube library: a type's data-sheet point as the test's
// centres, the test judged against it, and Keep.
#include "gui/Form1.h"
#include "gui/FrmLibrary.h"
#include "gui/QuickTestWindows.h"
#include "library/Library.h"
#include "library/Recipe.h"
#include "library/SessionRecords.h"
#include "base/Numbers.h"
#include "base/Ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quicktest {

namespace {
// This text stands for a figure that is absent. showJudgement writes it again whenever there is no
// result or no chosen type, so an old figure never stays beside a new type.
const QString kNone = QStringLiteral("- - -");
// The percentage is given to one decimal: 97.34 becomes "97.3 %", and an empty optional becomes
// the dashes.
QString PctText(const std::optional<double> &p) { return p ? QString::number(*p, 'f', 1) + QStringLiteral(" %") : kNone; }
} // namespace

// refNames holds pairs of object names, Ia then gm, for the first and then the second section. The
// function needs both combo boxes and lblRecipe in place before its closing fillRecipes call,
// which writes to them. The widgets are children of the frame, so Qt deletes them with the window.
void QuickTestWindow::buildTubeStrip(int top, const std::array<const char *, 4> &refNames) {
  // The frame starts at top and is 110 high, which leaves 4 pixels below it. The call replaces the
  // height set earlier, so of several strips the lowest one has to be built last.
  setFixedSize(width(), top + 114);
  frmTube = new QGroupBox(QStringLiteral("Tube"), this);
  frmTube->setObjectName(QStringLiteral("frmTube"));
  frmTube->setGeometry(8, top, 785, 110);
  QWidget *t = frmTube;
  auto caption = [t](const QString &text, int x, int y) {
    auto *l = new QLabel(text, t);
    l->setGeometry(x, y, l->sizeHint().width() + 2, 22);
    return l;
  };
  caption(QStringLiteral("Type"), 10, 20);
  cboTubeType = new QComboBox(t);
  cboTubeType->setObjectName(QStringLiteral("cboTubeType"));
  cboTubeType->setGeometry(48, 18, 100, 26);
  caption(QStringLiteral("Label"), 160, 20);
  txtTubeLabel = new QLineEdit(t);
  txtTubeLabel->setObjectName(QStringLiteral("txtTubeLabel"));
  txtTubeLabel->setGeometry(204, 18, 130, 26);
  caption(QStringLiteral("Notes"), 346, 20);
  txtTubeNotes = new QLineEdit(t);
  txtTubeNotes->setObjectName(QStringLiteral("txtTubeNotes"));
  txtTubeNotes->setGeometry(394, 18, 270, 26);
  cboTubeType->setToolTip(QStringLiteral("Type of the tube in the library, by its name or an alias"));
  txtTubeLabel->setToolTip(QStringLiteral("Label of the tube in the library: a test kept under a label already there is added to that tube"));
  txtTubeNotes->setToolTip(QStringLiteral("Notes kept with the tube, free text"));
  cmdKeep = new QPushButton(QStringLiteral("Keep"), t);
  cmdKeep->setObjectName(QStringLiteral("cmdKeep"));
  cmdKeep->setGeometry(676, 16, 100, 30);
  // There is nothing to keep before a test; judge() enables the button once it has a result.
  cmdKeep->setEnabled(false);

  // Ia and gm of each section against the data sheet, then the verdict and balance.
  int x = 10;
  for (size_t k = 0; k < 2; ++k) {
    // A null Ia name means that the window has no such section. No labels are made for it, and
    // showJudgement skips a section whose Ia label is null.
    if (!refNames[k * 2]) continue;
    caption(m_triode ? QStringLiteral("A%1: Ia").arg(k + 1) : QStringLiteral("Ia"), x, 50);
    lblIaRef[k] = new QLabel(kNone, t);
    lblIaRef[k]->setObjectName(QString::fromLatin1(refNames[k * 2]));
    lblIaRef[k]->setGeometry(x + (m_triode ? 46 : 20), 50, 60, 22);
    caption(QStringLiteral("gm"), x + 112, 50);
    lblGmRef[k] = new QLabel(kNone, t);
    lblGmRef[k]->setObjectName(QString::fromLatin1(refNames[k * 2 + 1]));
    lblGmRef[k]->setGeometry(x + 136, 50, 60, 22);
    // With a step of 210 the second section starts at 220, and its gm figure runs from 356 to 416,
    // clear of the verdict caption at 440.
    x += 210;
  }
  caption(QStringLiteral("Verdict"), 440, 50);
  lblVerdict = new QLabel(kNone, t);
  lblVerdict->setObjectName(QStringLiteral("lblVerdict"));
  QFont b = lblVerdict->font();
  b.setBold(true);
  lblVerdict->setFont(b);
  lblVerdict->setGeometry(496, 50, 70, 22);
  if (m_triode) {
    caption(QStringLiteral("Balance"), 576, 50);
    lblBalance = new QLabel(kNone, t);
    lblBalance->setObjectName(QStringLiteral("lblBalance"));
    lblBalance->setGeometry(636, 50, 140, 22);
  }
  caption(QStringLiteral("Recipe"), 10, 80);
  cboRecipe = new QComboBox(t);
  cboRecipe->setObjectName(QStringLiteral("cboRecipe"));
  cboRecipe->setGeometry(64, 78, 250, 26);
  cboRecipe->setToolTip(QStringLiteral("The test recipe: the type's data sheet or one added to the library; a kept test records it"));
  lblRecipe = new QLabel(t);
  lblRecipe->setObjectName(QStringLiteral("lblRecipe"));
  lblRecipe->setGeometry(326, 80, 450, 22);
  connect(cboRecipe, &QComboBox::activated, this, &QuickTestWindow::cboRecipe_Activated);
  // activated, not currentIndexChanged: choosing the same type again sets its point again.
  connect(cboTubeType, &QComboBox::activated, this, &QuickTestWindow::cboTubeType_Activated);
  connect(cmdKeep, &QPushButton::clicked, this, &QuickTestWindow::cmdKeep_Click);
  FillTypeList(cboTubeType, m_owner->tubeLibrary(false, false));
  fillRecipes();
}

// Fills both lists again after the types have changed and asks for the recipe chosen before.
// currentText() returns a copy, so the name outlives the clear() inside fillRecipes. A recipe that
// is no longer offered falls back to the empty entry.
void QuickTestWindow::TubeTypesChanged() {
  FillTypeList(cboTubeType, m_owner->tubeLibrary(false, false));
  fillRecipes(cboRecipe->currentText());
}

// Lists the recipes of the chosen type below an empty first entry that means no recipe. This only
// fills and selects: setCurrentIndex does not emit activated, so cboRecipe_Activated does not run
// and the session keeps its settings.
void QuickTestWindow::fillRecipes(const QString &select) {
  cboRecipe->clear();
  cboRecipe->addItem(QString());
  library::Library *lib = cboTubeType->currentIndex() > 0 ? m_owner->tubeLibrary(false, false) : nullptr;
  if (cboTubeType->currentIndex() > 0)
    for (const library::Recipe &r : library::Recipes(lib, cboTubeType->currentText())) cboRecipe->addItem(r.name);
  const int i = select.isEmpty() ? 0 : cboRecipe->findText(select);
  // findText gives -1 for a name that is not in the list, and that selects the empty entry, as an
  // empty `select` does.
  cboRecipe->setCurrentIndex(i < 0 ? 0 : i);
  // A count of 1 is the empty entry alone, which leaves nothing to choose.
  cboRecipe->setEnabled(cboRecipe->count() > 1);
  const auto r = cboRecipe->currentIndex() > 0 ? library::FindRecipe(lib, cboRecipe->currentText()) : std::nullopt;
  lblRecipe->setText(r ? library::RecipeConditions(*r) : QString());
}

// Called by the other window's cboTubeType_Activated after it has put the type's point into the
// session. It therefore only shows the type, its data-sheet recipe and the judgement, and applies
// nothing a second time. An unknown name selects entry 0 and no recipe.
void QuickTestWindow::selectTubeType(const QString &name) {
  const int i = cboTubeType->findText(name);
  cboTubeType->setCurrentIndex(i < 0 ? 0 : i);
  // The other window chose the type, and with it the type's data-sheet point.
  library::TubeType shown;
  shown.name = cboTubeType->currentText();
  fillRecipes(i > 0 ? library::DataSheetRecipeName(shown) : QString());
  showJudgement();
}

// Puts the chosen recipe into the session, then sets the mode strip to match. The conditions are
// cleared first and written last, so a return on the way leaves no conditions on show for a recipe
// that was not applied.
void QuickTestWindow::cboRecipe_Activated(int index) {
  lblRecipe->clear();
  if (index <= 0) return;
  library::Library *lib = m_owner->tubeLibrary();
  if (!lib) return;
  const auto type = lib->findType(cboTubeType->currentText());
  const auto recipe = library::FindRecipe(lib, cboRecipe->currentText());
  if (!type || !recipe) return;
  // Going back to the empty entry keeps a refused recipe from being recorded by Keep, which reads
  // this box. The change is made by the program, so it does not start this handler again.
  auto refuse = [&](const QString &why) {
    ui::warning(why);
    cboRecipe->setCurrentIndex(0);
  };
  if (const QString why = library::ApplyRecipe(m_owner->session(), *recipe, *type); !why.isEmpty()) return refuse(why);
  // The recipe also says how the grid is found and how far the life test turns the heater down.
  chkAtCurrent->setChecked(recipe->mode == library::RecipeMode::AtCurrent);
  txtLifeHeater->setText(ShortestText(recipe->heaterPct));
  lblRecipe->setText(library::RecipeConditions(*recipe));
  m_owner->UpdateQTWindows();
}

// Judges the present result against the new type, then sets the test to the type's data-sheet
// point. The judgement and the recipe list are renewed before the early returns, so they also
// follow a type whose point is refused or a choice of entry 0. The data-sheet recipe is selected
// only after ApplyReference has accepted the point.
void QuickTestWindow::cboTubeType_Activated(int index) {
  showJudgement();
  fillRecipes();
  if (index <= 0) return;
  library::Library *lib = m_owner->tubeLibrary();
  if (!lib) return;
  const auto type = lib->findType(cboTubeType->currentText());
  if (!type) return;
  Session &s = m_owner->session();
  if (const QString why = library::ApplyReference(s, *type); !why.isEmpty()) {
    ui::warning(why);
    return;
  }
  fillRecipes(library::DataSheetRecipeName(*type));
  m_owner->UpdateQTWindows();
  const bool triodeType = library::QuickKindOf(type->kind) == 1;
  // For example, a pentode type chosen in the triode window gives triodeType false and m_triode
  // true. The pentode window takes the type first, then ticking chkPentode runs switchKind(false),
  // which hides this window and shows the other with the type already in place.
  if (triodeType != m_triode) {
    // The other window tests this kind: it takes the type over.
    QuickTestWindow *other = triodeType ? static_cast<QuickTestWindow *>(m_owner->frmQTtriode())
                                        : static_cast<QuickTestWindow *>(m_owner->frmQTpentode());
    other->selectTubeType(type->name);
    (triodeType ? chkTriode : chkPentode)->setChecked(true);
  }
}

// Turns the session's last test into a result, with kind 1 for triode and 2 for pentode. It reads
// m_modeRun, so runInModes has to have stored its run before. Clearing m_keptAs makes the new
// result count as not yet kept.
void QuickTestWindow::judge() {
  Session &s = m_owner->session();
  m_result = library::QuickFromSession(s, m_triode ? 1 : 2, nullptr, {}, &m_modeRun);
  m_keptAs.clear();
  cmdKeep->setEnabled(true);
  showJudgement();
}

// Writes the figures, verdict and balance of the last result against the chosen type. It can be
// called at any time: without a result or a type the labels show dashes.
void QuickTestWindow::showJudgement() {
  std::optional<library::TubeType> type;
  library::Thresholds th;
  if (library::Library *lib = cboTubeType->currentIndex() > 0 ? m_owner->tubeLibrary(false) : nullptr) {
    type = lib->findType(cboTubeType->currentText());
    th = lib->thresholds();
  }
  // Evaluate works on a copy, so m_result stays as measured and can be judged again when another
  // type is chosen.
  std::optional<library::QuickResult> q = m_result;
  if (q && type) library::Evaluate(*q, *type, th);
  for (size_t k = 0; k < 2; ++k) {
    if (!lblIaRef[k]) continue;
    // The pointer refers into the local copy q and must not be kept beyond this function. It is
    // null when the result has fewer sections than the window has labels.
    const library::QuickSection *sec = q && type && q->sections.size() > k ? &q->sections[k] : nullptr;
    lblIaRef[k]->setText(sec ? PctText(sec->iaPct) : kNone);
    lblGmRef[k]->setText(sec ? PctText(sec->gmPct) : kNone);
  }
  lblVerdict->setText(q && type && q->verdict ? library::VerdictName(*q->verdict) : kNone);
  if (lblBalance) {
    QString b = kNone;
    // The balance is a fraction, so 0.083 is shown as "8.3 %".
    if (q && type && q->balance)
      b = QString::number(*q->balance * 100, 'f', 1) + QStringLiteral(" %") +
          (q->unbalanced ? QStringLiteral(" unbalanced") : QString());
    lblBalance->setText(b);
  }
}

// Keeps the last result under the typed label and the chosen type. The result is evaluated once
// more on a copy, so what is kept carries the judgement by the type and thresholds the library
// holds now.
void QuickTestWindow::cmdKeep_Click() {
  if (!m_result) return;
  const QString label = txtTubeLabel->text().trimmed();
  if (label.isEmpty() || cboTubeType->currentIndex() <= 0) {
    ui::warning(QStringLiteral("Name the tube and choose its type to keep it"));
    return;
  }
  library::Library *lib = m_owner->tubeLibrary();
  if (!lib) return; // the figures stay in the window
  const auto type = lib->findType(cboTubeType->currentText());
  if (!type) return;
  // m_keptAs is empty for a fresh result and holds the label once this result has been kept, which
  // lets KeepAgain tell a repeat from a first time.
  if (!Form1::KeepAgain(m_keptAs)) return;
  library::QuickResult q = *m_result;
  library::Evaluate(q, *type, lib->thresholds());
  QString error;
  const auto chosen = cboRecipe->currentIndex() > 0 ? library::FindRecipe(lib, cboRecipe->currentText()) : std::nullopt;
  if (!lib->keepQuick(label, type->name, txtTubeNotes->text(), q, library::SetupLinesOf(m_owner->session()),
                      QDateTime::currentDateTimeUtc(), &error, library::RecipeForKeep(q, *type, chosen))) {
    ui::warning(error);
    return;
  }
  // Set only after keepQuick has succeeded, so after a failure the same result can be tried again
  // as one not yet kept.
  m_keptAs = label;
  m_owner->ShowKept(*lib, label, type->name);
  // The next tube of the series is the likely next one; typing replaces the offer.
  QStringList taken;
  // The list is read after the keep, so it can include the label just used and the offer moves
  // past it.
  for (const library::TubeSummary &t : lib->list()) taken << t.label;
  txtTubeLabel->setText(library::NextFreeLabel(label, taken));
  txtTubeLabel->selectAll();
  if (FrmLibrary *w = m_owner->frmLibraryIfLoaded()) w->Refresh();
}

} // namespace quicktest
