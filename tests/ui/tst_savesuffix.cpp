// SPDX-License-Identifier: GPL-3.0-or-later
// Every save dialog of the program, the toolkit's own, worked as a user works it: a name typed
// without a suffix takes the suffix of the filter shown, a typed suffix stays.
#include "../plot/PlotTestData.h"
#include "Fixture.h"
#include "gui/FrmSaveData.h"
#include "ui/QtBackend.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

class TestSaveSuffix : public QObject {
  Q_OBJECT
private slots:
  void typedNameTakesTheFiltersSuffix_data();
  void typedNameTakesTheFiltersSuffix();
};

void TestSaveSuffix::typedNameTakesTheFiltersSuffix_data() {
  QTest::addColumn<QString>("dialog");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("file");
  QTest::newRow("setup") << "setup" << "12AX7" << "12AX7.vms";
  QTest::newRow("setup, typed suffix stays") << "setup" << "12AX7.txt" << "12AX7.txt";
  QTest::newRow("setup, its own suffix once") << "setup" << "12AX7.vms" << "12AX7.vms";
  QTest::newRow("matrix") << "matrix" << "12AX7" << "12AX7.vmd";
  QTest::newRow("block") << "block" << "12AX7" << "12AX7.vmd";
  QTest::newRow("CSV") << "csv" << "12AX7" << "12AX7.csv";
}

void TestSaveSuffix::typedNameTakesTheFiltersSuffix() {
  QFETCH(QString, dialog);
  QFETCH(QString, typed);
  QFETCH(QString, file);
  AppFixture app;
  Form1 &f = *app.form;
  WriteAnodeCurves(f, 2, 5);
  app.ui.clear();
  ui::install(nullptr);
  ui::installWindowsBackend();
  QString filter;
  std::function<void()> drive = [&] {
    auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dlg) {
      QTimer::singleShot(10, drive);
      return;
    }
    filter = dlg->selectedNameFilter();
    if (auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) name->setText(typed);
    QMetaObject::invokeMethod(dlg, "accept");
  };
  QTimer::singleShot(0, drive);
  if (dialog == QStringLiteral("setup")) {
    f.cmdSaveSetup->click();
  } else if (dialog == QStringLiteral("matrix")) {
    f.SaveMeasMX();
  } else {
    f.cmdSave_Click();
    (dialog == QStringLiteral("csv") ? f.frmSaveData()->cmdSaveCsv : f.frmSaveData()->cmdSaveBlock)->click();
  }
  ui::install(&app.ui);
  QVERIFY2(!filter.isEmpty(), "the dialog was never shown");
  QVERIFY(app.ui.boxes.empty());
  QCOMPARE(QDir(app.dir.path()).entryList({QStringLiteral("12AX7*")}, QDir::Files), QStringList{file});
}

QTEST_MAIN(TestSaveSuffix)
#include "tst_savesuffix.moc"
