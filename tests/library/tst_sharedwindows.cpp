// SPDX-License-Identifier: GPL-3.0-or-later
// The library window's settings with the library on a PostgreSQL server of the test's own,
// against the in-process instrument: the location and the bench set in the Settings tab and
// used by the next keep; a keep while the server is stopped goes to the spool and the main
// window says so; "Send now" sends it once the server is back; a password in the location is
// never kept in the settings.
#include "Backends.h"
#include "RunRig.h"
#include "gui/FrmLibrary.h"
#include "gui/QuickTestWindows.h"
#include "gui/WindowPlacement.h"
#include "library/Library.h"
#include "library/Spool.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

class TestSharedWindows : public QObject {
  Q_OBJECT
  Backends m_backends;
  QTemporaryDir m_spool;
private slots:
  void initTestCase() { qputenv("VELMOR_SPOOL", m_spool.filePath(QStringLiteral("spool.sqlite")).toUtf8()); }
  void settingsKeepAndSpool();
};

void TestSharedWindows::settingsKeepAndSpool() {
  const QString shop = m_backends.fresh(QStringLiteral("postgresql"), QStringLiteral("shop"));
  QVERIFY2(!shop.isEmpty(), qPrintable(m_backends.error()));
  velmorsim::Options o = RigOptions();
  o.wiring = velmorsim::Wiring::Double;
  RunRig r(o);
  Form1 &f = r.f();
  r.heaterOn();
  f.cmdLibrary_Click();
  FrmLibrary *w = f.frmLibrary();
  QCOMPARE(w->txtLibraryLocation->text(), QDir(r.app.dir.path()).filePath(library::kLibraryFileName));
  QCOMPARE(w->txtBenchName->text(), library::DefaultBench());

  // A password typed into the location is used nowhere and kept nowhere.
  QString withPassword = shop;
  withPassword.replace(QStringLiteral("velmor@"), QStringLiteral("velmor:s3cret@"));
  w->txtLibraryLocation->setText(withPassword);
  w->txtBenchName->setText(QStringLiteral("bench 3"));
  w->cmdUseLibrary->click();
  QVERIFY2(r.ui().warnings().size() == 1 && r.ui().warnings()[0].contains(QStringLiteral("~/.pgpass")), qPrintable(r.ui().texts().join(" | ")));
  r.ui().clear();
  QVERIFY(!placement::settings()->value(QStringLiteral("library/location")).toString().contains(QStringLiteral("s3cret")));
  QCOMPARE(w->txtLibraryLocation->text(), shop);
  QCOMPARE(w->lblSpool->text(), QStringLiteral("Nothing waits to be sent"));

  quicktest::FrmQTtriode *t = f.frmQTtriode();
  t->show();
  const int i = t->cboTubeType->findText(QStringLiteral("12AX7"));
  t->cboTubeType->setCurrentIndex(i);
  emit t->cboTubeType->activated(i);
  t->cmdTest->click();
  t->txtTubeLabel->setText(QStringLiteral("V1"));
  t->cmdKeep->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  QString error;
  {
    auto lib = library::Library::Open(shop, &error, false);
    QVERIFY2(lib, qPrintable(error));
    QCOMPARE(lib->tests(QStringLiteral("V1")).size(), size_t(1));
    QCOMPARE(lib->tests(QStringLiteral("V1"))[0].bench, QStringLiteral("bench 3"));
  }

  // The server stops between two keeps: the second waits in the spool, and the window says so.
  QVERIFY(m_backends.server()->stop());
  t->txtTubeLabel->setText(QStringLiteral("V2"));
  t->cmdTest->click();
  t->cmdKeep->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  QCOMPARE(f.lblStatusNote->text(), QStringLiteral("V2 (12AX7): kept on this bench; will be sent to %1 when it answers").arg(shop));
  w->Refresh();
  QCOMPARE(w->lblSpool->text(), QStringLiteral("1 test kept on this bench wait to be sent to %1").arg(shop));
  QVERIFY(w->cmdSync->isEnabled());
  // Still away: "Send now" says so and keeps the test.
  w->cmdSync->click();
  QVERIFY2(r.ui().warnings().size() == 1 && r.ui().warnings()[0].contains(QStringLiteral("does not answer")), qPrintable(r.ui().texts().join(" | ")));
  r.ui().clear();
  QCOMPARE(library::SpoolCount(shop), 1);

  QVERIFY2(m_backends.server()->restart(&error), qPrintable(error));
  w->cmdSync->click();
  QVERIFY2(r.ui().boxes.empty(), qPrintable(r.ui().texts().join(" | ")));
  QCOMPARE(w->lblSpool->text(), QStringLiteral("Nothing waits to be sent"));
  auto lib = library::Library::Open(shop, &error, false);
  QVERIFY2(lib, qPrintable(error));
  QCOMPARE(lib->tests(QStringLiteral("V2")).size(), size_t(1));
  w->tabLibrary->setCurrentIndex(3);
  SaveScreenshot(w, QStringLiteral("library-window-settings"));
}

QTEST_MAIN(TestSharedWindows)
#include "tst_sharedwindows.moc"
