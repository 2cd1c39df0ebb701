#include "link/EchoLink.h"

#include "gui/Form1.h"
#include "base/Ui.h"
#include "gui/FrmCom.h"

#include <QLabel>
#include <cmath>

namespace comm {

bool WaitForByte(SerialPort &port, double seconds) {
  // The port's own wait answers at once when a byte is already buffered, so it is asked first
  // instead of a separate count that would cost one more system call per character.
  // A port's wait that ends without a byte has used up the time it was given. Counting that
  // time as well as the clock ends the wait even when the clock does not move with the port
  // (a real port under a test's fake clock) instead of waiting again forever.
  const double start = ui::now();
  double given = 0;
  double remaining = seconds;
  for (;;) {
    const int ms = std::max(1, static_cast<int>(std::ceil(remaining * 1000.0)));
    if (port.waitForByte(ms)) return true;
    if (!port.isOpen()) return false;
    given += ms / 1000.0;
    remaining = seconds - std::max(ui::now() - start, given);
    if (remaining <= 0) return false;
  }
}

EchoResult SendEchoed(SerialPort &port, const QByteArray &command,
                      const std::function<void(char)> &onSend,
                      const std::function<void(char)> &onEcho) {
  for (const char c : command) {
    if (onSend) onSend(c);
    port.writeByte(c);
    char echo = 0;
    if (!WaitForByte(port, kEchoTimeoutSeconds) || !port.readByte(&echo)) return EchoResult::NoEcho;
    if (onEcho) onEcho(echo);
    if (echo != c) return EchoResult::WrongEcho;
  }
  return EchoResult::Ok;
}

bool ReceiveResult(SerialPort &port, QByteArray &result, int length) {
  result.clear();
  for (int k = 0; k < length; ++k) {
    char c = 0;
    if (!WaitForByte(port, kResultTimeoutSeconds) || !port.readByte(&c)) return false;
    result.append(c);
  }
  return true;
}

} // namespace comm

namespace {

// Opens the port the first time a command needs it. `report` is false when the caller's fault
// flag is already set, so that one broken connection shows one message.
bool openIfNeeded(Form1 &form, bool report) {
  SerialPort *port = form.serialPort();
  if (!port) return false;
  if (port->isOpen()) return true;
  QString error;
  if (port->open(form.intCOMport, &error)) return true;
  if (report)
    ui::warning(error.isEmpty() ? QStringLiteral("Com Port %1 cannot be opened.").arg(form.intCOMport)
                                : error);
  return false;
}

// The debug window may have been closed (and so unloaded) at any moment between two
// characters; every write goes through frmCom(), which loads it again when needed.
void appendToLine(Form1 &form, QLabel *FrmCom::*line, char c) {
  FrmCom *com = form.frmCom();
  QLabel *l = com->*line;
  l->setText(l->text() + QChar::fromLatin1(c));
  com->repaintNow();
}

} // namespace

void Form1::SndString(const QString &strCommandString, bool &blnFault) {
  if (!openIfNeeded(*this, !blnFault)) blnFault = true;
  frmCom()->lblStringSend->clear();
  frmCom()->lblStringEcho->clear();
  frmCom()->repaintNow();
  if (blnFault) return;

  const comm::EchoResult r = comm::SendEchoed(
      *MSComm1, strCommandString.toLatin1(),
      [this](char c) { appendToLine(*this, &FrmCom::lblStringSend, c); },
      [this](char c) { appendToLine(*this, &FrmCom::lblStringEcho, c); });
  if (r == comm::EchoResult::WrongEcho) {
    ui::warning(comm::kWrongEchoMessage);
    blnFault = true;
  } else if (r == comm::EchoResult::NoEcho) {
    ui::warning(comm::kNoEchoMessage);
    blnFault = true;
  }
}

void Form1::RecString(QString &strResultString, bool &blnFault) {
  strResultString.clear();
  if (blnFault || !MSComm1) return;
  QByteArray received;
  const bool complete = comm::ReceiveResult(*MSComm1, received);
  strResultString = QString::fromLatin1(received);
  if (!complete) {
    ui::warning(comm::kInterruptedMessage);
    blnFault = true;
  }
}

void Form1::SndEsc() {
  if (!openIfNeeded(*this, true)) return;
  MSComm1->writeByte(comm::kEscapeChar);
}

bool Form1::portIsOpen() const { return MSComm1 && MSComm1->isOpen(); }

void Form1::closePort() {
  if (MSComm1) MSComm1->close();
}
