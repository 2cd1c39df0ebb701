// Placeholder link routines until the serial link lands.
#include "app/Form1.h"

void Form1::SndString(const QString &, bool &blnFault) { blnFault = true; }
void Form1::RecString(QString &strResultString, bool &blnFault) {
  strResultString.clear();
  blnFault = true;
}
void Form1::SndEsc() {}
void Form1::ComposeMeasString(int16_t, QString &strCommandString, const QString &strCommand) {
  strCommandString = strCommand + QStringLiteral("0000000000000000");
}
void Form1::SndSettings(bool &blnFault) { blnFault = true; }
void Form1::SetFilament(double, bool &blnFault) { blnFault = true; }
void Form1::DeComposeString(int16_t, const QString &) {}
void Form1::DoPing() {}
bool Form1::portIsOpen() const { return MSComm1 && MSComm1->isOpen(); }
void Form1::closePort() {
  if (MSComm1) MSComm1->close();
}
