// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Match Tubes" window: a type's tubes in the library grouped into the most pairs or quads
// within the tolerances, closest first, each member with its figures (and a double triode's
// balance); the tubes left over and those left out, with why; the group names written to the
// tubes' records, and the groups saved as CSV.
#include "match/Match.h"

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

class FrmMatch : public QWidget {
  Q_OBJECT
public:
  FrmMatch(Form1 *owner, QWidget *parent);
  // The type list read again from the library; the choice stays when its type is still there.
  void Refresh();

  QComboBox *cboMatchType = nullptr;
  QRadioButton *optPairs = nullptr, *optQuads = nullptr;
  QLineEdit *txtTolIa = nullptr, *txtTolGm = nullptr, *txtTolCurve = nullptr;
  QCheckBox *chkLeaveOutUnbalanced = nullptr;
  QPushButton *cmdMatchRun = nullptr, *cmdLabelGroups = nullptr, *cmdExportCsv = nullptr;
  QTableWidget *tblGroups = nullptr;
  QLabel *lblLeftOut = nullptr;

  // The last matching shown, and the lot it was made of.
  const match::Result &result() const { return m_result; }

public slots:
  void cmdMatchRun_Click();
  void cmdLabelGroups_Click();
  void cmdExportCsv_Click();

private:
  void showResult(const match::Result &r);
  Form1 *m_owner;
  QString m_type; // the type the groups shown belong to
  std::vector<match::Tube> m_lot;
  match::Result m_result;
};
