// SPDX-License-Identifier: GPL-3.0-or-later
// Data export: the matrix, list, block and CSV files of measured, stored and fitted curves,
// and the "Save Data" window.
#include "FileSizeLimit.h"
#include "Fixture.h"
#include "files/DataExport.h"
#include "gui/FrmSaveData.h"
#include "plot/FitBlock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cmath>

namespace {

// A line with texts placed at columns (counted from 1), blanks between them.
QString At(std::initializer_list<std::pair<int, QString>> items) {
  // Columns must come in rising order. Padding never shortens the line, so a text that runs past
  // the next column pushes its successor to the right. With {1, " 2 "} and {15, " 0.12 "} the
  // first text is filled up to 14 characters and the second starts in column 15.
  QString line;
  for (const auto &[col, text] : items) {
    line = line.leftJustified(col - 1, QLatin1Char(' '));
    line += text;
  }
  return line;
}

// The printed form of a value with `d` decimals, cut (not rounded) towards minus infinity.
QString F(double v, int d = 2) {
  const double s = std::pow(10.0, d);
  // The small addend keeps products that land just under a whole number from losing a step: 0.29 *
  // 100 is 28.999999999999996 and would be cut to 0.28. Real fractions still go down, so 4.359
  // gives 4.35 and -0.004 gives -0.01.
  const double t = std::floor(v * s + 1e-7) / s;
  // A blank takes the place of the minus sign, and the 'g' format drops trailing zeros, so 12.3
  // gives " 12.3 " and not 12.30.
  return (t < 0 ? QString() : QStringLiteral(" ")) + QString::number(t, 'g', 15) + QStringLiteral(" ");
}

// Failures come back as a marker line in place of the content, so a comparison in the caller fails
// with the reason in its message.
QStringList FileLines(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<no file>")};
  const QByteArray all = f.readAll();
  if (!all.isEmpty() && !all.endsWith("\r\n")) return {QStringLiteral("<no CR LF at the end>")};
  QStringList lines = QString::fromLatin1(all).split(QStringLiteral("\r\n"));
  // The split leaves an empty text behind the last CR LF. An empty file also splits into one empty
  // text, so it ends up as no lines at all.
  lines.removeLast();
  return lines;
}

// Fills the matrix without an instrument and drives the save window as a user would. The recorded
// boxes are cleared after the start, so a test sees only the messages it causes itself.
struct ExportFixture : AppFixture {
  ExportFixture() { ui.clear(); }

  // Type 2 (Va swept, Vg stepped) with curves written as a measurement leaves them.
  void measureType2(const QList<double> &steps, int nintv = 30) {
    // The type is chosen first, because the choice brings in that type's own stepping values and
    // would replace those set below.
    form->cboMeasType->setCurrentIndex(2);
    SetupState &s = form->session().setup;
    s.intVar1Nintv = static_cast<int16_t>(nintv);
    s.intVar2Count = static_cast<int16_t>(steps.size());
    for (int i = 0; i < steps.size(); ++i) s.dblVar2List[size_t(i)] = steps[i];
    form->ComposeMatrix();
    // ComposeMatrix leaves planned rows with a negative curve number, and turning it positive
    // marks the row as measured. The loop ends at the first row whose number is not negative,
    // which is the end of the planned run.
    for (int r = 0; r < kBlockRows && form->session().dblMeasMatrix[size_t(r)][0] < 0; ++r) {
      MatrixRow &row = form->session().dblMeasMatrix[size_t(r)];
      // The sign is turned before the current is worked out, since the formula divides by the
      // curve number.
      row[0] = -row[0];
      const double va = row[6];
      // At Va = 2 on curve 1 this is 2.83 / 30 - 0.1, about -0.006, which the text files print as
      // -0.01.
      row[1] = std::pow(va, 1.5) / (30.0 * row[0]) - 0.1; // the first points go negative
      row[2] = va / 77.0;
    }
  }

  FrmSaveData *window() {
    form->cmdSave->click();
    return form->frmSaveData();
  }
  // Chooses the quantity and the text option, then saves with the button under `name`.
  QStringList save(QPushButton *FrmSaveData::*button, int option, const QString &name,
                   bool addText = true) {
    FrmSaveData *w = window();
    w->Option1[size_t(option)]->click();
    w->chkAddText->setChecked(addText);
    // The name is queued before the click, because the file dialog opened by the button takes its
    // answer from this list.
    ui.fileNames.push_back(path(name));
    (w->*button)->click();
    // The window closes itself after a save. Delivering its deferred deletion here lets the next
    // call open a new one with its default choices.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return FileLines(path(name));
  }
};

// The worked example's matrix file, from the matrix, line by line.
QStringList ExpectedMatrixFile(const MeasMatrix &m, int rows) {
  QStringList out = {QStringLiteral("Point    Curve     Ia (mA)        Is (mA)       Vg (V)          "
                                    "Va (V)         Vs (V)         Vf (V)")};
  int point = 0;
  for (int r = 0; r < rows; ++r) {
    const MatrixRow &x = m[size_t(r)];
    // The point number starts again at 1 wherever the curve number differs from the row before.
    // With 31 points per curve, row 30 is point 31 and row 31 is point 1 of the next curve.
    point = (r > 0 && m[size_t(r - 1)][0] == x[0]) ? point + 1 : 1;
    // The printed order is not the matrix order: Vg, Va, Vs and Vf come from matrix columns 4, 6,
    // 5 and 3.
    out << At({{1, QString::number(point)}, {10, QString::number(int(x[0]))}, {20, F(x[1])},
               {35, F(x[2])}, {50, F(x[4])}, {65, F(x[6])}, {80, F(x[5])}, {95, F(x[3])}});
  }
  return out;
}

} // namespace

// The slots fill the matrix, save through the window with save(), and compare the lines read back
// with lines put together by At and F from the same matrix rows. Each slot builds its own fixture,
// so a changed matrix, type or folder does not reach the next one. Files are saved under new names
// or deliberately over an old one, as in failedWrite.
class TestDataExport : public QObject {
  Q_OBJECT
private slots:
  void smallFamilyByteForByte();
  void workedExample();
  void nothingToSave();
  void storedCopyWithTheCurrentHeadings();
  void fittedQuantities();
  void abortedRun();
  void csvReadsBackAsTheMatrix();
  void windowAndDialogs();
  void failedWrite();
};

void TestDataExport::smallFamilyByteForByte() {
  ExportFixture f;
  f.form->cboMeasType->setCurrentIndex(2);
  f.form->session().setup.dblVar2List[0] = -1.25;
  f.form->session().setup.dblVar2List[1] = -10;
  f.form->session().setup.intVar2Count = 2;
  // Values such as 4.359, 1.456 and -0.004 tell cutting from rounding. The last row has curve
  // number 0 and ends the block.
  const MatrixRow rows[] = {{1, 0.125, 0.02, 6.3, -1.25, 200, 2},   {1, 4.359, 0.5, 6.3, -1.25, 200, 101},
                            {1, 12.3, 1.456, 6.3, -1.25, 200, 200}, {2, -0.004, 0, 6.3, -10, 200, 2},
                            {2, 1.5, 0.25, 6.3, -10, 200, 101},     {2, 3.75, -0.5, 6.3, -10, 200, 200},
                            {0, 0, 0, 0, 0, 0, 0}};
  for (size_t r = 0; r < std::size(rows); ++r) f.form->session().dblMeasMatrix[r] = rows[r];

  const QString head1 = At({{1, " Va (V)  "}, {16, "Ia (mA)"}});
  QCOMPARE(f.save(&FrmSaveData::cmdSaveMeasMX, 0, "m.vmd"),
           (QStringList{
               "Point    Curve     Ia (mA)        Is (mA)       Vg (V)          Va (V)         Vs (V)         Vf (V)",
               At({{1, "1"}, {10, "1"}, {20, " 0.12 "}, {35, " 0.02 "}, {50, "-1.25 "}, {65, " 2 "}, {80, " 200 "}, {95, " 6.3 "}}),
               At({{1, "2"}, {10, "1"}, {20, " 4.35 "}, {35, " 0.5 "}, {50, "-1.25 "}, {65, " 101 "}, {80, " 200 "}, {95, " 6.3 "}}),
               At({{1, "3"}, {10, "1"}, {20, " 12.3 "}, {35, " 1.45 "}, {50, "-1.25 "}, {65, " 200 "}, {80, " 200 "}, {95, " 6.3 "}}),
               At({{1, "1"}, {10, "2"}, {20, "-0.01 "}, {35, " 0 "}, {50, "-10 "}, {65, " 2 "}, {80, " 200 "}, {95, " 6.3 "}}),
               At({{1, "2"}, {10, "2"}, {20, " 1.5 "}, {35, " 0.25 "}, {50, "-10 "}, {65, " 101 "}, {80, " 200 "}, {95, " 6.3 "}}),
               At({{1, "3"}, {10, "2"}, {20, " 3.75 "}, {35, "-0.5 "}, {50, "-10 "}, {65, " 200 "}, {80, " 200 "}, {95, " 6.3 "}}),
           }));
  // Each curve has a heading and is closed by a line holding a single blank. Headings use one
  // decimal, also cut downwards, so -1.25 becomes -1.3.
  QCOMPARE(f.save(&FrmSaveData::cmdSaveList, 0, "l.vmd"),
           (QStringList{head1, " ", " Vg = -1.3  V",
                        At({{1, " 2 "}, {15, " 0.12 "}}), At({{1, " 101 "}, {15, " 4.35 "}}),
                        At({{1, " 200 "}, {15, " 12.3 "}}), " ", " Vg = -10  V",
                        At({{1, " 2 "}, {15, "-0.01 "}}), At({{1, " 101 "}, {15, " 1.5 "}}),
                        At({{1, " 200 "}, {15, " 3.75 "}}), " "}));
  // Without text the column titles and curve headings go, but the blank line after each curve
  // stays, as it is what separates the curves.
  QCOMPARE(f.save(&FrmSaveData::cmdSaveList, 1, "l2.vmd", false),
           (QStringList{At({{1, " 2 "}, {15, " 0.02 "}}), At({{1, " 101 "}, {15, " 0.5 "}}),
                        At({{1, " 200 "}, {15, " 1.45 "}}), " ", At({{1, " 2 "}, {15, " 0 "}}),
                        At({{1, " 101 "}, {15, " 0.25 "}}), At({{1, " 200 "}, {15, "-0.5 "}}), " "}));
  // The signs of one column share a position, so values of one width line up.
  QCOMPARE(f.save(&FrmSaveData::cmdSaveBlock, 0, "b.vmd"),
           (QStringList{head1, At({{16, "Vg = -1.3  V"}, {31, "Vg = -10  V "}}),
                        At({{1, " 2   "}, {15, " 0.12 "}, {30, "-0.01  "}}),
                        At({{1, " 101   "}, {15, " 4.35 "}, {30, " 1.5  "}}),
                        At({{1, " 200   "}, {15, " 12.3 "}, {30, " 3.75  "}})}));
  // The X cell carries two blanks more than in the list form, and the last cell of a line one
  // more.
  QCOMPARE(f.save(&FrmSaveData::cmdSaveBlock, 1, "b2.vmd", false),
           (QStringList{At({{1, " 2   "}, {15, " 0.02 "}, {30, " 0  "}}),
                        At({{1, " 101   "}, {15, " 0.5 "}, {30, " 0.25  "}}),
                        At({{1, " 200   "}, {15, " 1.45 "}, {30, "-0.5  "}})}));
  QVERIFY(f.ui.boxes.empty());
}

void TestDataExport::workedExample() {
  // Type 2, three stepping values, 30 intervals.
  ExportFixture f;
  f.measureType2({-1, -2.5, -4});
  const MeasMatrix &m = f.form->session().dblMeasMatrix;
  const QStringList mx = f.save(&FrmSaveData::cmdSaveMeasMX, 0, "mx.vmd");
  // Three curves of 31 points, since 30 intervals have 31 ends, and one header line. The count is
  // checked first because a wrong size is easier to read than a long list that differs.
  QCOMPARE(mx.size(), 1 + 93);
  QCOMPARE(mx, ExpectedMatrixFile(m, 93));

  QStringList list = {At({{1, " Va (V)  "}, {16, "Ia (mA)"}}), " "};
  QStringList block = {At({{1, " Va (V)  "}, {16, "Ia (mA)"}}),
                       At({{16, "Vg = -1  V"}, {31, "Vg = -2.5  V"}, {46, "Vg = -4  V "}})};
  for (int k = 0; k < 3; ++k) {
    list << QStringLiteral(" Vg = ") + F(f.form->session().setup.dblVar2List[size_t(k)], 1) + QStringLiteral(" V");
    for (int l = 0; l <= 30; ++l) {
      // Curves lie one after the other in the matrix, so point l of curve k is row 31 * k + l. Row
      // 33 is the third point of the second curve.
      const MatrixRow &r = m[size_t(31 * k + l)];
      list << At({{1, F(r[6])}, {15, F(r[1])}});
    }
    list << " ";
  }
  // A block line gathers the same point of each curve, from rows l, 31 + l and 62 + l. Its X value
  // comes from the first curve.
  for (int l = 0; l <= 30; ++l)
    block << At({{1, F(m[size_t(l)][6]) + "  "}, {15, F(m[size_t(l)][1])}, {30, F(m[size_t(31 + l)][1])},
                 {45, F(m[size_t(62 + l)][1]) + " "}});
  const QStringList gotList = f.save(&FrmSaveData::cmdSaveList, 0, "list.vmd");
  QCOMPARE(gotList.size(), 2 + 3 * (1 + 31 + 1));
  QCOMPARE(gotList, list);
  const QStringList gotBlock = f.save(&FrmSaveData::cmdSaveBlock, 0, "block.vmd");
  QCOMPARE(gotBlock.size(), 2 + 31);
  QCOMPARE(gotBlock, block);
  QVERIFY(gotList.join('\n').contains(QStringLiteral("-0.01 "))); // a negative value was printed
}

void TestDataExport::nothingToSave() {
  ExportFixture f;
  f.measureType2({-1, -2});
  // No fit has been computed: the fit block is empty.
  const QStringList lines = f.save(&FrmSaveData::cmdSaveList, 2, "fit.vmd");
  // The refusal comes before anything is written, so no file is left under the chosen name.
  QCOMPARE(lines, QStringList{QStringLiteral("<no file>")});
  QCOMPARE(f.ui.warnings(), QStringList{QStringLiteral("Error, There is no data to be saved")});
  QCOMPARE(int(f.ui.dialogs.size()), 1); // asked for the name first
  QVERIFY(!f.form->findChild<FrmSaveData *>()); // closed all the same

  // An empty current block: the matrix file holds its header alone.
  f.form->cboMeasType->setCurrentIndex(0);
  QCOMPARE(f.save(&FrmSaveData::cmdSaveMeasMX, 0, "empty.vmd").size(), 1);
  f.save(&FrmSaveData::cmdSaveBlock, 1, "empty2.vmd");
  // The second warning belongs to the block save: the matrix save of an empty block passes without
  // one.
  QCOMPARE(f.ui.warnings().size(), 2);
  QVERIFY(!QFile::exists(f.path(QStringLiteral("empty2.vmd"))));
}

void TestDataExport::storedCopyWithTheCurrentHeadings() {
  ExportFixture f;
  f.measureType2({-1, -2}, 2);
  // A copy and not a reference, because the change of type below empties the live block.
  const MeasMatrix measured = f.form->session().dblMeasMatrix;
  f.form->cmdStore->click();
  f.form->cboMeasType->setCurrentIndex(0); // Vg swept, Va stepped; the stored copy stays
  const QStringList lines = f.save(&FrmSaveData::cmdSaveList, 5, "stored.vmd");
  // Two title lines, then for each of the two curves a heading, three points and a blank line, 12
  // in all.
  QCOMPARE(lines.size(), 2 + 2 * (1 + 3 + 1));
  QCOMPARE(lines[0], At({{1, " Vg (V)  "}, {16, "Ia stored (mA)"}}));
  QCOMPARE(lines[2], QStringLiteral(" Va =  200  V"));
  // X from the column of the type now applied (Vg), Y the stored Ia.
  QCOMPARE(lines[3], At({{1, F(-1)}, {15, F(measured[0][1])}}));
  // The headings come from the stepping list of the type now applied. It has one value, 200, so
  // the second stored curve shows the 0 of the unused entry behind it.
  QCOMPARE(lines[7], QStringLiteral(" Va =  0  V"));
  // With 2 intervals a curve has 3 points, so measured[3] opens the second curve.
  QCOMPARE(lines[8], At({{1, F(-2)}, {15, F(measured[3][1])}}));
  QCOMPARE(f.save(&FrmSaveData::cmdSaveList, 6, "is.vmd")[0], At({{1, " Vg (V)  "}, {16, "Is stored (mA)"}}));
}

void TestDataExport::fittedQuantities() {
  // The fit block as the fit leaves it: 100 points per curve, the end marker after the last.
  ExportFixture f;
  // The two types are run through the same checks with the sweep column taken from the session.
  // FitDvDiaColumn then says where dV/dIa is kept for that sweep.
  for (int type : {2, 8}) {
    f.form->cboMeasType->setCurrentIndex(type);
    const int x = f.form->session().setup.intSweepCol, dvdia = FitDvDiaColumn(x);
    for (int k = 1; k <= 2; ++k)
      for (int i = 0; i < kFitPointsPerCurve; ++i) {
        MatrixRow &r = f.form->session().dblMeasMatrix[size_t(kFitBlock + 100 * (k - 1) + i)];
        // Assigning the whole row clears it, so the sweep and dV/dIa columns have to be filled
        // afterwards. Column 1 holds the fitted current and column 2 its slope.
        r = {double(k), 0.5 * k * i, 0.25 * k, 0, 0, 0, 0};
        r[size_t(x)] = 2.0 * i;
        r[size_t(dvdia)] = 4.0 / k;
      }
    f.form->session().dblMeasMatrix[size_t(kFitBlock + 200)][0] = -1;
    const QString name = f.form->lblNameVar1->text();
    struct Q {
      int option;
      QString title, y1;
    };
    for (const Q &q : {Q{2, "Ia fit (mA)", " 0.5 "}, Q{3, "dIa/dV (mA/V)", " 0.25 "}, Q{4, "dV/dIa (V/mA)", " 4 "}}) {
      const QStringList b = f.save(&FrmSaveData::cmdSaveBlock, q.option, "fit.vmd");
      QCOMPARE(b.size(), 2 + 100);
      QCOMPARE(b[0], At({{1, " " + name + " (V)  "}, {16, q.title}}));
      QCOMPARE(b[3], At({{1, " 2   "}, {15, q.y1}, {30, q.option == 4 ? " 2  " : F(2 * q.y1.toDouble()) + " "}}));
    }
  }
}

void TestDataExport::abortedRun() {
  ExportFixture f;
  f.measureType2({-1, -2, -3}, 3);
  // The run stopped after the second point of the last curve.
  f.form->session().dblMeasMatrix[10][0] = -3;
  f.form->session().dblMeasMatrix[11][0] = -3;
  const MeasMatrix &m = f.form->session().dblMeasMatrix;
  QCOMPARE(f.save(&FrmSaveData::cmdSaveMeasMX, 0, "mx.vmd"), ExpectedMatrixFile(m, 10));
  const QStringList list = f.save(&FrmSaveData::cmdSaveList, 0, "l.vmd");
  QCOMPARE(list.size(), 2 + 2 * (1 + 4 + 1) + (1 + 2 + 1));
  // Two title lines and two full curves of six lines each come first, so the short curve starts at
  // index 14.
  QCOMPARE(list.mid(14), (QStringList{" Vg = -3  V", At({{1, F(m[8][6])}, {15, F(m[8][1])}}),
                                      At({{1, F(m[9][6])}, {15, F(m[9][1])}}), " "}));
  const QStringList block = f.save(&FrmSaveData::cmdSaveBlock, 0, "b.vmd");
  QCOMPARE(block.size(), 2 + 4);
  QCOMPARE(block[3], At({{1, F(m[1][6]) + "  "}, {15, F(m[1][1])}, {30, F(m[5][1])}, {45, F(m[9][1]) + " "}}));
  // No value of another curve fills the short curve's places.
  QCOMPARE(block[4], At({{1, F(m[2][6]) + "  "}, {15, F(m[2][1])}, {30, F(m[6][1]) + " "}}));
  QCOMPARE(block[5], At({{1, F(m[3][6]) + "  "}, {15, F(m[3][1])}, {30, F(m[7][1]) + " "}}));
  const QStringList csv = f.save(&FrmSaveData::cmdSaveCsv, 0, "a.csv");
  // The third point is missing from curve 3. Its cell is left empty but keeps its comma, so the
  // number of columns stays the same.
  QVERIFY(csv[3].endsWith(QLatin1Char(',')));
  QCOMPARE(csv[3].count(QLatin1Char(',')), 3);
}

void TestDataExport::csvReadsBackAsTheMatrix() {
  ExportFixture f;
  f.measureType2({-1, -2.5, -4}, 20);
  // The text files follow the locale's separator; the CSV keeps '.' and every digit.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QStringList csv = f.save(&FrmSaveData::cmdSaveCsv, 1, "is.csv");
  const QStringList list = f.save(&FrmSaveData::cmdSaveList, 1, "is.vmd");
  // The default locale is put back before the first comparison. A failing QCOMPARE returns at once
  // and would otherwise leave the German locale to the tests that follow.
  QLocale::setDefault(QLocale::c());
  QCOMPARE(list[3], At({{1, " 2 "}, {15, F(f.form->session().dblMeasMatrix[0][2]).replace('.', ',')}}));

  QCOMPARE(csv.size(), 1 + 21);
  QCOMPARE(csv[0], QStringLiteral("Va (V),Vg = -1 V,Vg = -2.5 V,Vg = -4 V"));
  const MeasMatrix &m = f.form->session().dblMeasMatrix;
  for (int l = 0; l <= 20; ++l) {
    const QStringList cells = csv[l + 1].split(QLatin1Char(','));
    QCOMPARE(cells.size(), 4);
    bool ok = false;
    QCOMPARE(cells[0].toDouble(&ok), m[size_t(l)][6]);
    QVERIFY(ok);
    for (int k = 0; k < 3; ++k) {
      // With 20 intervals each curve has 21 rows, so cell k + 1 of this line belongs to row 21 * k
      // + l.
      QCOMPARE(cells[k + 1].toDouble(&ok), m[size_t(21 * k + l)][2]); // exactly, every digit
      QVERIFY(ok);
    }
  }
}

void TestDataExport::windowAndDialogs() {
  ExportFixture f;
  f.measureType2({-1});
  FrmSaveData *w = f.window();
  QVERIFY(w->isVisible());
  QCOMPARE(w->objectName(), QStringLiteral("frmSaveData"));
  QCOMPARE(w->windowTitle(), QStringLiteral("Save Data"));
  QCOMPARE(w->fraSaveData->title(), QStringLiteral("Save Data"));
  QCOMPARE(w->fraParameter->title(), QStringLiteral("Parameter: "));
  QStringList captions;
  // The seven radio buttons share one object name. Their order here is the option number that
  // save() passes on, so a new caption in the middle would shift the options used in the other
  // tests.
  for (QRadioButton *o : w->findChildren<QRadioButton *>(QStringLiteral("Option1"))) captions << o->text();
  QCOMPARE(captions, (QStringList{"Ia", "Is", "fitted Ia", "dIa/dV", "dV/dIa", "Ia stored", "Is stored"}));
  QCOMPARE(w->Option1[4]->property("index").toInt(), 4);
  QVERIFY(w->Option1[0]->isChecked());
  QVERIFY(w->chkAddText->isChecked());
  QCOMPARE(w->cmdSaveMeasMX->text(), QStringLiteral("Save Measurement Matrix"));
  QCOMPARE(w->cmdSaveBlock->text(), QStringLiteral("Save as Block"));
  QCOMPARE(w->cmdSaveList->text(), QStringLiteral("Save as List"));
  QCOMPARE(w->cmdSaveCsv->text(), QStringLiteral("Save as CSV"));
  QCOMPARE(w->chkAddText->text(), QStringLiteral("Add Text"));
  SaveScreenshot(w, QStringLiteral("files-save-data"));

  // Closed with its close box it is unloaded: the next opening starts afresh.
  w->Option1[3]->click();
  w->chkAddText->setChecked(false);
  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  w = f.window();
  QVERIFY(w->Option1[0]->isChecked() && w->chkAddText->isChecked());

  // Cancelled: nothing written, the window closes.
  f.ui.fileNames.push_back(QString());
  w->cmdSaveList->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(!f.form->findChild<FrmSaveData *>());
  f.save(&FrmSaveData::cmdSaveCsv, 0, "t.csv");
  f.save(&FrmSaveData::cmdSaveMeasMX, 0, "typed-without-extension");
  QVERIFY(QFile::exists(f.path(QStringLiteral("typed-without-extension"))));
  // The cancelled list save, the CSV save and the matrix save each asked once. The CSV save is the
  // one at index 1 and has its own filter.
  QCOMPARE(int(f.ui.dialogs.size()), 3);
  for (size_t i = 0; i < 3; ++i) {
    const ui::FileDialogRequest &r = f.ui.dialogs[i];
    QCOMPARE(r.filter, i == 1 ? QStringLiteral("CSV file (*.csv)") : QStringLiteral("Velmor datafile (*.vmd)"));
    QCOMPARE(QDir(r.directory), QDir(f.dir.path()));
    QVERIFY(r.confirmOverwrite);
    QVERIFY(r.defaultSuffix.isEmpty());
  }
  QVERIFY(f.ui.boxes.empty());
}

void TestDataExport::failedWrite() {
  ExportFixture f;
  f.measureType2({-1});
  // A folder that already has the chosen name cannot be opened as a file. The save after it fails
  // for another reason, its parent folder not existing.
  QDir(f.dir.path()).mkdir(QStringLiteral("taken.vmd"));
  f.save(&FrmSaveData::cmdSaveList, 0, "taken.vmd");
  f.save(&FrmSaveData::cmdSaveMeasMX, 0, "no-such-folder/m.vmd");
  QCOMPARE(f.ui.warnings().size(), 2);
  QVERIFY(f.ui.warnings()[0].contains(QDir::toNativeSeparators(f.path(QStringLiteral("taken.vmd")))));
  QVERIFY(f.ui.warnings()[1].contains(QStringLiteral("no-such-folder")));

  // A failed replacement leaves the old file as it was.
  f.save(&FrmSaveData::cmdSaveList, 0, "kept.vmd");
  const QStringList before = FileLines(f.path(QStringLiteral("kept.vmd")));
  // The folder loses its write permission, not the file, so no new file can be made in it and no
  // entry replaced.
  QFile::setPermissions(f.dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  f.form->cboMeasType->setCurrentIndex(2); // the current block is empty now
  f.save(&FrmSaveData::cmdSaveMeasMX, 0, "kept.vmd");
  // Write permission is given back before the check, so that the saves below and the removal of
  // the folder can work even if the comparison fails.
  QFile::setPermissions(f.dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (f.ui.warnings().size() == 3) // root writes anyway
    QCOMPARE(FileLines(f.path(QStringLiteral("kept.vmd"))), before);

  // A disk that fills up part-way through: the last bytes fail only when the file is closed.
  f.ui.clear();
  f.save(&FrmSaveData::cmdSaveList, 0, "kept.vmd");
  const QStringList kept = FileLines(f.path(QStringLiteral("kept.vmd")));
  // Two curves now, so a file that was replaced or cut short could not equal the lines kept above.
  f.measureType2({-1, -2});
  {
    // The limit is a local of this block, so it covers this one save and not the reading and
    // checks after it.
    const FileSizeLimit limit(100);
    f.save(&FrmSaveData::cmdSaveMeasMX, 0, "kept.vmd");
  }
  QCOMPARE(f.ui.warnings().size(), 1);
  QVERIFY(f.ui.warnings()[0].contains(QDir::toNativeSeparators(f.path(QStringLiteral("kept.vmd")))));
  QCOMPARE(FileLines(f.path(QStringLiteral("kept.vmd"))), kept);
}

QTEST_MAIN(TestDataExport)
#include "tst_dataexport.moc"
