// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The communications (debug) window: every exchange with the instrument as it happens, the
// serial-port choice and a few manual actions.
#include <QWidget>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class Session;

class FrmCom : public QWidget {
  Q_OBJECT
public:
  explicit FrmCom(Session *session);

  // Repaints the window at once (the link calls it after every character).
  void repaintNow();
  // Keeps the window above all others (or releases it) without moving or resizing it.
  void SetTopmost(bool on);
  // Closed windows wait for the event loop to be deleted; until then they count as unloaded.
  bool unloaded() const { return m_unloaded; }

  // command fields: index 0 Va, 1 Vs, 2 Vg, 3 Vf
  QLabel *lblValueVa, *lblIntegerVa, *lblStringVa;
  QLabel *lblValueVs, *lblIntegerVs, *lblStringVs;
  QLabel *lblValueVg, *lblIntegerVg, *lblStringVg;
  QLabel *lblValueVf, *lblIntegerVf, *lblStringVf;
  QLabel *lblIaGain, *lblIsGain, *lblAverage, *lblCompliance;
  QLabel *lblStringSend, *lblStringEcho;
  QLabel *lblStat;
  std::array<QLabel *, 8> lblStr{}, lblInt{}, lblVal{}; // lblStr1..8 at index 0..7
  QLabel *lblIaRetGainHex, *lblIaRetGainDec, *lblIsRetGainHex, *lblIsRetGainDec;
  QLabel *lblActualAverage;
  QPushButton *cmdPing;
  QCheckBox *chkDebug, *chkcorrection;
  QComboBox *cboComNumber;
  QPushButton *cmdCloseCom, *cmdEsc;

public slots:
  void cboComNumber_Click();
  void cmdCloseCom_Click();
  void cmdEsc_Click();
  void cmdPing_Click();

protected:
  void closeEvent(QCloseEvent *e) override;

private:
  Session *m_session;
  bool m_unloaded = false;
};
