// The main window's side of the quick tests: its Quick Test button and the two windows.
#include "gui/Form1.h"
#include "gui/QuickTestWindows.h"

quicktest::FrmQTtriode *Form1::frmQTtriode() {
  if (!m_frmQTtriode) m_frmQTtriode = new quicktest::FrmQTtriode(this);
  return m_frmQTtriode;
}

quicktest::FrmQTpentode *Form1::frmQTpentode() {
  if (!m_frmQTpentode) m_frmQTpentode = new quicktest::FrmQTpentode(this);
  return m_frmQTpentode;
}

void Form1::cmdQT_Click() {
  QWidget *w = nullptr;
  if (m_session->intQTtype == 1) w = frmQTtriode();
  if (m_session->intQTtype == 2) w = frmQTpentode();
  if (!w) return; // only a setup file can bring another value
  w->show();
  w->raise();
  w->activateWindow();
}
