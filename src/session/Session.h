// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session: every value the program works with (calibration, link, run state, set-up, plot
// choices, quick-test settings, pins, the measurement matrix) and the routines that act on
// them. It needs no window: the main window and velmor-cli are both front ends of it. It tells
// its front end what happened through a SessionView, and asks it (boxes, file names, the event
// pump, the clock) through the ui:: seam.
#include "link/SerialPort.h"
#include "measure/MeasMatrix.h"
#include "measure/SetupState.h"
#include "measure/WarmUp.h"
#include "design/Stage.h"
#include "match/Picture.h"
#include "model/ModelFit.h"
#include "plot/Canvas.h"
#include "plot/PlotSettings.h"
#include "quicktest/Modes.h"
#include "session/SessionView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace files {
struct ExportSettings;
struct SetupData;
} // namespace files

// The run states of `intMeasStat`.
inline constexpr int16_t kGround = 0, kHeating = 1, kHeatFull = 2, kHeatOff = 3, kReady = 4,
                         kMeasuring = 5;

// The choices of the set-up panel's lists and boxes, as list positions (-1: an emptied list).
struct SetupChoices {
  int cboIaRange = 8, cboIsRange = 8, cboAverage = 6, cboCompliance = 0;
  bool chkMeasLog = false;
  bool chkExtVheat = false; // the heater's supply is external (`dblVheat`)
};

// The choices of the plot's lists, boxes and free texts (the texts as typed: the redraw reads
// them as they stand, committed or not).
struct PlotChoices {
  int cboY1Var = 1, cboY2Var = 0, cboY1Marker = 1, cboY2Marker = 4, cboY1Line = 1, cboY2Line = 2;
  int cboXScale = 0, cboY1Scale = 0, cboY2Scale = 0;
  bool chkKeepPlot = false, chkColor = true, chkGrid = true;
  bool optTitleTop = false, optTitleGraph = false, optTitleOff = true;
  QString txtTitle = QStringLiteral("Title");
  QString txtDegree = QStringLiteral("3");
  QString txtRload = QStringLiteral("0");
  QString txtPmax = QStringLiteral("0");
};

// The names a measurement type gives its fields (the set-up panel's captions).
struct SetupNames {
  QString lblNameVar1, lblNameVar2, lblNameConst1, lblNameConst2;
  QString txtNameVar1;
  bool const2Shown = true; // the second constant belongs to the type
};

enum class PointRunEnd {
  Ended,       // the end command went out: the last row was measured or the user aborted
  OutOfLimits, // a row failed `allowed` and was not sent; the end command went out
  Fault,       // an exchange failed: the connection message was shown, state 0
  Gone,        // the session went away meanwhile: nothing more may be touched
};

// Reads a setup file with the checks of "Open Setup": an empty text, or the message that says
// why it cannot be used (nothing is taken then).
QString ReadSetupFile(const QString &file, files::SetupData *data);

// A setup file's plot ranges and the degree a text that is not a number falls back to.
void ApplySetupPlotRanges(PlotState &plot, const files::SetupData &d);

class Session : public QObject {
  Q_OBJECT
public:
  // `port` replaces the real serial port (tests); nullptr opens the real one.
  explicit Session(std::unique_ptr<SerialPort> port = nullptr, QObject *parent = nullptr);
  ~Session() override;

  // The front end told about what happens; nullptr: nobody listens.
  void setView(SessionView *view) { m_view = view ? view : &m_silent; }
  SessionView &view() { return *m_view; }

  // ---- calibration and port ----
  double dblCalVar1 = 1, dblCalVar2 = 1, dblCalVar3 = 1, dblCalVar4 = 1, dblCalVar5 = 1,
         dblCalVar6 = 1, dblCalVar7 = 1, dblCalVar8 = 1, dblCalVar9 = 1, dblCalVar10 = 1;
  double &calVar(int k); // k = 1..10
  int16_t intCOMport = 1;
  QString strCalFile = QStringLiteral("Velmor_3p10.cal");

  // ---- run state ----
  int16_t intMeasStat = 0;
  int intHeaterLevel = 0; // the ramp's heater level in percent (the main window's bar)
  bool blnClosing = false; // the program is ending: running loops stop at their next check
  bool blnFormReady = false;
  bool blnComplianceError = false;
  // The debug window's switches: a 3 s pause after each measure command, and the measured
  // electrode voltages in place of the set-points.
  bool blnDebugPause = false;
  bool blnVoltageCorrection = true;

  // ---- supply and heater ----
  double dblVsup = 19.0;
  double dblVsupMeas = 0;
  double dblVheat = 19.5;
  // The instrument answered the last ping, with this supply voltage; cleared when the port
  // closes or an exchange fails.
  bool blnAnswered = false;
  double dblSupplyAnswered = 0;

  // ---- set-up, plot, matrix ----
  SetupState setup;
  SetupChoices choices;
  SetupNames names;
  PlotState plot;
  PlotChoices plotChoices;
  MeasMatrix dblMeasMatrix;
  bool blnCursorOn = false;
  int16_t intCursorX = 0, intCursorY = 0;
  Canvas canvas;
  // The tube model fitted in the model window, and whether the plot shows it.
  std::optional<model::TubeModel> tubeModel;
  bool blnModelPlot = false;
  // The kept tube (label, type) the model was fitted to, when it came back from the library
  // with its family; empty for a model fitted to the family in hand.
  QString tubeModelLabel, tubeModelType;
  // The supply, calibration, voltage correction and compliance limit the last measurement
  // was started with: the model fit works from them.
  std::optional<model::RunRecord> runRecord;
  // The stage of the designer window: its load lines, operating point and swing, and whether
  // the plot shows them.
  std::optional<design::Drawing> designDrawing;
  bool blnDesignPlot = false;
  // A matched group's kept families over one another, from the matching window.
  std::optional<match::FamilyOverlay> matchOverlay;

  // ---- quick tests and pins ----
  int16_t intQTtype = 1;
  double dblQTTVa1 = 250, dblQTTVa1Proc = 10, dblQTTVa2 = 250, dblQTTVa2Proc = 10, dblQTTVg = -10,
         dblQTTVgProc = 10, dblQTTIa1Nom = 1, dblQTTIa2Nom = 1, dblQTPVa = 250, dblQTPVaProc = 10,
         dblQTPVs = 250, dblQTPVsProc = 10, dblQTPVg = -10, dblQTPVgProc = 10, dblQTPIaNom = 1;
  std::array<int16_t, 21> intPins{}; // the pin table: electrode list position per pin
  bool blnPinsForm = false;
  double *quickTestField(size_t i); // the 15 quick-test settings in setup-file order
  double quickTestValue(size_t i) const;

  // ---- instrument link ----
  void SndString(const QString &strCommandString, bool &blnFault);
  void RecString(QString &strResultString, bool &blnFault);
  void SndEsc();
  void ComposeMeasString(int16_t i, QString &strCommandString, const QString &strCommand);
  void SndSettings(bool &blnFault);
  void SetFilament(double dblHeaterVoltage, bool &blnFault);
  void DeComposeString(int16_t i, const QString &strResultString);
  // Settings and ping; false after a fault (the connection message shown, state 0).
  bool DoPing();
  bool portIsOpen() const;
  void closePort();
  SerialPort *serialPort() { return MSComm1.get(); }
  // The heater reference: the external supply's voltage when it is in use, else Vsup.
  double heaterReference() const { return choices.chkExtVheat ? dblVheat : dblVsup; }

  // ---- set-up ----
  void SelectMeas();
  // Runs the set-up checks; true when something was corrected (its message shown).
  bool CheckMeasFields();
  // The stepping list from its text; each rejected entry warned about.
  void ProcessVar2String(const QString &text);
  // The range checks of the plot; true when something was corrected.
  bool CheckGraphFields();
  // A setup file's values, in file order, with the program's reactions to each.
  void ApplySetup(const files::SetupData &d);
  files::SetupData SetupData() const;
  // Reads a setup file; an empty text, or the message that says why it cannot be used.
  QString OpenSetupFile(const QString &file);
  QString SaveSetupFile(const QString &file) const;

  // ---- calibration file ----
  void LoadCalFile();
  void SaveCalFile();

  // ---- run control ----
  void ComposeMatrix();
  void ResetMatrix();
  void Store();
  // The start and abort buttons' actions for each run state.
  void MeasStart();
  void MeasStop();
  void DoHeater();
  void DoMeasurement();
  void GotoGroundState();
  // The program ends: a running measurement ends as Abort ends it (the point in hand
  // finished, the end command sent) and the heater is switched off; then the port closes.
  // Nothing is sent when the heater is off.
  // True when done; false when a ramp or a run is under way: it was told to end, and
  // busyEnded() follows once it has, for the caller to power down again.
  bool PowerDown();
  bool heaterOn() const { return intMeasStat != kGround; }
  bool busy() const { return m_busy > 0; }
  // Set-up values can reach the state without a commit's checks (a setup file): runs the
  // usual checks until they pass. False when the session went away while a message was up.
  bool CheckSetupForRun();
  // The heater's counts rest on its supply: false when an external one is outside 1..40 V.
  bool HeaterSupplySound() const;
  // The heater target lies within the type's heater limits and its supply is sound.
  bool HeaterWithinLimits(double vh) const;
  // Sends the settings, then measures the rows of the current block from row 0 until the end
  // marker or until the run state leaves 5: for each, the "20" command and the settling delay
  // when a delay is set, the "10" command, the debug pause, and the result decoded into the
  // row (then `measured(row)`, if given). A row is checked with `allowed` before each of its
  // commands. Ends with the end command unless an exchange failed.
  PointRunEnd RunPoints(const std::function<bool(const MatrixRow &)> &allowed,
                        const std::function<void(int row)> &measured = {});
  // Points in the current block (rows before the end marker).
  int pointCount() const;

  // ---- quick tests ----
  // Composes the points of the quick test of kind 1 (triode) or 2 (pentode), measures them
  // and returns how it ended; the caller analyses the matrix after Ended.
  PointRunEnd RunQuickTest(int kind);
  // The points of each test, around its settings, with the heater of the set-up.
  void ComposeQTTMatrix();
  void ComposeQTPMatrix();
  // A fresh matrix of the quick test of `kind` (1 triode, 2 pentode), no compliance fault yet.
  void StartQuickMatrix(int kind);

  // ---- quick tests at the data-sheet current, and the life test ----
  // The quick tests' heater in percent of the set-up's: 100 but while a life test runs.
  double dblQTHeaterPct = 100;
  // At the settings' anode (and screen) voltages, finds the grid voltage at which section 1
  // draws `targetIa1` mA (and section 2 of a double triode `targetIa2`; 0: section 1 only),
  // every point through the quick test's limit checks, at most 8 points a section; then
  // measures the quick test of kind 1 or 2 there. The settings keep their centres. `run`
  // tells what was found; with Ended and a message, no test was made.
  PointRunEnd RunQuickTestAtCurrent(int kind, double targetIa1, double targetIa2, quicktest::ModeRun &run);
  // After a quick test: the same test again with the heater at `heaterPct` % once the cathode
  // has settled there (at `run`'s grid voltages when it was run at the current), then the
  // heater back to full. The matrix keeps the points measured at full heat; `run` gets the
  // points at the lower heat, or why there are none.
  PointRunEnd RunLifeTest(int kind, double heaterPct, quicktest::ModeRun &run);

  // ---- cathode warm-up ----
  struct WarmUpEnd {
    PointRunEnd end = PointRunEnd::Ended;
    measure::WarmUpState state = measure::WarmUpState::Settling; // Settling: stopped early
    std::vector<double> readings; // Ia of each reading, mA
    double elapsed = 0;           // seconds from the first reading to the last
  };
  // In state 5: reads the first point of a run (`run` 0: the set-up's curves, 1: the triode
  // test, 2: the pentode test) every 2 s, after the settings, until the readings settle
  // (`fixedSeconds` < 0, at most 120 s) or for `fixedSeconds`, or until the state leaves 5;
  // then the end command. `reading` follows each reading. The readings are never kept: the
  // matrix is left as it was.
  WarmUpEnd WarmUp(int run, double fixedSeconds,
                   const std::function<void(const WarmUpEnd &)> &reading = {});
  // The ui clock when the heater last reached full voltage; negative while it is not at full.
  double dblHeaterFullAt = -1;

  // ---- plot ----
  void DrawPicture();
  void drawcurve(int16_t intRow, int16_t intXcol, int16_t intYcol, double dblXmin, double dblXmax,
                 double dblYmin, double dblYmax, int16_t intMarker, int16_t intline, int16_t intGo);
  void MyMarker(int16_t intX, int16_t intY, int16_t intMarker, uint32_t lngColor);
  void DrawSegment(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t intline, uint32_t lngColor);
  void Logo();
  void PlotCompliance();
  void PlotTitle();
  void Xaxis(const QString &strXname, double dblXmin, double dblXmax, int16_t intXmajor);
  void Yaxis(const QString &strYname, double dblYmin, double dblYmax, int16_t intYmajor,
             const QString &strlorr, int16_t intGo);
  void DrawGrid();
  void PlotLegend();
  void PlotRload(double dblXmin, double dblXmax, double dblYmin, double dblYmax);
  void PlotPmax(double dblXmin, double dblXmax, double dblYmin, double dblYmax);
  void PlotCursor(int16_t intY1Row, int16_t intY1Col, int16_t intY2Row, int16_t intY2Col);
  void PlotModel();
  void PlotDesign();
  void PlotMatchGroup();
  // The plot as drawn since the last clear, again onto `device` (`size` logical pixels at
  // `ratio`; `vector` for SVG); a fresh redraw there when it cannot be drawn again.
  void RenderPlot(QPaintDevice &device, const QSize &size, double ratio, bool vector);
  // The cursor at a press on the plot (user coordinates).
  void PlaceCursor(double x, double y);
  // The fitted curves at the degree of the degree text, over the plot's X range.
  void FitCurrentBlock();

  // ---- data files ----
  // The export choices: `quantity` is the position of a "Parameter: " option.
  files::ExportSettings exportSettings(int quantity, bool addText) const;
  // Writes a file; an empty text or the warning to show.
  QString SaveMeasMXFile(const QString &file) const;
  // `format`: 0 list, 1 block, 2 CSV. "Error, There is no data to be saved" when nothing is.
  QString SaveQuantityFile(const QString &file, int format, const files::ExportSettings &s) const;

signals:
  // A ramp or run that was under way has ended and its routine has returned.
  void busyEnded();
  // The tube model was fitted, brought back from the library or dropped.
  void tubeModelChanged();

private:
  // The quick test of kind 1 or 2 centred on `run`'s grid voltages (the settings' when fixed);
  // a double triode whose sections need different ones is measured twice and merged.
  PointRunEnd RunQuickTestAtGrid(int kind, const quicktest::ModeRun &run);
  // What a point of the quick test of kind 1 or 2 may carry.
  std::function<bool(const MatrixRow &)> quickTestAllowed();
  // Counts the ramps and runs under way.
  class Busy {
  public:
    explicit Busy(Session &s);
    ~Busy();
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

  private:
    QPointer<Session> m_s;
  };
  int m_busy = 0;
  std::unique_ptr<SerialPort> MSComm1;
  SessionView m_silent;
  SessionView *m_view = &m_silent;
};
