// SPDX-License-Identifier: GPL-3.0-or-later
// The quick-test windows' modes: gm at the data-sheet current (the grid voltage searched) and
// the life test (the test again with the heater turned down).
#include "gui/Form1.h"
#include "gui/QuickTestWindows.h"
#include "library/Library.h"
#include "base/Numbers.h"
#include "base/Ui.h"
#include "base/TextFigures.h"
#include "session/Session.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace quicktest {

namespace {
const QString kNone = QStringLiteral("- - -");
}

// Builds the frame for the two test modes below what is already in the window. The height becomes
// top + 60, which is the 56 of the frame and 4 pixels of margin, and replaces any height set
// before.
void QuickTestWindow::buildModeStrip(int top) {
  setFixedSize(width(), top + 60);
  frmMode = new QGroupBox(QStringLiteral("Mode"), this);
  frmMode->setObjectName(QStringLiteral("frmMode"));
  frmMode->setGeometry(8, top, 785, 56);
  QWidget *m = frmMode;
  auto caption = [m](const QString &text, int x) {
    auto *l = new QLabel(text, m);
    l->setGeometry(x, 22, l->sizeHint().width() + 2, 22);
    return l;
  };
  chkAtCurrent = new QCheckBox(QStringLiteral("at nominal current"), m);
  chkAtCurrent->setObjectName(QStringLiteral("chkAtCurrent"));
  chkAtCurrent->setGeometry(10, 22, 148, 22);
  chkAtCurrent->setToolTip(QStringLiteral("Finds the grid voltage at which Ia is the nominal (data-sheet) current, then tests there"));
  lblVgFound = new QLabel(kNone, m);
  lblVgFound->setObjectName(QStringLiteral("lblVgFound"));
  lblVgFound->setGeometry(160, 22, 142, 22);
  chkLife = new QCheckBox(QStringLiteral("life test at"), m);
  chkLife->setObjectName(QStringLiteral("chkLife"));
  chkLife->setGeometry(306, 22, 94, 22);
  chkLife->setToolTip(QStringLiteral("Tests again with the heater turned down: how far Ia and gm fall"));
  txtLifeHeater = new QLineEdit(QStringLiteral("90"), m);
  txtLifeHeater->setObjectName(QStringLiteral("txtLifeHeater"));
  txtLifeHeater->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  txtLifeHeater->setGeometry(400, 20, 36, 26);
  txtLifeHeater->setToolTip(QStringLiteral("The life test's heater in percent of the full one, 50 to 100"));
  caption(QStringLiteral("% heater"), 440);
  lblLife = new QLabel(kNone, m);
  lblLife->setObjectName(QStringLiteral("lblLife"));
  lblLife->setGeometry(506, 22, 164, 22);
  lblLifeVerdict = new QLabel(kNone, m);
  lblLifeVerdict->setObjectName(QStringLiteral("lblLifeVerdict"));
  QFont b = lblLifeVerdict->font();
  b.setBold(true);
  lblLifeVerdict->setFont(b);
  lblLifeVerdict->setGeometry(672, 22, 110, 22);
}

// Runs the main test, with or without the search for the grid voltage, then the life test if it is
// ticked. The session must already be in kMeasuring, as cmdTest_Click leaves it. RunQuickTest acts
// on the returned end and reads m_modeRun for messages and figures.
PointRunEnd QuickTestWindow::runInModes() {
  // Message boxes and the run itself let events through, and the window is deleted when it is
  // closed. After such a step `self` has to be checked before a member is touched.
  QPointer<QuickTestWindow> self(this);
  QPointer<Form1> owner(m_owner);
  Session &s = m_owner->session();
  const int kind = m_triode ? 1 : 2;
  // Emptied at the start so that a run which ends early does not show the voltages or life points
  // of the one before.
  m_modeRun = {};
  const bool atCurrent = chkAtCurrent->isChecked(), life = chkLife->isChecked();
  double pct = kLifeHeaterPct;
  if (life) {
    bool ok = false;
    const double typed = txtLifeHeater->text().trimmed().toDouble(&ok);
    // Text that is not a number and a number out of bounds end the same way: pct keeps its
    // default, and the field is set to it before the box appears.
    if (ok && kLifeHeaterBounds.contains(typed)) {
      pct = typed;
    } else {
      txtLifeHeater->setText(ShortestText(pct));
      ui::warning(QStringLiteral("The life test's heater must lie between 50 and 100 %; 90 % is used"));
      if (!self || s.blnClosing) {
        // Closed while the box was up: nothing was sent, the heater stays ready.
        if (owner && !s.blnClosing && s.intMeasStat == kMeasuring) {
          // RunQuickTest returns at once on Gone, so the state has to be put back here. Left at
          // kMeasuring, it would make cmdTest_Click refuse the next test.
          s.intMeasStat = kReady;
          owner->CommandUpdate();
        }
        return PointRunEnd::Gone;
      }
    }
  }
  // The window may be closed while the test runs: what the run finds is kept here and
  // handed to the window only while it still exists.
  ModeRun run;
  // Without a chosen type or a library the triode window assumes two sections. When the type is
  // known, only a DoubleTriode keeps the second one; otherwise 0 is passed as the second nominal
  // current.
  bool two = m_triode; // a single triode has no second section to look for
  if (atCurrent && two && cboTubeType->currentIndex() > 0)
    if (library::Library *lib = m_owner->tubeLibrary(false, false))
      if (const auto type = lib->findType(cboTubeType->currentText())) two = type->kind == library::TypeKind::DoubleTriode;
  PointRunEnd end = atCurrent ? s.RunQuickTestAtCurrent(kind, m_triode ? s.dblQTTIa1Nom : s.dblQTPIaNom,
                                                        two ? s.dblQTTIa2Nom : 0, run)
                              : s.RunQuickTest(kind);
  if (end == PointRunEnd::Gone || !self) return end;
  // The run is stored before the box is shown because the window may be gone when the box closes.
  // After it only the local `end` is used. The stored message also makes RunQuickTest skip the
  // analysis.
  if (!run.message.isEmpty()) {
    m_modeRun = run;
    ui::warning(run.message);
    return end;
  }
  // The life test compares with the main test, so that one must have reached its end. The state is
  // checked too, as it may have left kMeasuring during the run.
  if (end == PointRunEnd::Ended && life && s.intMeasStat == kMeasuring) {
    const PointRunEnd l = s.RunLifeTest(kind, pct, run);
    if (l == PointRunEnd::Gone || !self) return l;
    // The main test is complete at this point, so a life test out of limits still counts as Ended
    // and the main figures are analysed.
    end = l == PointRunEnd::OutOfLimits ? PointRunEnd::Ended : l;
    if (!run.lifeMessage.isEmpty()) {
      m_modeRun = run;
      ui::warning(run.lifeMessage);
      return end;
    }
  }
  m_modeRun = run;
  return end;
}

// Shows the grid voltages found and the outcome of the life test. It reads m_result as well as
// m_modeRun, so it has to follow the analysis.
void QuickTestWindow::showModes() {
  // The label is made by buildModeStrip; without that strip there is nothing to fill.
  if (!lblVgFound) return;
  QStringList vgs;
  for (size_t k = 0; k < 2; ++k)
    if (m_modeRun.vg[k]) vgs << base::Significant(*m_modeRun.vg[k], 3);
  lblVgFound->setText(vgs.isEmpty() ? kNone : QStringLiteral("Vg %1 V").arg(vgs.join(QStringLiteral(" | "))));
  std::optional<library::LifeResult> life;
  // m_result may still be that of an earlier test when the analysis was skipped. Its life figures
  // are used only if this run has life points of its own.
  if (m_result && m_result->life && !m_modeRun.lifePoints.empty()) life = m_result->life;
  if (life && life->gmFallPct) {
    // The verdict by the library's threshold, when there is a library.
    library::Thresholds th;
    if (library::Library *lib = m_owner->tubeLibrary(false, false)) th = lib->thresholds();
    // The comparison is strict: a fall equal to the threshold is not weak. Without a library the
    // default thresholds apply.
    life->weak = *life->gmFallPct > th.weakEmissionAbove;
  }
  // The stored value is a fall, so its sign is turned for display: a fall of 12.3 reads as -12.3
  // %, and a rise comes out positive.
  auto pct = [](const std::optional<double> &v) { return v ? base::OneDecimal(-*v) + QStringLiteral(" %") : QStringLiteral("N.A."); };
  lblLife->setText(life ? QStringLiteral("Ia %1  gm %2").arg(pct(life->iaFallPct), pct(life->gmFallPct)) : kNone);
  lblLifeVerdict->setText(life && life->weak ? library::LifeVerdictName(*life->weak) : kNone);
}

} // namespace quicktest
