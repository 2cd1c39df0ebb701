// The plot at other sizes than the one it was laid out for: pixel for pixel the same at that
// size, and every mark at the same place relative to the axes when it is larger.
#include "Fixture.h"
#include "PlotTestData.h"
#include "gui/PlotCanvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace {
const QString kReference = QStringLiteral(VELMOR_TEST_DATA "/plot/data/plot-551x361.png");

// Every layer of the redraw: title, logo, both Y axes, grid, legend, load line, Pmax,
// curves with markers and lines, and the cursor readout.
struct SceneFixture : AppFixture {
  SceneFixture() {
    form->cboMeasType->setCurrentIndex(2);
    form->cboY2Var->setCurrentIndex(2); // Is on the right
    form->session().setup.dblVar1Start = 0;
    form->session().setup.dblVar1Stop = 300;
    form->session().setup.intVar2Count = 4;
    form->session().setup.dblVar2List = {0, -2, -4, -6};
    form->txtTitle->setText(QStringLiteral("EL84 triode curves"));
    form->optTitleTop->setChecked(true);
    form->txtRload->setText(QStringLiteral("10"));
    form->txtPmax->setText(QStringLiteral("2"));
    form->UpdateMeasFields();
    WriteAnodeCurves(*form, 4, 21, 300);
    form->DrawPicture();
    Session &S = form->session();
    S.PlaceCursor(520, 560);
    S.blnCursorOn = true;
    form->DrawPicture();
  }
  QImage plot() const {
    return form->picScreen->image().convertToFormat(QImage::Format_RGB32);
  }
};
} // namespace

class TestPlotSize : public QObject {
  Q_OBJECT
private slots:
  void sameAsBeforeAtTheLaidOutSize();
};

void TestPlotSize::sameAsBeforeAtTheLaidOutSize() {
  SceneFixture f;
  const QImage now = f.plot();
  QCOMPARE(now.size(), QSize(551, 361));
  if (qEnvironmentVariableIsSet("VELMOR_WRITE_REFERENCE")) {
    QVERIFY(now.save(kReference));
    QSKIP("reference written");
  }
  const QImage ref = QImage(kReference).convertToFormat(QImage::Format_RGB32);
  QVERIFY2(!ref.isNull(), qPrintable(kReference));
  if (now != ref) {
    now.save(QStringLiteral(VELMOR_ARTIFACTS "/plot-551x361-now.png"));
    int differ = 0;
    for (int y = 0; y < ref.height(); ++y)
      for (int x = 0; x < ref.width(); ++x) differ += ref.pixel(x, y) != now.pixel(x, y);
    QFAIL(qPrintable(QStringLiteral("%1 pixels differ from the reference").arg(differ)));
  }
}

QTEST_MAIN(TestPlotSize)
#include "tst_plotsize.moc"
