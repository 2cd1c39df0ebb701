// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The calibration window: one slider per calibration factor (0.900 .. 1.100).
#include <QWidget>
#include <array>

class QLabel;
class QPushButton;
class QSlider;
class Session;

class FrmCal : public QWidget {
  Q_OBJECT
public:
  explicit FrmCal(Session *session);
  std::array<QLabel *, 10> lblCalVar{}, lblCalVal{};
  std::array<QSlider *, 10> slrCalVal{};
  QPushButton *cmdSave = nullptr;

public slots:
  void UpdateCalVal();
  void cmdSave_Click();

private:
  Session *m_session;
  bool m_loading = true;
};
