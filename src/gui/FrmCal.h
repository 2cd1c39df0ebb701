#pragma once
// The calibration window: one slider per calibration factor (0.900 .. 1.100).
#include <QWidget>
#include <array>

class QLabel;
class QPushButton;
class QSlider;
class Form1;

class FrmCal : public QWidget {
  Q_OBJECT
public:
  explicit FrmCal(Form1 *owner);
  std::array<QLabel *, 10> lblCalVar{}, lblCalVal{};
  std::array<QSlider *, 10> slrCalVal{};
  QPushButton *cmdSave = nullptr;

public slots:
  void UpdateCalVal();
  void cmdSave_Click();

private:
  Form1 *m_owner;
  bool m_loading = true;
};
