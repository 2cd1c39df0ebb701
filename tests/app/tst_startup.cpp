#include "Fixture.h"
#include "files/FrmCal.h"
#include "windows/FrmCom.h"
#include "windows/FrmPin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestStartup : public QObject {
  Q_OBJECT
private slots:
  void screenshots();
};

void TestStartup::screenshots() {
  AppFixture f;
  SaveScreenshot(f.form.get(), QStringLiteral("main-window"));
  f.form->cmdCalibration_Click();
  SaveScreenshot(f.form->frmCal(), QStringLiteral("calibration-window"));
  f.form->cmdPinsOn_Click();
  SaveScreenshot(f.form->frmPin(), QStringLiteral("pin-window"));
  f.form->cmdDebugCom_Click();
  SaveScreenshot(f.form->frmCom(), QStringLiteral("debug-window"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
