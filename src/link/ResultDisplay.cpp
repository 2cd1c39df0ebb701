// Shows a decoded result in the debug window and stores the point; the decoding itself stays
// free of widgets so it can be tested and fuzzed alone.
#include "gui/Form1.h"
#include "base/Numbers.h"
#include "link/ResultDecoding.h"
#include "gui/FrmCom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

void Form1::DeComposeString(int16_t i, const QString &strResultString) {
  if (i < 0 || static_cast<size_t>(i) >= dblMeasMatrix.size()) return;
  FrmCom *com = frmCom();
  DecodeInputs in;
  in.vsup = dblVsup;
  in.cal1 = dblCalVar1;
  in.cal2 = dblCalVar2;
  in.cal3 = dblCalVar3;
  in.cal4 = dblCalVar4;
  in.cal5 = dblCalVar5;
  in.cal7 = dblCalVar7;
  in.averagePosition = cboAverage->currentIndex();
  const bool correction = com->chkcorrection->isChecked();
  const DecodedResult r = DecodeResult(strResultString, in);

  auto &row = dblMeasMatrix[static_cast<size_t>(i)];
  com->lblStat->setText(r.status);
  if (r.complianceError) blnComplianceError = true;
  for (int k = 0; k < 8; ++k) {
    com->lblStr[k]->setText(r.hex[k]);
    com->lblInt[k]->setText(QString::number(r.raw[k]));
    if (k != 0 && k != 2) com->lblVal[k]->setText(ShortestText(Decimals(r.value[k], 1)));
  }
  dblVsupMeas = r.value[6];
  com->lblIaRetGainHex->setText(r.iaGainText);
  com->lblIaRetGainDec->setText(ShortestText(r.iaGain));
  com->lblIsRetGainHex->setText(r.isGainText);
  com->lblIsRetGainDec->setText(ShortestText(r.isGain));
  com->lblVal[0]->setText(ShortestText(Decimals(r.iaAveraged, 1)));
  com->lblVal[2]->setText(ShortestText(Decimals(r.isAveraged, 1)));
  com->lblActualAverage->setText(ShortestText(r.averaging));
  row[1] = r.ia;
  row[2] = r.is;
  if (correction) {
    row[6] = r.va;
    row[5] = r.vs;
  }
  com->repaintNow();
}
