// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Match Tubes" window: a type's tubes in the library grouped into the most pairs or quads
// within the tolerances, closest first, each member with its figures (and a double triode's
// balance), at the quick test's point or over a region of the kept families; the tubes left
// over and those left out, with why; the lot as a picture (gm against Ia) saved as PNG or SVG;
// a group's families drawn over one another in the main plot; the group names written to the
// tubes' records, and the groups saved as CSV.
#include "match/Picture.h"

#include <QWidget>
#include <vector>

class Form1;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

// The lot's scatter, drawn anew at any size.
class MatchScatterView : public QWidget {
public:
  explicit MatchScatterView(QWidget *parent) : QWidget(parent) {}
  void setScatter(const match::Scatter &s) {
    m_scatter = s;
    update();
  }
  const match::Scatter &scatter() const { return m_scatter; }

protected:
  void paintEvent(QPaintEvent *) override;

private:
  match::Scatter m_scatter;
};

class FrmMatch : public QWidget {
  Q_OBJECT
public:
  FrmMatch(Form1 *owner, QWidget *parent);
  // The type list read again from the library; the choice stays when its type is still there,
  // else the type with the most tubes in stock is chosen.
  void Refresh();

  QComboBox *cboMatchType = nullptr, *cboRegion = nullptr;
  QRadioButton *optPairs = nullptr, *optQuads = nullptr;
  QLineEdit *txtTolIa = nullptr, *txtTolGm = nullptr, *txtTolIs = nullptr, *txtTolCurve = nullptr, *txtRegion = nullptr;
  QCheckBox *chkLeaveOutUnbalanced = nullptr, *chkKeepReplace = nullptr, *chkReserve = nullptr;
  QPushButton *cmdMatchRun = nullptr, *cmdLabelGroups = nullptr, *cmdExportCsv = nullptr, *cmdShowFamilies = nullptr,
              *cmdSavePng = nullptr, *cmdSaveSvg = nullptr;
  // Box labels for the chosen group's tubes (every group's when none is chosen), and the lot
  // report of the groups shown, both as PDF.
  QPushButton *cmdLabels = nullptr, *cmdReport = nullptr;
  QComboBox *cboLabelLayout = nullptr;
  QTableWidget *tblGroups = nullptr;
  QLabel *lblLeftOut = nullptr;
  MatchScatterView *picScatter = nullptr;

  // The last matching shown, and the lot it was made of.
  const match::Result &result() const { return m_result; }
  const std::vector<match::Tube> &lot() const { return m_lot; }

public slots:
  void cmdMatchRun_Click();
  void cmdLabelGroups_Click();
  void cmdExportCsv_Click();
  void cmdShowFamilies_Click();
  void cmdSavePng_Click();
  void cmdSaveSvg_Click();
  void cmdLabels_Click();
  void cmdReport_Click();

private:
  void showResult(const match::Result &r);
  // The group of the selected row of the table; -1 when none.
  int selectedGroup() const;
  Form1 *m_owner;
  QString m_type; // the type the groups shown belong to
  QString m_recipe; // the recipe whose tests were compared (empty: tests of none)
  std::vector<match::Tube> m_lot;
  match::Options m_options;
  match::Result m_result;
};
