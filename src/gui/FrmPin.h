// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pin window: which electrode sits on which pin of the socket (a notebook only).
#include <QWidget>
#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class Session;

class FrmPin : public QWidget {
  Q_OBJECT
public:
  explicit FrmPin(Session *session);
  ~FrmPin() override;
  std::array<QLabel *, 13> Label2{};
  std::array<QComboBox *, 13> cboPin{};
  QPushButton *cmdPinsClear = nullptr;

  void LoadPins();
  void StorePins();
  void ClearPins();
  // Closed windows wait for the event loop to be deleted; until then they count as unloaded.
  bool unloaded() const { return m_unloaded; }

protected:
  void closeEvent(QCloseEvent *e) override;

private:
  Session *m_session;
  bool m_unloaded = false;
};

// The electrode list, position 0 being the empty entry.
const QStringList &PinElectrodes();
