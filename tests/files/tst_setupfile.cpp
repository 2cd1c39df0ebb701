// SPDX-License-Identifier: GPL-3.0-or-later
// Setup files: the exact lines, saving and opening every stored setting with the handlers
// the reader runs, and damaged files that change nothing.
#include "Fixture.h"
#include "files/SetupFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// Written by hand: the file of a fresh start with the plot ranges set below. The comments
// are those the file has always carried, typos included.
const char *const kFreshFile = R"vms( 19500        external heater voltage (*1000)
 0            external heater flag
 0            system variable 3
 0            system variable 4
 0            system variable 5
 0            system variable 6
 0            system variable 7
 0            system variable 8
 0            system variable 9
 0            system variable 10
 0            measurement type
-10000        Variable 1 Start (*1000)
 0            Variable 1 Stop (*1000)
 10           Variable 1 number of intervals
 0            Variable 1 log/lin
 200000       Constant 1 (*1000)
 6300         Constant 2 (*1000)
 0            Delay (*1000)
 1            number of stepping variables
 200000       stepping variable:   1 
 8            Ia Range
 8            Is Range
 6            no. Averagings
 0            Compliance
 0            spare measurement variable 1
 0            spare measurement variable 2
 0            spare measurement variable 3
 0            spare measurement variable 4
 0            spare measurement variable 5
 1            Y1 axis variable
 0            Y2 axis variable
 1            Y1 marker
 4            Y2 marker
 1            Y1 line style
 2            Y2 line style
 0            X axis scaling
 0            Y1 axis scaling
 0            Y2 axis scaling
-10000        Xmin (*1000)
 0            Y1min (*1000)
 0            Y2min (*1000)
 0            Xmax (*1000)
 6300         Y1max (*1000)
 0            Y2max (*1000)
 10           number of X-ticks
 10           number of Y1-ticks
 10           number of Y2-ticks
 3            degree of polynom
 0            Pmax 
 0            Rload 
 0            Keep Plot check box
 1            Color check box
 1            Grid check box
 1            title off flag
 0            title top flag
 0            title top flag
Title
 0            spare graph variable 1
 0            spare graph variable 2
 0            spare graph variable 3
 0            spare graph variable 4
 0            spare graph variable 5
 0            pinning position  0 
 0            pinning position  1 
 0            pinning position  2 
 0            pinning position  3 
 0            pinning position  4 
 0            pinning position  5 
 0            pinning position  6 
 0            pinning position  7 
 0            pinning position  8 
 0            pinning position  9 
 0            pinning position  10 
 0            pinning position  11 
 0            pinning position  12 
 0            pinning position  13 
 0            pinning position  14 
 0            pinning position  15 
 0            pinning position  16 
 0            pinning position  17 
 0            pinning position  18 
 0            pinning position  19 
 0            pinning position  20 
 1            spare variable  1 
 2            spare variable  2 
 3            spare variable  3 
 4            spare variable  4 
 5            spare variable  5 
 6            spare variable  6 
 7            spare variable  7 
 8            spare variable  8 
 9            spare variable  9 
 10           spare variable  10 
 11           spare variable  11 
 12           spare variable  12 
 13           spare variable  13 
 14           spare variable  14 
 15           spare variable  15 
 16           spare variable  16 
 17           spare variable  17 
 18           spare variable  18 
 19           spare variable  19 
 20           spare variable  20 
 0             0 means this is not yet the end of file
 1            Quick Test: triode of pentode flag
 250000       Quick Test: triode anode voltage setpoint (*1000)
 10000        Quick Test: triode anode voltage step in procenten (*1000)
 250000       Quick Test: triode screen voltage setpoint (*1000)
 10000        Quick Test: triode screen voltage step in procenten (*1000)
-10000        Quick Test: triode grid voltage setpoint (*1000)
 10000        Quick Test: triode grid voltage step in procenten (*1000)
 1000         Quick Test: triode nominal anode1 current (*1000)
 1000         Quick Test: triode nominal anode2 current (*1000)
 250000       Quick Test: pentode anode voltage setpoint (*1000)
 10000        Quick Test: pentode anode voltage step in procenten (*1000)
 250000       Quick Test: pentode screen voltage setpoint (*1000)
 10000        Quick Test: pentode screen voltage step in procenten (*1000)
-10000        Quick Test: pentode grid voltage setpoint (*1000)
 10000        Quick Test: pentode grid voltage step in procenten (*1000)
 1000         Quick Test: pentode nominal anode1 current (*1000)
 1            spare variable  1 
 2            spare variable  2 
 3            spare variable  3 
 4            spare variable  4 
 5            spare variable  5 
 6            spare variable  6 
 7            spare variable  7 
 8            spare variable  8 
 9            spare variable  9 
 10           spare variable  10 
 11           spare variable  11 
 12           spare variable  12 
 13           spare variable  13 
 14           spare variable  14 
 15           spare variable  15 
 16           spare variable  16 
 17           spare variable  17 
 18           spare variable  18 
 19           spare variable  19 
 20           spare variable  20 
-1             -1 means this is the end of file
)vms";

// The raw string has bare line feeds, while setup files end their lines with CR LF.
QByteArray Crlf(const char *text) { return QByteArray(text).replace("\n", "\r\n"); }

// A file that cannot be opened gives a marker text, so it is not mistaken for an empty one.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteAll(const QString &path, const QByteArray &data) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// Seventeen significant digits are enough to tell any two different doubles apart, so no change is
// lost when snapshots are compared as text.
QString N(double v) { return QString::number(v, 'g', 17); }
QString B(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// Every setting a setup file keeps, read from the window and its state.
struct Setting {
  const char *name;
  // A plain function pointer is enough, since the lambdas in the table capture nothing and reach
  // the state through the form they are given.
  QString (*get)(Form1 &);
};
// Snapshot reads this table in order. A setting added here is compared by each test that takes a
// snapshot, and ChangeEverything must then move it as well, because saveAndOpenRestoreEverything
// demands that each entry differ from its start-up value.
const Setting kSettings[] = {
    {"dblVheat", [](Form1 &f) { return N(f.session().dblVheat); }},
    {"chkExtVheat", [](Form1 &f) { return B(f.chkExtVheat->isChecked()); }},
    {"txtVheat shown", [](Form1 &f) { return B(!f.txtVheat->isHidden()); }},
    {"intMeasType", [](Form1 &f) { return N(f.session().setup.intMeasType); }},
    {"cboMeasType", [](Form1 &f) { return N(f.cboMeasType->currentIndex()); }},
    {"lblNameVar1", [](Form1 &f) { return f.lblNameVar1->text(); }},
    {"dblVar1Start", [](Form1 &f) { return N(f.session().setup.dblVar1Start); }},
    {"dblVar1Stop", [](Form1 &f) { return N(f.session().setup.dblVar1Stop); }},
    {"intVar1Nintv", [](Form1 &f) { return N(f.session().setup.intVar1Nintv); }},
    {"chkMeasLog", [](Form1 &f) { return B(f.chkMeasLog->isChecked()); }},
    {"dblConst1", [](Form1 &f) { return N(f.session().setup.dblConst1); }},
    {"dblConst2", [](Form1 &f) { return N(f.session().setup.dblConst2); }},
    {"dblDelay", [](Form1 &f) { return N(f.session().setup.dblDelay); }},
    {"dblVar2List", [](Form1 &f) {
       // Only the first intVar2Count values are read, as these are the ones a setup file carries.
       // The entries behind them may differ without harm.
       QStringList l;
       for (int i = 0; i < f.session().setup.intVar2Count; ++i) l << N(f.session().setup.dblVar2List[size_t(i)]);
       return l.join(QLatin1Char(' '));
     }},
    {"set-up fields", [](Form1 &f) {
       // The texts on show are compared as well as the numbers behind them, so a reader that sets
       // the session but forgets the fields is caught.
       return FieldTexts(&f, QStringLiteral("txtMeasStart txtMeasStop txtMeasNintv txtVar2 "
                                            "txtConst1 txtConst2 txtDelay txtVheat"));
     }},
    {"cboIaRange", [](Form1 &f) { return N(f.cboIaRange->currentIndex()); }},
    {"cboIsRange", [](Form1 &f) { return N(f.cboIsRange->currentIndex()); }},
    {"cboAverage", [](Form1 &f) { return N(f.cboAverage->currentIndex()); }},
    {"cboCompliance", [](Form1 &f) { return N(f.cboCompliance->currentIndex()); }},
    {"cboY1Var", [](Form1 &f) { return N(f.cboY1Var->currentIndex()); }},
    {"cboY2Var", [](Form1 &f) { return N(f.cboY2Var->currentIndex()); }},
    {"cboY1Marker", [](Form1 &f) { return N(f.cboY1Marker->currentIndex()); }},
    {"cboY2Marker", [](Form1 &f) { return N(f.cboY2Marker->currentIndex()); }},
    {"cboY1Line", [](Form1 &f) { return N(f.cboY1Line->currentIndex()); }},
    {"cboY2Line", [](Form1 &f) { return N(f.cboY2Line->currentIndex()); }},
    {"cboXScale", [](Form1 &f) { return N(f.cboXScale->currentIndex()); }},
    {"cboY1Scale", [](Form1 &f) { return N(f.cboY1Scale->currentIndex()); }},
    {"cboY2Scale", [](Form1 &f) { return N(f.cboY2Scale->currentIndex()); }},
    {"plot ranges", [](Form1 &f) {
       const PlotState &p = f.session().plot;
       return QStringList{N(p.dblPlotXmin), N(p.dblPlotXmax), N(p.intPlotXticks), N(p.dblPlotY1min),
                          N(p.dblPlotY1max), N(p.intPlotY1ticks), N(p.dblPlotY2min),
                          N(p.dblPlotY2max), N(p.intPlotY2ticks)}
           .join(QLatin1Char(' '));
     }},
    {"plot fields", [](Form1 &f) {
       return FieldTexts(&f, QStringLiteral("txtXmin txtXmax txtXmajor txtY1min txtY1max txtY1major "
                                            "txtY2min txtY2max txtY2major"));
     }},
    {"txtDegree", [](Form1 &f) { return f.txtDegree->text(); }},
    {"txtPmax", [](Form1 &f) { return f.txtPmax->text(); }},
    {"txtRload", [](Form1 &f) { return f.txtRload->text(); }},
    {"chkKeepPlot", [](Form1 &f) { return B(f.chkKeepPlot->isChecked()); }},
    {"chkColor", [](Form1 &f) { return B(f.chkColor->isChecked()); }},
    {"chkGrid", [](Form1 &f) { return B(f.chkGrid->isChecked()); }},
    {"title position", [](Form1 &f) {
       // The three buttons are joined into one text, such as 001 for the title in the graph, so
       // the entry changes whichever of them is chosen.
       return B(f.optTitleOff->isChecked()) + B(f.optTitleTop->isChecked()) +
              B(f.optTitleGraph->isChecked());
     }},
    {"txtTitle", [](Form1 &f) { return f.txtTitle->text(); }},
    {"pins", [](Form1 &f) {
       QStringList l;
       for (int16_t p : f.session().intPins) l << N(p);
       return l.join(QLatin1Char(' '));
     }},
    {"intQTtype", [](Form1 &f) { return N(f.session().intQTtype); }},
    {"quick-test settings", [](Form1 &f) {
       return QStringList{N(f.session().dblQTTVa1), N(f.session().dblQTTVa1Proc), N(f.session().dblQTTVa2), N(f.session().dblQTTVa2Proc),
                          N(f.session().dblQTTVg), N(f.session().dblQTTVgProc), N(f.session().dblQTTIa1Nom), N(f.session().dblQTTIa2Nom),
                          N(f.session().dblQTPVa), N(f.session().dblQTPVaProc), N(f.session().dblQTPVs), N(f.session().dblQTPVsProc),
                          N(f.session().dblQTPVg), N(f.session().dblQTPVgProc), N(f.session().dblQTPIaNom)}
           .join(QLatin1Char(' '));
     }},
};

// The order is that of kSettings, so entry i of two snapshots is the same setting. The name in
// front tells which one differs when a comparison fails.
QStringList Snapshot(Form1 &f) {
  QStringList out;
  for (const Setting &s : kSettings) out << QString::fromLatin1(s.name) + QStringLiteral(": ") + s.get(f);
  return out;
}

// A setting of every kind away from its start-up value.
void ChangeEverything(AppFixture &a) {
  Form1 &f = *a.form;
  f.session().dblVheat = 12.6;
  // Ticking the box asks a question, and its answer must be waiting before the box changes.
  a.ui.answers.push_back(true);
  f.chkExtVheat->setChecked(true);
  // The type comes before the values below, because choosing a type loads its own set-up and would
  // overwrite them.
  f.cboMeasType->setCurrentIndex(3);
  // The file keeps thousandths, so the voltages here have no more than three decimals and come
  // back unchanged: 5.5 is written as 5500 and 250.25 as 250250.
  f.session().setup.dblVar1Start = 5.5;
  f.session().setup.dblVar1Stop = 250.25;
  f.session().setup.intVar1Nintv = 40;
  f.chkMeasLog->setChecked(true);
  f.session().setup.dblConst1 = -12.5;
  f.session().setup.dblConst2 = 4.125;
  f.session().setup.dblDelay = 2;
  // The whole list is cleared first, so no stepping value of the type's own set-up remains behind
  // the three set here.
  f.session().setup.dblVar2List = {};
  f.session().setup.dblVar2List[0] = 100;
  f.session().setup.dblVar2List[1] = 150.5;
  f.session().setup.dblVar2List[2] = 275;
  f.session().setup.intVar2Count = 3;
  // The values were set in the session directly. This brings the text fields into line with them,
  // which the snapshots compare too.
  f.UpdateMeasFields();
  f.cboIaRange->setCurrentIndex(3);
  f.cboIsRange->setCurrentIndex(5);
  f.cboAverage->setCurrentIndex(2);
  f.cboCompliance->setCurrentIndex(7);
  f.cboY1Var->setCurrentIndex(2);
  f.cboY2Var->setCurrentIndex(6);
  f.cboY1Marker->setCurrentIndex(3);
  f.cboY2Marker->setCurrentIndex(2);
  f.cboY1Line->setCurrentIndex(4);
  f.cboY2Line->setCurrentIndex(3);
  f.cboXScale->setCurrentIndex(1);
  f.cboY1Scale->setCurrentIndex(1);
  f.cboY2Scale->setCurrentIndex(3);
  f.session().plot.dblPlotXmin = 10;
  f.session().plot.dblPlotXmax = 300;
  f.session().plot.intPlotXticks = 8;
  f.session().plot.dblPlotY1min = 0.5;
  f.session().plot.dblPlotY1max = 45.5;
  f.session().plot.intPlotY1ticks = 5;
  f.session().plot.dblPlotY2min = 1;
  f.session().plot.dblPlotY2max = 900;
  f.session().plot.intPlotY2ticks = 3;
  f.UpdateGraphFields();
  f.txtDegree->setText(QStringLiteral("5"));
  f.txtPmax->setText(QStringLiteral("2.5"));
  f.txtRload->setText(QStringLiteral("47.25"));
  f.chkKeepPlot->setChecked(true);
  f.chkColor->setChecked(false);
  f.chkGrid->setChecked(false);
  f.optTitleGraph->setChecked(true);
  // Blanks at both ends, a comma and quotation marks would show a reader that trims the title or
  // takes it apart.
  f.txtTitle->setText(QStringLiteral("  EL84, \"matched\" pair "));
  // The lowest value 1 and the highest 14 are both used, and index 20 is the last pinning
  // position.
  f.session().intPins[3] = 1;
  f.session().intPins[13] = 7;
  f.session().intPins[20] = 14;
  f.session().intQTtype = 2;
  double v = 100;
  // The values run from 101.5 to 122.5 in steps of 1.5 and are all different, so two settings
  // exchanged in the writer or the reader would be noticed.
  for (double *q : {&f.session().dblQTTVa1, &f.session().dblQTTVa1Proc, &f.session().dblQTTVa2, &f.session().dblQTTVa2Proc, &f.session().dblQTTVg,
                    &f.session().dblQTTVgProc, &f.session().dblQTTIa1Nom, &f.session().dblQTTIa2Nom, &f.session().dblQTPVa, &f.session().dblQTPVaProc,
                    &f.session().dblQTPVs, &f.session().dblQTPVsProc, &f.session().dblQTPVg, &f.session().dblQTPVgProc, &f.session().dblQTPIaNom})
    *q = (v += 1.5);
}

// save() and open() queue the file name and then click the button, as the dialog takes its answer
// from the queue. A test that opens a file with the other heater option must also queue the answer
// to that question beforehand.
struct SetupFixture : AppFixture {
  SetupFixture() { ui.clear(); } // the new calibration file's notice
  void save(const QString &name) {
    ui.fileNames.push_back(path(name));
    form->cmdSaveSetup->click();
  }
  void open(const QString &name) {
    ui.fileNames.push_back(path(name));
    form->cmdOpenSetup->click();
  }
  // The lines of a file saved from the changed settings.
  QList<QByteArray> changedFileLines() {
    // The form keeps the changed settings afterwards, so tests make a new form before they open a
    // file. The lines lose their line feed but keep their CR, and Join relies on that when it
    // writes them back.
    ChangeEverything(*this);
    save(QStringLiteral("changed.vms"));
    QList<QByteArray> lines = ReadAll(path(QStringLiteral("changed.vms"))).split('\n');
    lines.removeLast(); // after the last line end
    return lines;
  }
};

// Only the line feed is added. A line put in by hand needs its own CR to keep the format of the
// rest.
QByteArray Join(const QList<QByteArray> &lines) {
  QByteArray out;
  for (const QByteArray &l : lines) out += l + '\n';
  return out;
}

} // namespace

class TestSetupFile : public QObject {
  Q_OBJECT
private slots:
  void freshFileByteForByte();
  void scaledValuesRoundHalfEven();
  void saveAndOpenRestoreEverything();
  void openedDegreeIsTheFallbackOfBadText();
  void titlesKeepEveryCharacter_data();
  void titlesKeepEveryCharacter();
  void savedDegreeIsThePlots_data();
  void savedDegreeIsThePlots();
  void dialogs();
  void markerEndsFileKeepsQuickTest();
  void outOfLimitValuesTakenOverReportedAtCommit();
  void heaterQuestionAnsweredNo();
  void badFiles_data();
  void badFiles();
  void unreadableAndUnwritable();
  void extremeValuesAreHarmless();
  void parserSurvivesDamage();
};

void TestSetupFile::freshFileByteForByte() {
  SetupFixture f;
  PlotState &p = f.form->session().plot;
  // The plot ranges are set here by hand, so that the expected text can state them: -10 becomes
  // -10000 and 6.3 becomes 6300.
  p.dblPlotXmin = -10;
  p.dblPlotXmax = 0;
  p.dblPlotY1min = 0;
  p.dblPlotY1max = 6.3;
  p.dblPlotY2min = 0;
  // Half a thousandth scales to 0.5 and goes to the even neighbour, so the Y2max line holds 0.
  p.dblPlotY2max = 0.0005;
  p.intPlotXticks = p.intPlotY1ticks = p.intPlotY2ticks = 10;
  f.save(QStringLiteral("fresh.vms"));
  const QByteArray written = ReadAll(f.path(QStringLiteral("fresh.vms")));
  QCOMPARE(written, Crlf(kFreshFile));
  // One stepping value, so 140 + 1 lines. The count also shows that the last line ends with a line
  // feed.
  QCOMPARE(written.count('\n'), 141);
  QVERIFY(f.ui.boxes.empty());
}

void TestSetupFile::scaledValuesRoundHalfEven() {
  files::SetupData d;
  d.intVar2Count = 4;
  d.dblVar2List[0] = 6.3;
  d.dblVar2List[1] = 0.0005;  // half of the last kept digit: to the even neighbour, 0
  d.dblVar2List[2] = 0.0015;  // 2
  d.dblVar2List[3] = -2.0025; // -2002
  const QStringList lines = files::SetupFileLines(d);
  QCOMPARE(lines.size(), 144);
  QCOMPARE(lines.mid(19, 4), (QStringList{
                                 QStringLiteral(" 6300         stepping variable:   1 "),
                                 QStringLiteral(" 0            stepping variable:   2 "),
                                 QStringLiteral(" 2            stepping variable:   3 "),
                                 QStringLiteral("-2002         stepping variable:   4 "),
                             }));
  const auto back = files::ParseSetupFile(lines);
  // The result holds no data when a file was refused, so this must be checked before the values
  // are read through it.
  QVERIFY(back.data);
  QCOMPARE(back.data->dblVar2List[0], 6.3);
  // What rounding took away does not come back: 0.0005 was written as 0 and -2.0025 as -2002.
  QCOMPARE(back.data->dblVar2List[1], 0.0);
  QCOMPARE(back.data->dblVar2List[3], -2.002);
}

void TestSetupFile::saveAndOpenRestoreEverything() {
  SetupFixture f;
  // Taken before anything changes, as the yardstick for the new form below and for proving that
  // each setting moved.
  const QStringList fresh = Snapshot(*f.form);
  ChangeEverything(f);
  const QStringList changed = Snapshot(*f.form);
  f.save(QStringLiteral("all.vms"));
  QVERIFY(f.ui.warnings().isEmpty());

  // A new start, then the file: the heater option differs, so its question comes first.
  f.form = std::make_unique<Form1>();
  // The new form starts with the start-up values, so whatever the snapshot holds after opening has
  // come from the file.
  QCOMPARE(Snapshot(*f.form), fresh);
  f.ui.clear();
  f.ui.answers.push_back(true);
  f.open(QStringLiteral("all.vms"));
  const QStringList restored = Snapshot(*f.form);
  for (int i = 0; i < changed.size(); ++i) {
    QCOMPARE(restored[i], changed[i]);
    QVERIFY2(restored[i] != fresh[i], qPrintable(restored[i])); // each setting really moved
  }
  QCOMPARE(f.ui.texts(), QStringList{QStringLiteral("Changing the heater supply source will force a "
                                                    "restart of the GUI. Do you want to continue?")});
  // The one answer queued above was enough: no other handler that ran while the file was read
  // asked a question.
  QCOMPARE(f.ui.unexpectedQuestions, 0);

  // Saving again gives the same bytes.
  f.save(QStringLiteral("again.vms"));
  // Values that were rounded or scaled wrongly on the way in would show up here as different
  // bytes.
  QCOMPARE(ReadAll(f.path(QStringLiteral("again.vms"))), ReadAll(f.path(QStringLiteral("all.vms"))));
}

void TestSetupFile::openedDegreeIsTheFallbackOfBadText() {
  SetupFixture f;
  f.form->txtDegree->setText(QStringLiteral("7"));
  f.save(QStringLiteral("degree7.vms"));
  // The new form starts at degree 3, so the 7 can reach it only through the file.
  f.form = std::make_unique<Form1>();
  f.ui.clear();
  f.open(QStringLiteral("degree7.vms"));
  f.form->txtDegree->setText(QStringLiteral("abc"));
  // Return commits the text. The value put back must be the 7 that was opened: a 3 would mean that
  // opening changed the field but not the degree remembered for bad input.
  QTest::keyClick(f.form->txtDegree, Qt::Key_Return);
  QCOMPARE(f.ui.warnings(), QStringList{QStringLiteral("\"abc\" is not a number; the previous value is kept")});
  QCOMPARE(f.form->txtDegree->text(), QStringLiteral("7"));
}

void TestSetupFile::titlesKeepEveryCharacter_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<QByteArray>("line"); // the title line as written
  // The euro sign and the micro sign are single bytes in code page 1252. The literals are split
  // before the A because it is a hex digit and would be taken into the escape.
  QTest::newRow("code page 1252") << QString::fromUtf8("EL84 \xE2\x82\xAC 4 \xC2\xB5" "A") << QByteArray("EL84 \x80 4 \xB5" "A");
  // Omega is not in code page 1252, so the whole line is written as UTF-8. The euro sign then
  // takes three bytes where it took one above.
  QTest::newRow("beyond it: UTF-8") << QString::fromUtf8("EL84 4.7 k\xCE\xA9 \xE2\x82\xAC")
                                   << QByteArray("EL84 4.7 k\xCE\xA9 \xE2\x82\xAC");
}

void TestSetupFile::titlesKeepEveryCharacter() {
  QFETCH(QString, title);
  QFETCH(QByteArray, line);
  SetupFixture f;
  f.form->txtTitle->setText(title);
  f.save(QStringLiteral("title.vms"));
  QCOMPARE(ReadAll(f.path(QStringLiteral("title.vms"))).split('\n').value(56), line + '\r');
  f.form = std::make_unique<Form1>();
  f.ui.clear();
  f.open(QStringLiteral("title.vms"));
  QVERIFY(f.ui.warnings().isEmpty());
  QCOMPARE(f.form->txtTitle->text(), title);
}

void TestSetupFile::savedDegreeIsThePlots_data() {
  QTest::addColumn<QString>("committed"); // typed and entered first
  QTest::addColumn<QString>("typed");     // then typed, not entered
  QTest::addColumn<QString>("line");
  QTest::newRow("a number") << "5" << "7" << " 7            degree of polynom";
  // The committed degree differs from the start-up degree 3 here and in the next row, so the
  // result shows that the last entered value is used and not the first one.
  QTest::newRow("no number: the last good degree") << "7" << "abc" << " 7            degree of polynom";
  QTest::newRow("empty: the last good degree") << "4" << "" << " 4            degree of polynom";
  // The line holds the degree the fit would use, limited to 0 to 25, and not the number typed.
  QTest::newRow("above 25: the fit's 25") << "5" << "40" << " 25           degree of polynom";
  QTest::newRow("below 0: the fit's 0") << "5" << "-2" << " 0            degree of polynom";
  QTest::newRow("a fraction: the nearest") << "5" << "4.6" << " 5            degree of polynom";
}

void TestSetupFile::savedDegreeIsThePlots() {
  QFETCH(QString, committed);
  QFETCH(QString, typed);
  QFETCH(QString, line);
  SetupFixture f;
  // Entering commits the first text and makes it the last good degree. The second text is only
  // placed in the field, so it is still uncommitted when the save button is clicked.
  TypeAndEnter(f.form->txtDegree, committed);
  f.form->txtDegree->setText(typed);
  f.save(QStringLiteral("degree.vms"));
  // Saving settles bad text on its own and shows no message, unlike entering it.
  QVERIFY(f.ui.warnings().isEmpty());
  const QList<QByteArray> lines = ReadAll(f.path(QStringLiteral("degree.vms"))).split('\n');
  QCOMPARE(lines.value(47), line.toLatin1() + '\r');
}

void TestSetupFile::dialogs() {
  SetupFixture f;
  // An empty name stands for a cancelled dialog.
  f.ui.fileNames.push_back(QString()); // cancelled: nothing written
  f.form->cmdSaveSetup->click();
  f.ui.fileNames.push_back(QString()); // cancelled: nothing read
  f.form->cmdOpenSetup->click();
  QCOMPARE(int(f.ui.dialogs.size()), 2);
  for (const ui::FileDialogRequest &r : f.ui.dialogs) {
    QCOMPARE(r.filter, QStringLiteral("Velmor setup-file (*.vms)"));
    QCOMPARE(QDir(r.directory), QDir(f.dir.path()));
    QVERIFY(r.confirmOverwrite);
    QVERIFY(r.defaultSuffix.isEmpty());
  }
  // The calibration file made at the start is the only file in the folder, so the cancelled save
  // left nothing behind.
  QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Velmor_3p10.cal")});
  QVERIFY(f.ui.boxes.empty());

  // A name typed without extension is used as it is.
  f.save(QStringLiteral("tube"));
  QVERIFY(QFile::exists(f.path(QStringLiteral("tube"))));
}

void TestSetupFile::markerEndsFileKeepsQuickTest() {
  SetupFixture f;
  QList<QByteArray> lines = f.changedFileLines();
  const int marker = 103 + 3 - 1; // 0-based: 103 + N lines up to and with the marker line
  QVERIFY(lines[marker].contains("0 means this is not yet the end of file"));
  lines = lines.mid(0, marker + 1);
  // With -1 the reader stops here and needs none of the quick-test lines. The minus sign takes the
  // place of the leading blank, and the CR is written out because the whole line is replaced.
  lines[marker] = "-1            -1 means this is the end of file\r";
  WriteAll(f.path(QStringLiteral("short.vms")), Join(lines));

  f.form = std::make_unique<Form1>();
  // These values are in neither the file nor the start-up state as a set, so finding them after
  // opening shows that the short file left them alone.
  f.form->session().intQTtype = 2;
  f.form->session().dblQTPVa = 123;
  f.form->session().dblQTTIa2Nom = 4.5;
  f.ui.clear();
  // The file has the external heater on and the new form has it off, so opening asks the heater
  // question.
  f.ui.answers.push_back(true);
  f.open(QStringLiteral("short.vms"));
  QVERIFY(f.ui.warnings().isEmpty());
  QCOMPARE(f.form->txtTitle->text(), QStringLiteral("  EL84, \"matched\" pair ")); // the rest is read
  QCOMPARE(f.form->session().intPins[20], int16_t(14));
  QCOMPARE(f.form->session().intQTtype, int16_t(2));
  QCOMPARE(f.form->session().dblQTPVa, 123.0);
  QCOMPARE(f.form->session().dblQTTIa2Nom, 4.5);
}

void TestSetupFile::outOfLimitValuesTakenOverReportedAtCommit() {
  SetupFixture f;
  f.save(QStringLiteral("fresh.vms"));
  QList<QByteArray> lines = ReadAll(f.path(QStringLiteral("fresh.vms"))).split('\n');
  lines[11] = "-60000        Variable 1 Start (*1000)\r"; // type 0 starts at -50 V at the lowest
  lines[13] = " 500          Variable 1 number of intervals\r";
  // The empty text after the last line feed is dropped, as Join would turn it into an extra line.
  lines.removeLast();
  WriteAll(f.path(QStringLiteral("wide.vms")), Join(lines));
  f.open(QStringLiteral("wide.vms"));
  // Opening itself says nothing about the limits. They are checked when a field is next committed.
  QVERIFY(f.ui.boxes.empty());
  QCOMPARE(f.form->session().setup.dblVar1Start, -60.0);
  QCOMPARE(f.form->txtMeasStart->text(), QStringLiteral("-60"));
  QCOMPARE(f.form->txtMeasNintv->text(), QStringLiteral("500"));

  // Entering the delay without changing it is enough, as a commit checks the other set-up fields
  // too. Each commit reports one finding: first the start value -60, and on the second entry the
  // 500 intervals.
  TypeAndEnter(f.form->txtDelay, QStringLiteral("0"));
  QCOMPARE(f.ui.warnings(), QStringList{QStringLiteral("Var1 Start value has to be larger than -50")});
  TypeAndEnter(f.form->txtDelay, QStringLiteral("0"));
  QCOMPARE(f.ui.warnings().last(), QStringLiteral("The number of intervals in Var1 has to be smaller than 100"));
}

void TestSetupFile::heaterQuestionAnsweredNo() {
  SetupFixture f;
  // Called for the file changed.vms that it saves. The lines it returns are not needed.
  f.changedFileLines(); // heater option on, 12.6 V, type 3, ...
  f.form = std::make_unique<Form1>();
  f.ui.clear();
  // Refusing the question keeps the internal supply. Only the check box and its voltage field are
  // held back, while the stored 12.6 V is still taken over.
  f.ui.answers.push_back(false);
  f.open(QStringLiteral("changed.vms"));
  QCOMPARE(f.ui.texts().size(), 1); // the question, nothing more
  QVERIFY(!f.form->chkExtVheat->isChecked());
  QVERIFY(f.form->txtVheat->isHidden());
  // The rest of the file is read all the same.
  QCOMPARE(f.form->session().setup.intMeasType, int16_t(3));
  QCOMPARE(f.form->session().setup.dblVar1Stop, 250.25);
  QCOMPARE(f.form->session().dblVheat, 12.6);
  QCOMPARE(f.form->session().intQTtype, int16_t(2));
  QCOMPARE(f.form->session().setup.dblConst2Max, 19.5); // the heater limit of the internal supply
}

void TestSetupFile::badFiles_data() {
  QTest::addColumn<QByteArray>("edit"); // what to do with the good file's lines
  QTest::addColumn<int>("line");
  QTest::addColumn<QString>("says");
  // The good file has 3 stepping values: lines 20..22, Ia Range on line 23, the title on 59,
  // the marker on 106, the quick-test settings on 107..122, the last line is 143.
  QTest::newRow("empty") << QByteArray("cut 0") << 1 << "the file ends";
  QTest::newRow("cut after line 1") << QByteArray("cut 1") << 2 << "the file ends";
  QTest::newRow("cut in the stepping values") << QByteArray("cut 21") << 22 << "the file ends";
  QTest::newRow("cut before the title") << QByteArray("cut 58") << 59 << "the file ends before the title";
  QTest::newRow("cut before the marker") << QByteArray("cut 105") << 106 << "the file ends";
  QTest::newRow("cut in the quick test") << QByteArray("cut 115") << 116 << "the file ends";
  QTest::newRow("cut in its spare lines") << QByteArray("cut 130") << 131 << "the file ends";
  QTest::newRow("a word for a number") << QByteArray("set 14 ten") << 14 << "should hold a number";
  QTest::newRow("a decimal for a number") << QByteArray("set 12 5.5") << 12 << "should hold a number";
  // Spare lines are not used for any setting here, yet they must hold a number like the others.
  QTest::newRow("a word on a spare line") << QByteArray("set 5 x") << 5 << "should hold a number";
  QTest::newRow("list position -1") << QByteArray("set 23 -1") << 23 << "between 0 and 8";
  QTest::newRow("list position past the end") << QByteArray("set 23 9") << 23 << "between 0 and 8";
  QTest::newRow("Y2 scale past the end") << QByteArray("set 40 4") << 40 << "between 0 and 3";
  QTest::newRow("pin past the end") << QByteArray("set 70 15") << 70 << "between 0 and 14";
  QTest::newRow("type 10") << QByteArray("set 11 10") << 11 << "between 0 and 9";
  // The count decides how many lines follow as stepping values, so it has to be refused before it
  // moves the reader past the 21 values allowed.
  QTest::newRow("stepping count 22") << QByteArray("set 19 22") << 19 << "between 0 and 21";
  QTest::newRow("stepping count -1") << QByteArray("set 19 -1") << 19 << "between 0 and 21";
  QTest::newRow("check box 2") << QByteArray("set 53 2") << 53 << "between 0 and 1";
  // The number of intervals is kept in 16 bits, and 40000 would wrap to a negative count.
  QTest::newRow("intervals beyond 16 bits") << QByteArray("set 14 40000") << 14 << "between -32768 and 32767";
  QTest::newRow("title of 5000 characters") << QByteArray("title 5000") << 59 << "5000 characters";
}

void TestSetupFile::badFiles() {
  QFETCH(QByteArray, edit);
  QFETCH(int, line);
  QFETCH(QString, says);
  SetupFixture f;
  QList<QByteArray> lines = f.changedFileLines();
  // A complete file with three stepping values has 143 lines. If this fails, the line numbers in
  // the data table need to be moved as well.
  QCOMPARE(lines.size(), 143);
  const QList<QByteArray> e = edit.split(' ');
  if (e[0] == "cut") lines = lines.mid(0, e[1].toInt());
  // Line numbers count from 1 and the list from 0. The text from column 15 on is kept with its CR,
  // so only the value differs from a good line.
  if (e[0] == "set") lines[e[1].toInt() - 1] = e[2] + "     " + lines[e[1].toInt() - 1].mid(14);
  if (e[0] == "title") lines[58] = QByteArray(e[1].toInt(), 'T') + '\r';
  WriteAll(f.path(QStringLiteral("bad.vms")), Join(lines));

  f.form = std::make_unique<Form1>();
  // Taken from the new form, which differs from the file in each setting. Even one line applied
  // before the fault was found would change the snapshot.
  const QStringList before = Snapshot(*f.form);
  f.ui.clear();
  f.open(QStringLiteral("bad.vms"));
  QCOMPARE(f.ui.boxes.size(), size_t(1)); // one warning, no heater question
  const QString w = f.ui.warnings().value(0);
  QVERIFY2(w.contains(QDir::toNativeSeparators(f.path(QStringLiteral("bad.vms")))), qPrintable(w));
  QVERIFY2(w.contains(QStringLiteral("line %1 ").arg(line)), qPrintable(w));
  QVERIFY2(w.contains(says), qPrintable(w));
  QCOMPARE(Snapshot(*f.form), before);
}

void TestSetupFile::unreadableAndUnwritable() {
  SetupFixture f;
  const QStringList before = Snapshot(*f.form);
  f.open(QStringLiteral("missing.vms"));
  // The messages are not cleared between the steps of this test, so the expected count goes up by
  // one with each failure.
  QCOMPARE(f.ui.warnings().size(), 1);
  QVERIFY(f.ui.warnings()[0].contains(QDir::toNativeSeparators(f.path(QStringLiteral("missing.vms")))));
  QCOMPARE(Snapshot(*f.form), before);

  // A folder of that name, and a folder that does not exist.
  QDir(f.dir.path()).mkdir(QStringLiteral("taken.vms"));
  f.save(QStringLiteral("taken.vms"));
  QCOMPARE(f.ui.warnings().size(), 2);
  QVERIFY(f.ui.warnings()[1].contains(QStringLiteral("taken.vms")));
  f.save(QStringLiteral("nowhere/x.vms"));
  QCOMPARE(f.ui.warnings().size(), 3);
  QVERIFY(f.ui.warnings()[2].contains(QStringLiteral("nowhere")));
  // The name now belongs to a folder, which exists but cannot be read as a file.
  f.open(QStringLiteral("taken.vms"));
  QCOMPARE(f.ui.warnings().size(), 4);
  QCOMPARE(Snapshot(*f.form), before);
}

// Sound in form but far outside every limit: taken over, drawn, saved again, nothing breaks.
void TestSetupFile::extremeValuesAreHarmless() {
  SetupFixture f;
  f.save(QStringLiteral("fresh.vms"));
  QList<QByteArray> lines = ReadAll(f.path(QStringLiteral("fresh.vms"))).split('\n');
  lines.removeLast();
  // Line numbers count from 1. The value is followed by two blanks and the old comment, so a value
  // longer than its column moves the comment to the right but still stands alone in front of it.
  auto set = [&](int line, const QByteArray &v) { lines[line - 1] = v + "  " + lines[line - 1].mid(14); };
  set(14, "-32768");           // intervals
  set(19, "0");                // no stepping value: the list lines move up by one
  lines.removeAt(19);
  set(38, "9000000000000000"); // X min = X max, far out
  set(41, "9000000000000000");
  set(39, "-9000000000000000");
  set(44, "32767");            // X ticks
  set(45, "-32768");           // Y1 ticks
  set(47, "-32768");           // degree
  set(48, "-5000");            // Pmax
  set(49, "-1");               // Rload
  WriteAll(f.path(QStringLiteral("extreme.vms")), Join(lines));
  f.open(QStringLiteral("extreme.vms"));
  // None of these values is reported on opening, since they are sound numbers and the limits are
  // left to the next commit.
  QVERIFY2(f.ui.boxes.empty(), qPrintable(f.ui.texts().join(' ')));
  QCOMPARE(f.form->session().setup.intVar2Count, int16_t(0));
  // The field shows the degree as read. The range of 0 to 25 is applied only where the degree is
  // used or saved.
  QCOMPARE(f.form->txtDegree->text(), QStringLiteral("-32768"));
  // X min equals X max and the Y1 tick count is negative, so scaling to the plot width and
  // stepping through the ticks both meet their worst case here.
  f.form->DrawPicture();
  f.save(QStringLiteral("again.vms"));
  QVERIFY(f.ui.boxes.empty());
  // No stepping value, so the file has 140 lines.
  QCOMPARE(ReadAll(f.path(QStringLiteral("again.vms"))).count('\n'), 140);
}

// Any damage to a sound file either passes the checks or is refused; what passes stays
// inside every list and array.
void TestSetupFile::parserSurvivesDamage() {
  files::SetupData d;
  d.intVar2Count = 5;
  const QStringList good = files::SetupFileLines(d);
  // A fixed start value gives the same damage in each run, so a failing round can be repeated.
  quint32 seed = 12345;
  auto next = [&seed](quint32 n) {
    // The unsigned arithmetic wraps by definition. The low bits of such a generator repeat after
    // few steps, so they are shifted out before the remainder is taken. n must not be 0.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    QStringList lines = good;
    // One to three hits per round, each made on the result of the one before.
    for (int hits = 1 + int(next(3)); hits > 0; --hits) {
      const int at = int(next(quint32(lines.size())));
      switch (next(5)) {
      case 0: lines = lines.mid(0, at); break;
      case 1: lines.removeAt(at); break;
      case 2: lines.insert(at, QStringLiteral("x")); break;
      // The numbers run from -35000 to 34999, a little past 16 bits at both ends, so the range
      // checks for list positions and for 16-bit values are both reached.
      case 3: lines[at] = QString::number(int(next(70000)) - 35000) + QStringLiteral(" c"); break;
      // Cuts a random number of characters from the front, up to the whole line.
      default: lines[at] = lines[at].mid(int(next(quint32(lines[at].size() + 1)))); break;
      }
      // A cut at 0 leaves nothing, and the next hit would ask next() for a remainder by 0.
      if (lines.isEmpty()) break;
    }
    const files::SetupParse p = files::ParseSetupFile(lines);
    if (!p.data) {
      ++refused;
      // One past the last line is allowed, as a file that ends too early is reported on the line
      // that is missing.
      QVERIFY(p.line >= 1 && p.line <= lines.size() + 1);
      QVERIFY(!p.fault.isEmpty());
      continue;
    }
    const files::SetupData &r = *p.data;
    // Parsed data is used for positions in lists and arrays, so each of these bounds has to hold
    // for whatever passes, however it was damaged.
    QVERIFY(r.intMeasType >= 0 && r.intMeasType <= 9);
    QVERIFY(r.intVar2Count >= 0 && r.intVar2Count <= kVar2Capacity);
    // These three lists have nine entries each, positions 0 to 8.
    for (int16_t v : {r.cboIaRange, r.cboIsRange, r.cboCompliance}) QVERIFY(v >= 0 && v <= 8);
    for (int16_t pin : r.pins) QVERIFY(pin >= 0 && pin <= 14);
    QVERIFY(r.title.size() <= files::kTitleMaxLength);
  }
  // Without this the test would also pass with a parser that accepted nearly everything with
  // harmless values.
  QVERIFY(refused > 1000); // most damage is caught
}

// QTEST_MAIN supplies main() with the application object that the widgets need. The moc file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestSetupFile)
#include "tst_setupfile.moc"
