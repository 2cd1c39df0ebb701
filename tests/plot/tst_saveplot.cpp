// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the plot as a bitmap: the window, both ways of saving, the name from the title and a
// failing write.
#include "Fixture.h"
#include "PlotTestData.h"
#include "gui/FrmSavePlot.h"
#include "gui/PlotCanvas.h"
#include "ui/QtBackend.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {
// Saves a drawn plot through the save window and checks the file it leaves, by pixels against the
// screen or by its first bytes. The fixture draws the curves and opens the window with the form's
// own button; file dialogs are answered from names queued in f.ui before the click. A successful
// save or a close unloads the window, but its deletion waits in the event queue, so settle() comes
// before the window is opened again. The last test replaces the queued answers with the toolkit's
// real dialog.
struct SaveFixture : AppFixture {
  SaveFixture() {
    form->cboMeasType->setCurrentIndex(2);
    WriteAnodeCurves(*form, 3, 11);
    form->DrawPicture();
  }
  // The pointer stays usable after an unload, so unloaded() can still be read, but not after
  // settle().
  FrmSavePlot *open() {
    form->cmdSavePlot->click();
    return form->frmSavePlot();
  }
  // Lets the window's deferred unload happen.
  static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // QImage equality also compares the pixel format, so both the screen and the loaded file are
  // brought to RGB32.
  QImage screen() const { return form->picScreen->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// A file that cannot be read gives a null image, which never equals the screenshot, so the
// comparison fails by itself.
QImage load(const QString &file) {
  QImage img(file, "BMP");
  return img.convertToFormat(QImage::Format_RGB32);
}
} // namespace

class TestSavePlot : public QObject {
  Q_OBJECT
private slots:
  void saveUnderTheTitle();
  void titleCannotLeaveTheFolder();
  void saveAs();
  void saveAsCancelled();
  void failedWrite();
  void closeBoxUnloads();
  void saveAsPng();
  void saveAsFollowsTheChosenFilter_data();
  void saveAsFollowsTheChosenFilter();
};

void TestSavePlot::saveUnderTheTitle() {
  SaveFixture f;
  FrmSavePlot *w = f.open();
  QVERIFY(w->isVisible());
  QCOMPARE(w->objectName(), QStringLiteral("frmSavePlot"));
  QCOMPARE(w->windowTitle(), QStringLiteral("Save Plot"));
  QCOMPARE(w->lblFileName->text(), QStringLiteral("Save As:  Title.bmp"));
  // A title change while the window is open does not renew the name.
  f.form->txtTitle->setText(QStringLiteral("Other"));
  f.form->cmdSavePlot->click();
  QCOMPARE(f.form->frmSavePlot(), w);
  QCOMPARE(w->strPlotFileName, QStringLiteral("Title.bmp"));

  // "Keep Plot": the file holds everything on screen, old curves included.
  f.form->chkKeepPlot->setChecked(true);
  f.form->session().plot.dblPlotY1max = 80;
  f.form->cboY1Scale->setCurrentIndex(1);
  w->cmdSavePlot2->click();
  const QString file = f.path(QStringLiteral("Title.bmp"));
  QVERIFY(QFile::exists(file));
  // The file is compared with the live widget, not with a fresh drawing, which would lack the kept
  // curves.
  QCOMPARE(load(file), f.screen());
  QVERIFY(w->unloaded() && !w->isVisible());
  SaveFixture::settle();

  // The next "Save Plot" loads the window again with the title of that moment.
  FrmSavePlot *again = f.open();
  QVERIFY(again->isVisible());
  QCOMPARE(again->lblFileName->text(), QStringLiteral("Save As:  Other.bmp"));
  QVERIFY(f.ui.warnings().isEmpty());
}

void TestSavePlot::titleCannotLeaveTheFolder() {
  SaveFixture f;
  QDir(f.dir.path()).mkdir(QStringLiteral("sub"));
  // The window saves into the current folder. Working one level down means that a name climbing
  // out would land in the fixture's folder, where it can be seen.
  QDir::setCurrent(f.path(QStringLiteral("sub")));
  f.form->txtTitle->setText(QStringLiteral("../x"));
  FrmSavePlot *w = f.open();
  w->cmdSavePlot2->click();
  QVERIFY(QFile::exists(f.path(QStringLiteral("sub/.._x.bmp"))));
  QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral("*.bmp")}, QDir::Files | QDir::Hidden), QStringList());
  // The slash became an underscore. The name starts with a dot and so is hidden on Unix, which is
  // why the listing asks for hidden files.
  QCOMPARE(QDir(f.path(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".._x.bmp")});
  // The current folder belongs to the whole process and would outlast this test.
  QDir::setCurrent(f.dir.path());
}

void TestSavePlot::saveAs() {
  SaveFixture f;
  FrmSavePlot *w = f.open();
  const QString chosen = f.path(QStringLiteral("chosen.bmp"));
  f.ui.fileNames.push_back(chosen);
  w->cmdSavePlot1->click();
  QCOMPARE(int(f.ui.dialogs.size()), 1);
  const ui::FileDialogRequest &req = f.ui.dialogs.front();
  QCOMPARE(QDir(req.directory), QDir(f.dir.path()));
  QVERIFY(req.filter.contains(QStringLiteral("*.bmp")));
  QVERIFY(req.confirmOverwrite);
  QCOMPARE(load(chosen), f.screen());
  QCOMPARE(load(chosen), f.form->picScreen->image().convertToFormat(QImage::Format_RGB32));
  QVERIFY(w->unloaded());
  SaveFixture::settle();
  QVERIFY(f.form->frmSavePlot() != nullptr); // loads a fresh one
}

void TestSavePlot::saveAsCancelled() {
  SaveFixture f;
  FrmSavePlot *w = f.open();
  // An empty name stands for a cancelled dialog; the window then has to stay open and write
  // nothing.
  f.ui.fileNames.push_back(QString());
  w->cmdSavePlot1->click();
  QVERIFY(w->isVisible());
  QVERIFY(!w->unloaded());
  QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral("*.bmp")}, QDir::Files), QStringList());
}

void TestSavePlot::failedWrite() {
  SaveFixture f;
  // A name longer than any file system allows (permissions would not stop a root user).
  f.form->txtTitle->setText(QString(300, QLatin1Char('a')));
  FrmSavePlot *w = f.open();
  w->cmdSavePlot2->click();
  QCOMPARE(f.ui.warnings().size(), 1);
  QVERIFY(f.ui.warnings().front().contains(w->strPlotFileName));
  QVERIFY(w->isVisible()); // still there for "Save As ..."

  // Saving does not create folders, so this fails as well. The warnings add up, hence the count of
  // 2 below.
  f.ui.fileNames.push_back(f.path(QStringLiteral("no-such-folder/p.bmp")));
  w->cmdSavePlot1->click();
  QCOMPARE(f.ui.warnings().size(), 2);
  QVERIFY(f.ui.warnings().back().contains(QStringLiteral("no-such-folder")));
  QVERIFY(!w->unloaded());
}

void TestSavePlot::closeBoxUnloads() {
  SaveFixture f;
  FrmSavePlot *w = f.open();
  // Changed after the window took its name: only a newly loaded window can show "Later", so
  // closing must not merely hide the old one.
  f.form->txtTitle->setText(QStringLiteral("Later"));
  w->close();
  QVERIFY(w->unloaded());
  SaveFixture::settle();
  QCOMPARE(f.open()->lblFileName->text(), QStringLiteral("Save As:  Later.bmp"));
}

void TestSavePlot::saveAsPng() {
  SaveFixture f;
  // The upper-case suffix checks that the format is chosen without regard to case.
  f.ui.fileNames.push_back(f.path(QStringLiteral("plot.PNG")));
  f.open()->cmdSavePlot1->click();
  QVERIFY(f.ui.dialogs.front().filter.contains(QStringLiteral("PNG image (*.png)")));
  QFile png(f.path(QStringLiteral("plot.PNG")));
  QVERIFY(png.open(QIODevice::ReadOnly));
  QVERIFY(png.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
  QCOMPARE(QImage(png.fileName(), "PNG").convertToFormat(QImage::Format_RGB32), f.screen());
  SaveFixture::settle();
  // Any other name is a bitmap, as before.
  f.ui.fileNames.push_back(f.path(QStringLiteral("plot.img")));
  f.open()->cmdSavePlot1->click();
  QFile bmp(f.path(QStringLiteral("plot.img")));
  QVERIFY(bmp.open(QIODevice::ReadOnly));
  QCOMPARE(bmp.read(2), QByteArray("BM"));
}

void TestSavePlot::saveAsFollowsTheChosenFilter_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QByteArray>("magic");
  // Only the first bytes are compared, as many as the row gives, so four are enough to tell a PNG
  // from the others.
  const QByteArray png("\x89PNG", 4), bmp("BM");
  QTest::newRow("PNG, no suffix") << "PNG image (*.png)" << "plot" << "plot.png" << png;
  QTest::newRow("bitmap, no suffix") << "bitmap (*.bmp)" << "plot" << "plot.bmp" << bmp;
  // A suffix the user typed decides the format over the chosen filter, in both directions.
  QTest::newRow("PNG, typed .bmp wins") << "PNG image (*.png)" << "plot.bmp" << "plot.bmp" << bmp;
  QTest::newRow("bitmap, typed .png wins") << "bitmap (*.bmp)" << "plot.png" << "plot.png" << png;
  // The filter's whole double suffix is added: "plot" becomes "plot.2x.png", not "plot.png".
  QTest::newRow("PNG 2x, no suffix") << "PNG image, twice the size (*.2x.png)" << "plot" << "plot.2x.png" << png;
  QTest::newRow("PNG 4x, no suffix") << "PNG image, four times the size (*.4x.png)" << "plot" << "plot.4x.png" << png;
  QTest::newRow("SVG, no suffix") << "SVG drawing (*.svg)" << "plot" << "plot.svg" << QByteArray("<?xml");
  QTest::newRow("SVG, typed .png wins") << "SVG drawing (*.svg)" << "plot.png" << "plot.png" << png;
}

void TestSavePlot::saveAsFollowsTheChosenFilter() {
  QFETCH(QString, filter);
  QFETCH(QString, typed);
  QFETCH(QString, file);
  QFETCH(QByteArray, magic);
  SaveFixture f;
  f.ui.clear();
  FrmSavePlot *w = f.open();
  // The toolkit's own dialog this time, worked as a user works it: the filter chosen from
  // its list, the name typed, then accepted.
  ui::install(nullptr);
  ui::installWindowsBackend();
  bool driven = false;
  // A std::function instead of auto, because the lambda names itself to try again 10 ms later
  // while no dialog is up.
  std::function<void()> drive = [&] {
    auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dlg) {
      QTimer::singleShot(10, drive);
      return;
    }
    // These are object names inside Qt's own dialog. If they are not found, driven stays false and
    // the test fails, but the dialog is still accepted below and does not block.
    auto *types = dlg->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (types && name) {
      // Key presses emit activated() as a user's choice does; setting the index in code would not.
      // The count bounds the loop when the filter is not in the list.
      for (int i = 0; i < types->count() && types->currentText() != filter; ++i) QTest::keyClick(types, Qt::Key_Down);
      // Set after the filter, because a filter change in Qt's save dialog can replace the suffix
      // of a name already entered.
      name->setText(typed);
      driven = types->currentText() == filter;
    }
    // accept() is protected in QFileDialog, so it is called by name.
    QMetaObject::invokeMethod(dlg, "accept");
  };
  // Queued before the click, which does not return until the modal dialog closes; the timer fires
  // inside the dialog's event loop.
  QTimer::singleShot(0, drive);
  w->cmdSavePlot1->click();
  ui::install(&f.ui);
  QVERIFY(driven);
  QVERIFY(f.ui.boxes.empty());
  // Exactly one match also rules out a second file saved under another suffix.
  QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral("plot*")}, QDir::Files), QStringList{file});
  QFile saved(f.path(file));
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(saved.read(magic.size()), magic);
}

QTEST_MAIN(TestSavePlot)
#include "tst_saveplot.moc"
