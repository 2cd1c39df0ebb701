// SPDX-License-Identifier: GPL-3.0-or-later
// The parts both quick-test windows share: the Settings frame and its commits, the Test
// button and the run of a test, and the switch between the two windows.
#include "gui/Form1.h"
#include "base/Numbers.h"
#include "session/Session.h"
#include "quicktest/Analysis.h"
#include "quicktest/Fields.h"
#include "quicktest/Points.h"
#include "gui/QuickTestWindows.h"
#include "ui/FieldCommit.h"
#include "base/Ui.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace quicktest {

namespace {

// A width of 0 asks for the text's own width plus 2 pixels, taken from the size hint at the time
// of the call. A font set later does not change the geometry.
QLabel *label(QWidget *parent, const QString &text, int x, int y, int w = 0, int h = 22) {
  auto *l = new QLabel(text, parent);
  l->setGeometry(x, y, w ? w : l->sizeHint().width() + 2, h);
  return l;
}
} // namespace

PercentBar::PercentBar(QWidget *parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

// The bar itself holds whole numbers, so the exact figure is kept beside it: 62.5 fills the bar to
// 63 while m_exact stays 62.5. QProgressBar ignores a value outside its range of 0 to 100.
void PercentBar::setExactValue(float v) {
  m_exact = v;
  setValue(static_cast<int>(std::lround(v)));
}

// Builds the frames and fields common to both kinds of window. Nothing is connected or filled yet:
// finishSetup does that once the quantities and nominal currents point at their values.
QuickTestWindow::QuickTestWindow(Form1 *owner, bool triode, const std::array<RowNames, 3> &rows)
    : QWidget(nullptr, Qt::Window), m_owner(owner), m_triode(triode) {
  // Closing deletes the object, which is why code that shows a box or runs a test holds a QPointer
  // to the window and checks it afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  // 11985 x 5970 and 11955 x 5895 twips
  setFixedSize(triode ? 799 : 797, triode ? 398 : 393);
  QFont f = font();
  f.setFamily(QStringLiteral("sans-serif"));
  f.setPointSizeF(9.75);
  setFont(f);

  auto frame = [this](const char *name, const QString &caption, int x, int y, int w, int h) {
    auto *g = new QGroupBox(caption, this);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, y, w, h);
    return g;
  };
  frmSettings = frame("frmSettings", QStringLiteral("Settings"), 8, 0, 393, 249);
  frmDerivatives = frame("frmDerivatives", QStringLiteral("Derivatives"), 408, 0, 385, 249);
  frmCurrents = frame("frmCurrents", QStringLiteral("Currents"), 8, 248, 785, triode ? 145 : 137);

  QWidget *s = frmSettings;
  headingLabel(s, QStringLiteral("center"), 62, 20);
  headingLabel(s, QStringLiteral("stepping"), 210, 20);
  for (int r = 0; r < 3; ++r) {
    const int y = 52 + r * 40;
    label(s, QString::fromLatin1(rows[size_t(r)].caption), 14, y + 2, 40);
    const char *names[3] = {rows[size_t(r)].centre, rows[size_t(r)].percent, rows[size_t(r)].step};
    const char *units[3] = {"V", "%", "V"};
    for (int k = 0; k < 3; ++k) {
      const int x = 58 + k * 110;
      // Fields are stored row by row as centre, percent and step, so the percent field of the
      // second row has index 1 * 3 + 1 = 4. UpdateFields, CheckFields and eventFilter rely on this
      // order.
      m_settingsField[size_t(r * 3 + k)] = textField(s, names[k], x, y);
      label(s, QString::fromLatin1(units[k]), x + 70, y + 2, 24);
    }
  }
  cmdTest = new QPushButton(QStringLiteral("Test"), s);
  cmdTest->setObjectName(QStringLiteral("cmdTest"));
  cmdTest->setGeometry(58, 182, 136, 40);
  chkTriode = new QCheckBox(QStringLiteral("triode"), s);
  chkTriode->setObjectName(QStringLiteral("chkTriode"));
  chkTriode->setGeometry(230, 178, 120, 22);
  chkPentode = new QCheckBox(QStringLiteral("pentode"), s);
  chkPentode->setObjectName(QStringLiteral("chkPentode"));
  chkPentode->setGeometry(230, 204, 120, 22);
  (triode ? chkTriode : chkPentode)->setChecked(true);
}

// Completes the window and has to run after m_quantity and m_nominal are set, since UpdateFields
// reads through their pointers. The tick for the window's own kind was set in the constructor,
// before these connections, so it switches nothing.
void QuickTestWindow::finishSetup() {
  for (QLineEdit *e : m_settingsField) e->installEventFilter(this);
  for (QLineEdit *e : m_nominalField)
    if (e) e->installEventFilter(this);
  connect(cmdTest, &QPushButton::clicked, this, &QuickTestWindow::cmdTest_Click);
  // toggled, not clicked: a tick set by the program switches as a user's click does.
  // The box of the window's own kind only shows the kind; a click on it does nothing more.
  connect(chkTriode, &QCheckBox::toggled, this, [this](bool on) {
    if (!m_triode && on) switchKind(true);
  });
  connect(chkPentode, &QCheckBox::toggled, this, [this](bool on) {
    if (m_triode && on) switchKind(false);
  });
  UpdateFields();
}

// Hides this window and brings up the one for the other kind, with the session's type set before
// that window is fetched.
void QuickTestWindow::switchKind(bool toTriode) {
  hide();
  QCheckBox *box = toTriode ? chkTriode : chkPentode;
  // toggled fires only on a change, so the box must be empty again for a later tick in this window
  // to switch once more.
  box->setChecked(false); // runs its handler, which has nothing to do for an empty box
  m_owner->session().intQTtype = toTriode ? 1 : 2;
  QWidget *other = toTriode ? static_cast<QWidget *>(m_owner->frmQTtriode())
                            : static_cast<QWidget *>(m_owner->frmQTpentode());
  other->show();
  other->raise();
}

// Writes the stored values into the fields. The step is not independent: it is worked out anew
// from centre and percent and stored before it is shown, so a change of either reaches the step
// here.
void QuickTestWindow::UpdateFields() {
  for (size_t r = 0; r < 3; ++r) {
    const Quantity &q = m_quantity[r];
    *q.step = StepVolts(*q.centre, *q.percent, q.grid);
    const double v[3] = {*q.centre, *q.percent, *q.step};
    for (size_t k = 0; k < 3; ++k)
      m_settingsField[r * 3 + k]->setText(ShortestText(Decimals(v[k], 2)));
  }
  // A window may have fewer than two nominal currents; the missing field is null and is passed
  // over.
  for (size_t k = 0; k < 2; ++k)
    if (m_nominalField[k]) m_nominalField[k]->setText(ShortestText(Decimals(*m_nominal[k], 2)));
}

// Checks and stores what was typed in one field. Codes 11 and 12 are the nominal currents; 21 to
// 43 are the settings, with the row in the tens and centre, percent or step in the units. Code 32
// gives index (3 - 2) * 3 + 2 - 1 = 4, the percent of the second row. Other codes are ignored.
void QuickTestWindow::CheckFields(int code) {
  const int tens = code / 10, units = code % 10;
  QLineEdit *field = nullptr;
  if (tens == 1 && (units == 1 || units == 2))
    field = m_nominalField[size_t(units - 1)];
  else if (tens >= 2 && tens <= 4 && units >= 1 && units <= 3)
    field = m_settingsField[size_t((tens - 2) * 3 + units - 1)];
  if (!field) return;

  const auto typed = ReadNumber(field->text());
  // Text that cannot be read changes nothing in store, and UpdateFields puts the last valid value
  // back into the field.
  if (!typed) {
    ui::warning(NotANumberMessage(field->text()));
    UpdateFields();
    return;
  }
  bool adjusted;
  if (tens == 1) {
    adjusted = CheckNominal(*m_nominal[size_t(units - 1)], *typed);
  } else {
    const Quantity &q = m_quantity[size_t(tens - 2)];
    // The check works on a copy of the three values, and they are written back together because a
    // change to one part can affect the others.
    quicktest::Quantity v{*q.centre, *q.percent, *q.step};
    adjusted = CheckQuantity(v, static_cast<Part>(units), *typed,
                             q.grid ? kGridBounds : kAnodeBounds, q.grid);
    *q.centre = v.centre;
    *q.percent = v.percent;
    *q.step = v.step;
  }
  // The fields are renewed before the message, so the adjusted value is already visible while the
  // box is open.
  UpdateFields();
  if (adjusted) ui::warning(kAdjustedMessage);
}

// Watches the fields registered in finishSetup and passes a finished entry to CheckFields. The
// event is not consumed, so the field still handles it in the normal way.
bool QuickTestWindow::eventFilter(QObject *watched, QEvent *event) {
  auto *field = qobject_cast<QLineEdit *>(watched);
  if (!field) return QWidget::eventFilter(watched, event);
  const bool commit = ui::IsFieldCommit(event);
  // CheckFields may open a message box, which takes the focus from the field and can bring a
  // second commit here. m_inCommit stops that one from checking the same text again.
  if (commit && !m_inCommit) {
    int code = 0;
    // This is the inverse of the decoding in CheckFields: index 4 gives (4 / 3 + 2) * 10 + 4 % 3 +
    // 1 = 32. A field found in neither array leaves the code at 0, which CheckFields ignores.
    for (size_t k = 0; k < m_settingsField.size(); ++k)
      if (m_settingsField[k] == field) code = int(k / 3 + 2) * 10 + int(k % 3) + 1;
    for (size_t k = 0; k < m_nominalField.size(); ++k)
      if (m_nominalField[k] == field) code = 11 + int(k);
    QPointer<QuickTestWindow> self(this);
    m_inCommit = true;
    CheckFields(code);
    // The window can be closed while the box is up, and then the flag no longer exists.
    if (self) m_inCommit = false;
  }
  return false; // the key is passed on
}

// Starts a test only from kReady. The state changes to kMeasuring before runTest, so a further
// click during the run is refused by the same check.
void QuickTestWindow::cmdTest_Click() {
  Form1 &f = *m_owner;
  if (f.session().intMeasStat != kReady) {
    ui::warning(QStringLiteral("Quicktest only possible when heater is on"));
    return;
  }
  // The main window's buttons keep their state-4 look: its abort button stays the way out.
  f.session().intMeasStat = kMeasuring;
  cmdTest->setText(QStringLiteral("Wait!"));
  runTest();
}

// Runs the test in the chosen modes, returns the session to ready, then lets `analyze` work out
// the figures. The main window is served before the test window is checked, so the session also
// leaves kMeasuring when the test window was closed during the run.
void QuickTestWindow::RunQuickTest(const std::function<void()> &analyze) {
  QPointer<QuickTestWindow> self(this);
  QPointer<Form1> owner(m_owner);
  Form1 &f = *m_owner;
  const PointRunEnd end = runInModes();
  // On Gone or a closing program nothing more is touched, not even through `f`, which is valid
  // only while the owner exists.
  if (end == PointRunEnd::Gone || !owner || owner->session().blnClosing) return;
  // After a fault only the button gets its text back; the session's state is left as the run set
  // it.
  if (end == PointRunEnd::Fault) {
    if (self) cmdTest->setText(QStringLiteral("Test"));
    return;
  }
  if (end == PointRunEnd::OutOfLimits) {
    ui::warning(QStringLiteral("A quick-test point is outside the limits of the quick test or "
                               "the heater; the test was stopped"));
    // Checked a second time because the program may have been closed while the box was open.
    if (!owner || owner->session().blnClosing) return;
  }
  // A state other than kMeasuring was set by something else during the run and must not be
  // overwritten with ready.
  if (f.session().intMeasStat == kMeasuring) {
    f.session().intMeasStat = kReady;
    f.CommandUpdate();
  }
  if (!self) return;
  // Points that were never sent hold no measurement worth analysing.
  if (end == PointRunEnd::Ended && m_modeRun.message.isEmpty()) analyze();
  // Comes after analyze because it shows the life result held in m_result.
  showModes();
  cmdTest->setText(QStringLiteral("Test"));
}

// ---- building blocks of the windows ----

QLineEdit *QuickTestWindow::textField(QWidget *parent, const char *name, int x, int y, int w) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  e->setGeometry(x, y, w, 26);
  return e;
}

QLabel *QuickTestWindow::valueField(QWidget *parent, const char *name, int x, int y, int w) {
  auto *l = new QLabel(QStringLiteral("- - -"), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setFrameShape(QFrame::Panel);
  l->setFrameShadow(QFrame::Sunken);
  l->setAlignment(Qt::AlignCenter);
  l->setGeometry(x, y, w, 26);
  return l;
}

QLabel *QuickTestWindow::unitField(QWidget *parent, const char *name, const QString &text, int x,
                                   int y) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(x, y, 40, 26);
  return l;
}

QLabel *QuickTestWindow::percentField(QWidget *parent, const char *name, int x, int y) {
  auto *l = new QLabel(QStringLiteral("- - -"), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont b = l->font();
  b.setBold(true);
  l->setFont(b);
  l->setGeometry(x, y, 50, 24);
  return l;
}

// Lays out one figure: an optional caption, an optional fraction of num over den with a rule
// between them, the value and an optional unit. The new labels are handed back through `value` and
// `unit`; with a null unitName `unit` is not assigned.
void QuickTestWindow::figureRow(QWidget *parent, int y, int x, const QString &caption,
                                const QString &num, const QString &den, QLabel *&value,
                                const char *valueName, QLabel *&unit, const char *unitName,
                                const QString &unitText) {
  int valueX = x + 82;
  if (!caption.isEmpty()) {
    const QLabel *c = label(parent, caption, x, y + 2, 0);
    // A long caption pushes the value to the right: one that ends at x + 90 puts the value at x +
    // 94 instead of x + 82.
    valueX = std::max(valueX, c->geometry().right() + 4);
  }
  if (!num.isEmpty()) {
    QFont small = font();
    small.setPointSizeF(8);
    auto *n = label(parent, num, x + 36, y - 6, 44, 16);
    auto *d = label(parent, den, x + 36, y + 16, 44, 16);
    for (QLabel *l : {n, d}) {
      l->setFont(small);
      l->setAlignment(Qt::AlignCenter);
    }
    auto *rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setGeometry(x + 38, y + 11, 40, 3);
  }
  value = valueField(parent, valueName, valueX, y, 60);
  // The unit does not move with the value. At the usual place the value ends 142 pixels from x,
  // which leaves a gap of 4.
  if (unitName) unit = unitField(parent, unitName, unitText, x + 146, y);
}

QLabel *QuickTestWindow::captionLabel(QWidget *parent, const QString &text, int x, int y) {
  return label(parent, text, x, y, 0, 24);
}

QLabel *QuickTestWindow::headingLabel(QWidget *parent, const QString &text, int x, int y) {
  auto *l = new QLabel(text, parent);
  QFont f = font();
  f.setPointSizeF(12);
  l->setFont(f);
  l->move(x, y);
  // The size is taken last, as it depends on the larger font set above.
  l->adjustSize();
  return l;
}

void QuickTestWindow::barScale(QWidget *parent, int x, int y, int w) {
  const char *marks[7] = {"0", "0.25", "0.5", "0.75", "1.0", "1.25", "1.5"};
  QFont small = font();
  small.setPointSizeF(8);
  for (int k = 0; k < 7; ++k) {
    // Multiplying before dividing keeps the marks from drifting: for w = 250 the sixth mark lies
    // at 5 * 250 / 6 = 208, where 5 * (250 / 6) would give 205. The label is 40 wide and starts 20
    // to the left, so its text is centred on the mark.
    auto *l = label(parent, QString::fromLatin1(marks[k]), x + k * w / 6 - 20, y, 40, 16);
    l->setFont(small);
    l->setAlignment(Qt::AlignCenter);
  }
}

void QuickTestWindow::showFigure(QLabel *value, QLabel *unit, const Figure &f) {
  value->setText(f.value);
  // `unit` is touched only when the figure brings a unit, so it may be null for a row built
  // without one.
  if (f.unit) unit->setText(*f.unit);
}

void QuickTestWindow::showPercent(QLabel *text, PercentBar *bar, const Percent &p) {
  text->setText(p.text);
  bar->setExactValue(p.bar);
}

} // namespace quicktest
