// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Tube Library" window: the tubes kept, filtered by type and text, with their last verdict
// and percentages; a tube's tests; a kept family opened into the plot; delete, export, report;
// the tube types with their data-sheet points, and the verdict's thresholds.
#include "library/Library.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class Form1;
class FrmMatch;
class HistoryPlot;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace library {
class Library;
struct LabelFields;
}

// Fills a type list: an empty first entry (no type), then every type's main name (the starter
// set's without a library). The choice stays when its type is still there.
void FillTypeList(QComboBox *box, const library::Library *lib);

// The choice of label layout both windows offer: an A4 sheet of 24, or a 62 mm roll.
QComboBox *LabelLayoutBox(QWidget *parent, int x, int y);
// Asks for the PDF's name and writes the labels in the layout chosen in the box; a message
// when there are none or the file cannot be written.
void SaveLabels(const std::vector<library::LabelFields> &labels, const QComboBox *layout);

class FrmLibrary : public QWidget {
  Q_OBJECT
public:
  explicit FrmLibrary(Form1 *owner);
  // Everything shown read again from the library.
  void Refresh();

  QTabWidget *tabLibrary = nullptr;
  // tubes
  QComboBox *cboTypeFilter = nullptr;
  QLineEdit *txtFilter = nullptr;
  QTableWidget *grdTubes = nullptr, *grdTests = nullptr;
  QPushButton *cmdOpenFamily = nullptr, *cmdReport = nullptr, *cmdDelete = nullptr,
              *cmdExportCsv = nullptr, *cmdMatch = nullptr;
  // Box labels for the chosen tubes (several may be chosen), in the layout of cboLabelLayout.
  QPushButton *cmdLabels = nullptr;
  QComboBox *cboLabelLayout = nullptr;
  QComboBox *cboStock = nullptr; // the chosen tube's stock state, set when chosen
  QLabel *lblExportScope = nullptr; // says when a filter limits what Export CSV writes
  // The chosen tube's history: its tests of one recipe (cboHistoryRecipe, by default that of
  // its latest test), gm and Ia in % of the first, the change since it, and "worn".
  QComboBox *cboHistoryRecipe = nullptr;
  HistoryPlot *plotHistory = nullptr;
  QLabel *lblHistoryChange = nullptr, *lblWorn = nullptr;
  // The matching window, loaded on first use.
  FrmMatch *frmMatch();
  // types
  QTableWidget *grdTypes = nullptr;
  QPushButton *cmdAddType = nullptr, *cmdSaveTypes = nullptr;
  // thresholds
  QLineEdit *txtReplaceBelow = nullptr, *txtGoodFrom = nullptr, *txtCheckAbove = nullptr,
            *txtUnbalanced = nullptr;
  QDoubleSpinBox *spnWornAbove = nullptr; // "worn" when gm has fallen more than this, %
  QLineEdit *txtWeakEmission = nullptr; // the life test's "weak emission" threshold
  QPushButton *cmdSaveThresholds = nullptr;
  // where the library lives, this bench's name, and the tests waiting in its spool
  QLineEdit *txtLibraryLocation = nullptr, *txtBenchName = nullptr;
  QPushButton *cmdUseLibrary = nullptr, *cmdSync = nullptr;
  QLabel *lblSpool = nullptr;

public slots:
  void cmdOpenFamily_Click();
  void cmdReport_Click();
  void cmdDelete_Click();
  void cmdExportCsv_Click();
  void cmdMatch_Click();
  void cmdLabels_Click();
  void cboStock_Click();
  void cmdAddType_Click();
  void cmdSaveTypes_Click();
  void cmdSaveThresholds_Click();
  void cmdUseLibrary_Click();
  void cmdSync_Click();

private:
  void showSpool();
  void fillTubes();
  void fillTests();
  void fillHistory();
  // The history of the tube `label` from its tests as already read (nullopt: none chosen).
  void showHistory(const QString &label, const std::optional<library::TubeSummary> &tube,
                   const std::vector<library::TestRecord> &tests);
  void fillTypes();
  QString selectedLabel() const;
  QStringList selectedLabels() const; // in the list's order
  library::Library *lib();
  Form1 *m_owner;
  QPointer<FrmMatch> m_frmMatch;
};
