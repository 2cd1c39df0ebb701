// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Tube Library" window: the tubes kept, filtered by type and text, with their last verdict
// and percentages; a tube's tests; a kept family opened into the plot; delete, export, report;
// the tube types with their data-sheet points, and the verdict's thresholds.
#include <QPointer>
#include <QWidget>

class Form1;
class FrmMatch;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace library {
class Library;
}

// Fills a type list: an empty first entry (no type), then every type's main name (the starter
// set's without a library). The choice stays when its type is still there.
void FillTypeList(QComboBox *box, const library::Library *lib);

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
  QComboBox *cboStock = nullptr; // the chosen tube's stock state, set when chosen
  QLabel *lblExportScope = nullptr; // says when a filter limits what Export CSV writes
  // The matching window, loaded on first use.
  FrmMatch *frmMatch();
  // types
  QTableWidget *grdTypes = nullptr;
  QPushButton *cmdAddType = nullptr, *cmdSaveTypes = nullptr;
  // thresholds
  QLineEdit *txtReplaceBelow = nullptr, *txtGoodFrom = nullptr, *txtCheckAbove = nullptr,
            *txtUnbalanced = nullptr;
  QLineEdit *txtWeakEmission = nullptr; // the life test's "weak emission" threshold
  QPushButton *cmdSaveThresholds = nullptr;

public slots:
  void cmdOpenFamily_Click();
  void cmdReport_Click();
  void cmdDelete_Click();
  void cmdExportCsv_Click();
  void cmdMatch_Click();
  void cboStock_Click();
  void cmdAddType_Click();
  void cmdSaveTypes_Click();
  void cmdSaveThresholds_Click();

private:
  void fillTubes();
  void fillTests();
  void fillTypes();
  QString selectedLabel() const;
  library::Library *lib();
  Form1 *m_owner;
  QPointer<FrmMatch> m_frmMatch;
};
