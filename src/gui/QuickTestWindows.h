// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two quick-test windows: the settings of a test, its start, and its figures. Both are
// thin: the points, the bounding of the settings and the analysis are pure functions.
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include "library/Verdict.h"

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Form1;
enum class PointRunEnd;

namespace quicktest {

struct Figure;
struct Percent;

// A bar on a 0..100 scale that also keeps the fractional value it was given.
class PercentBar : public QProgressBar {
  Q_OBJECT
  Q_PROPERTY(double exactValue READ exactValue)
public:
  explicit PercentBar(QWidget *parent);
  void setExactValue(float v);
  double exactValue() const { return m_exact; }

private:
  double m_exact = 0;
};

// What the triode and pentode windows have in common: the Settings frame, the commits of its
// fields and of the nominal currents, the Test button with its run, and the switch between them.
class QuickTestWindow : public QWidget {
  Q_OBJECT
public:
  // Step values from the settings, then every settings field and nominal current shown.
  void UpdateFields();
  // Reads the field with the given code (tens: 1 nominal, 2 first anode, 3 second anode or
  // screen, 4 grid; units: 1 centre, 2 percent, 3 step, or the section of a nominal current).
  void CheckFields(int code);

  QPushButton *cmdTest = nullptr;
  QCheckBox *chkTriode = nullptr, *chkPentode = nullptr;

  // ---- the tube library ----
  // The tube's type (its data-sheet point becomes the test's centres and nominal currents),
  // label and notes, Keep, and the last test judged against the type.
  QGroupBox *frmTube = nullptr;
  QComboBox *cboTubeType = nullptr;
  QLineEdit *txtTubeLabel = nullptr, *txtTubeNotes = nullptr;
  QPushButton *cmdKeep = nullptr;
  std::array<QLabel *, 2> lblIaRef{}, lblGmRef{}; // per section: "- - -" off the data-sheet point
  QLabel *lblVerdict = nullptr, *lblBalance = nullptr;
  // The recipe of the test: the type's data-sheet recipe or one the user added (empty: none);
  // choosing one sets its centres, steps and nominal currents. A kept test records it.
  QComboBox *cboRecipe = nullptr;
  QLabel *lblRecipe = nullptr; // the chosen recipe's conditions
  // The type list filled again from the library; the choice stays when it still exists.
  void TubeTypesChanged();
  // Shows a type as chosen, without applying its point (the other window chose it).
  void selectTubeType(const QString &name);

  // ---- the modes: gm at the data-sheet current, the life test ----
  QGroupBox *frmMode = nullptr;
  QCheckBox *chkAtCurrent = nullptr, *chkLife = nullptr;
  QLineEdit *txtLifeHeater = nullptr; // the life test's heater, percent of the full one
  QLabel *lblVgFound = nullptr;       // the grid voltage each section was measured at
  QLabel *lblLife = nullptr, *lblLifeVerdict = nullptr;

public slots:
  void cmdTest_Click();
  void cboTubeType_Activated(int index);
  void cmdKeep_Click();
  void cboRecipe_Activated(int index);

protected:
  struct RowNames {
    const char *caption, *centre, *percent, *step;
  };
  QuickTestWindow(Form1 *owner, bool triode, const std::array<RowNames, 3> &rows);

  // Which settings a row of the Settings frame edits; filled by the window.
  struct Quantity {
    double *centre = nullptr, *percent = nullptr, *step = nullptr;
    bool grid = false;
  };
  std::array<Quantity, 3> m_quantity{};
  std::array<QLineEdit *, 9> m_settingsField{}; // row-major: centre, percent, step
  std::array<QLineEdit *, 2> m_nominalField{};
  std::array<double *, 2> m_nominal{};

  // Connects the fields and shows the settings; the window calls it once it is built.
  void finishSetup();
  // The tube strip below the figures, with the percentage fields of each section.
  void buildTubeStrip(int top, const std::array<const char *, 4> &refNames);
  // Judges the test just analysed against the chosen type and shows the outcome.
  void judge();
  void showJudgement();
  // The chosen type's recipes in cboRecipe, `select` (a name) chosen when it is there.
  void fillRecipes(const QString &select = {});
  std::optional<library::QuickResult> m_result; // the last test of this window
  QString m_keptAs; // the label it was kept under, once kept
  virtual void runTest() = 0;
  // The run of one test: the session composes and measures the points, then the window
  // analyses them (not after a fault).
  void RunQuickTest(const std::function<void()> &analyze);
  bool eventFilter(QObject *watched, QEvent *event) override;
  // The strip of the modes below the tube strip.
  void buildModeStrip(int top);
  // The test in the modes ticked; what was found in m_modeRun (a message shown when no test
  // was made, which then ends as a fault would: nothing to analyse).
  PointRunEnd runInModes();
  void showModes();
  quicktest::ModeRun m_modeRun;

  QLabel *valueField(QWidget *parent, const char *name, int x, int y, int w);
  QLabel *unitField(QWidget *parent, const char *name, const QString &text, int x, int y);
  QLabel *percentField(QWidget *parent, const char *name, int x, int y);
  QLineEdit *textField(QWidget *parent, const char *name, int x, int y, int w = 66);
  // A caption, the derivative as a fraction over a rule, then the value and unit fields.
  void figureRow(QWidget *parent, int y, int x, const QString &caption, const QString &num,
                 const QString &den, QLabel *&value, const char *valueName, QLabel *&unit,
                 const char *unitName, const QString &unitText);
  QLabel *headingLabel(QWidget *parent, const QString &text, int x, int y);
  // A plain caption as wide as its text.
  static QLabel *captionLabel(QWidget *parent, const QString &text, int x, int y);
  // The marks 0 .. 1.5 of the nominal current spread over a bar's width.
  void barScale(QWidget *parent, int x, int y, int w);
  static void showFigure(QLabel *value, QLabel *unit, const Figure &f);
  static void showPercent(QLabel *text, PercentBar *bar, const Percent &p);

  Form1 *m_owner;
  QWidget *frmSettings = nullptr, *frmDerivatives = nullptr, *frmCurrents = nullptr;

private:
  void switchKind(bool toTriode);
  bool m_triode;
  bool m_inCommit = false;
};

class FrmQTtriode : public QuickTestWindow {
  Q_OBJECT
public:
  explicit FrmQTtriode(Form1 *owner);

  void DoQTTMeasurement();
  void AnalyzeQTTMatrix();

  double dblVa1Step = 0, dblVa2Step = 0, dblVgStep = 0;

  QLineEdit *txtVa1, *txtVa1Proc, *txtVa1Step, *txtVa2, *txtVa2Proc, *txtVa2Step, *txtVg,
      *txtVgProc, *txtVgStep;
  QLineEdit *txtIa1Nom = nullptr, *txtIa2Nom = nullptr;
  QLabel *lblIa1 = nullptr, *lblVa1 = nullptr, *lblIa2 = nullptr, *lblVa2 = nullptr;
  QLabel *lblIa1Proc = nullptr, *lblIa2Proc = nullptr;
  PercentBar *ProgressBar1 = nullptr, *ProgressBar2 = nullptr;
  QLabel *lblVa1Ia1 = nullptr, *lblVa1Ia1ohm = nullptr, *lblIa1Vg = nullptr,
         *lblIa1VgmA = nullptr, *lblMu1 = nullptr;
  QLabel *lblVa2Ia2 = nullptr, *lblVa2Ia2ohm = nullptr, *lblIa2Vg = nullptr,
         *lblIa2VgmA = nullptr, *lblMu2 = nullptr;

protected:
  void runTest() override { DoQTTMeasurement(); }
};

class FrmQTpentode : public QuickTestWindow {
  Q_OBJECT
public:
  explicit FrmQTpentode(Form1 *owner);

  void DoQTPMeasurement();
  void AnalyzeQTPMatrix();

  double dblVaStep = 0, dblVsStep = 0, dblVgStep = 0;

  QLineEdit *txtVa, *txtVaProc, *txtVaStep, *txtVs, *txtVsProc, *txtVsStep, *txtVg, *txtVgProc,
      *txtVgStep;
  QLineEdit *txtIaNom = nullptr;
  QLabel *lblIa = nullptr, *lblVa = nullptr, *lblIs = nullptr, *lblVs = nullptr;
  QLabel *lblIaProc = nullptr;
  PercentBar *ProgressBar1 = nullptr;
  QLabel *lblVaIa = nullptr, *lblVaIaohm = nullptr, *lblIaVs = nullptr, *lblIaVsmA = nullptr,
         *lblIaVg = nullptr, *lblIaVgmA = nullptr, *lblMu = nullptr;
  QLabel *lblIsVa = nullptr, *lblIsVamA = nullptr, *lblVsIs = nullptr, *lblVsIsohm = nullptr,
         *lblIsVg = nullptr, *lblIsVgmA = nullptr;

protected:
  void runTest() override { DoQTPMeasurement(); }
};

} // namespace quicktest
