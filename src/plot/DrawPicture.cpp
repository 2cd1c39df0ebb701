// The plot's redraw. For now only its control step: the Y controls follow their variable.
#include "app/Form1.h"
#include "plot/PlotCanvas.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

void Form1::DrawPicture() {
  if (!blnFormReady) return;
  show();
  struct Axis {
    QComboBox *var, *marker, *line, *scale;
    QLineEdit *mn, *mx, *major;
    QLabel *unit;
  };
  for (const Axis &a : {Axis{cboY1Var, cboY1Marker, cboY1Line, cboY1Scale, txtY1min, txtY1max,
                             txtY1major, lblY1Unit},
                        Axis{cboY2Var, cboY2Marker, cboY2Line, cboY2Scale, txtY2min, txtY2max,
                             txtY2major, lblY2Unit}}) {
    const int idx = a.var->currentIndex();
    const bool on = idx > 0 && idx < 8;
    for (QWidget *w : std::initializer_list<QWidget *>{a.marker, a.line, a.scale, a.mn, a.mx, a.major})
      w->setEnabled(on);
    a.unit->setText(on ? QString::fromLatin1(kYVariables[idx].unit) : QString());
  }
  picScreen->update();
}

void Form1::picScreen_MouseDown(int, double x, double y) {
  intCursorX = static_cast<int16_t>(qRound(x));
  intCursorY = static_cast<int16_t>(qRound(y));
  ReadFields();
  blnCursorOn = x >= 0 && x <= 1000 && y >= 0 && y <= 1000;
  DrawPicture();
}

void Form1::cmdSavePlot_Click() {}
