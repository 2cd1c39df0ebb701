// The set-up panel and the plot range fields: applying a type, committing, checking and
// showing the values.
#include "gui/Form1.h"
#include "base/Numbers.h"
#include "measure/MeasTypes.h"
#include "base/Ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

// Moves values between the panel's text fields and the setup and plot state. Choosing a type loads
// its labels and defaults and rewrites the fields; committing goes the other way, with ReadFields
// parsing the number fields, running the checks and redrawing. The stepping list is parsed apart,
// by ProcessVar2String. When a check reports a correction, the fields are written again so that
// text and state agree.
void Form1::cboMeasType_Click() {
  const int i = cboMeasType->currentIndex();
  if (i < 0) return;
  setup.intMeasType = static_cast<int16_t>(i);
  SelectMeas();
}

void Form1::SelectMeas() {
  // ApplyTypeDefaults refuses an external voltage the checks would replace (a setup file's).
  const double heaterMax = chkExtVheat->isChecked() ? dblVheat : 19.5;
  ResetMatrix();
  const int type = setup.intMeasType;
  if (type >= 0 && type <= 9) {
    const MeasTypeDef &t = MeasTypes()[static_cast<size_t>(type)];
    lblNameVar1->setText(QString::fromLatin1(t.var1Label));
    txtNameVar1->setText(QString::fromLatin1(t.nameVar1));
    chkMeasLog->setChecked(false);
    lblNameVar2->setText(QString::fromLatin1(t.var2Label));
    lblNameConst1->setText(QString::fromLatin1(t.const1Label));
    const bool c2 = HasConst2(type);
    if (c2) lblNameConst2->setText(QString::fromLatin1(t.const2Label));
    lblNameConst2->setVisible(c2);
    // CheckMeasFields later reads this hidden state to tell the check whether constant 2 is in
    // use.
    txtConst2->setVisible(c2);
    ApplyTypePlotDefaults(plot, type);
  }
  ApplyTypeDefaults(setup, type, heaterMax);
  // The fields must follow the new state, or the next commit would read the former type's text
  // back into it.
  UpdateMeasFields();
  UpdateGraphFields();
  DrawPicture();
}

// On unreadable text the value stays as it was and the field shows it again, so ReadFields can
// ignore the result and go on.
bool Form1::readNumberField(QLineEdit *field, double &value) {
  if (const auto v = ReadNumber(field->text())) {
    value = *v;
    return true;
  }
  ui::warning(NotANumberMessage(field->text()));
  field->setText(ShortestText(value));
  return false;
}

bool Form1::readInt16Field(QLineEdit *field, int16_t &value) {
  double v = value;
  if (!readNumberField(field, v)) return false;
  // Beyond the 16-bit range counts as out of range, so the usual check reports it.
  value = ToInt16Clamped(v);
  return true;
}

void Form1::ReadFields() {
  readNumberField(txtConst1, setup.dblConst1);
  readNumberField(txtConst2, setup.dblConst2);
  {
    // The copy lets the delay be rounded before it is stored; halves go to the even number, so 2.5
    // becomes 2 and 3.5 becomes 4.
    double d = setup.dblDelay;
    if (readNumberField(txtDelay, d)) setup.dblDelay = RoundHalfEven(d);
  }
  readInt16Field(txtMeasNintv, setup.intVar1Nintv);
  readNumberField(txtMeasStart, setup.dblVar1Start);
  readNumberField(txtMeasStop, setup.dblVar1Stop);
  readInt16Field(txtXmajor, plot.intPlotXticks);
  readNumberField(txtXmax, plot.dblPlotXmax);
  readNumberField(txtXmin, plot.dblPlotXmin);
  readInt16Field(txtY1major, plot.intPlotY1ticks);
  readNumberField(txtY1max, plot.dblPlotY1max);
  readNumberField(txtY1min, plot.dblPlotY1min);
  readInt16Field(txtY2major, plot.intPlotY2ticks);
  readNumberField(txtY2max, plot.dblPlotY2max);
  readNumberField(txtY2min, plot.dblPlotY2min);
  readNumberField(txtVheat, dblVheat);
  // The checks wait until the fields are read, so they judge the new values together and not a mix
  // of new and old.
  CheckMeasFields();
  CheckGraphFields();
  DrawPicture();
}

void Form1::CheckMeasFields() {
  // The leading :: reaches the free function, which the member of the same name would hide.
  // isHidden is asked because isVisible is also false while the parent window is not shown.
  if (const auto msg = ::CheckMeasFields(setup, dblVheat, !txtConst2->isHidden())) {
    ui::warning(*msg);
    UpdateMeasFields();
  }
}

void Form1::UpdateMeasFields() {
  txtMeasStart->setText(ShortestText(setup.dblVar1Start));
  txtMeasStop->setText(ShortestText(setup.dblVar1Stop));
  txtMeasNintv->setText(ShortestText(setup.intVar1Nintv));
  txtConst1->setText(ShortestText(setup.dblConst1));
  txtConst2->setText(ShortestText(setup.dblConst2));
  txtDelay->setText(ShortestText(setup.dblDelay));
  txtVheat->setText(ShortestText(dblVheat));
  txtVar2->setText(Var2Text(setup));
}

void Form1::ProcessVar2String() {
  const Var2Parse r = ParseVar2(txtVar2->text(), setup);
  for (const QString &m : r.messages) ui::warning(m);
  // ComposeMatrix writes no rows for a count of 0, so an empty list becomes the single default
  // value.
  if (r.count == 0) {
    setup.dblVar2List.fill(0);
    setup.dblVar2List[0] = setup.dblVar2Def;
    setup.intVar2Count = 1;
  } else {
    setup.dblVar2List = r.values;
    setup.intVar2Count = r.count;
  }
  UpdateMeasFields();
}

void Form1::UpdateGraphFields() {
  txtXmax->setText(ShortestText(plot.dblPlotXmax));
  txtXmin->setText(ShortestText(plot.dblPlotXmin));
  txtXmajor->setText(ShortestText(plot.intPlotXticks));
  txtY1max->setText(ShortestText(plot.dblPlotY1max));
  txtY1min->setText(ShortestText(plot.dblPlotY1min));
  txtY1major->setText(ShortestText(plot.intPlotY1ticks));
  txtY2max->setText(ShortestText(plot.dblPlotY2max));
  txtY2min->setText(ShortestText(plot.dblPlotY2min));
  txtY2major->setText(ShortestText(plot.intPlotY2ticks));
}

void Form1::CheckGraphFields() {
  QString degree = txtDegree->text();
  // The degree is not part of plot: the check gets a copy of its text, which is put back into the
  // field after a message.
  if (const auto msg = ::CheckGraphFields(plot, degree)) {
    ui::warning(*msg);
    txtDegree->setText(degree);
    UpdateGraphFields();
  }
}
