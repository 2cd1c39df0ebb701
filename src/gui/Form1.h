#pragma once
// The main window: owner of all program state, the set-up panel, the plot settings and the
// "Miscellaneous" frame. Other windows read and write its public fields and call its routines.
#include "link/SerialPort.h"
#include "measure/MeasMatrix.h"
#include "measure/SetupState.h"
#include "model/ModelFit.h"
#include "plot/PlotSettings.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class PlotCanvas;
class FrmCom;
class FrmCal;
class FrmPin;
class FrmSavePlot;
class FrmModel;
namespace quicktest {
class FrmQTtriode;
class FrmQTpentode;
} // namespace quicktest
class FrmSaveData;
namespace files {
struct ExportSettings;
}

class Form1 : public QWidget {
  Q_OBJECT
public:
  // Runs the whole start-up sequence. `port` replaces the real serial port (tests).
  explicit Form1(std::unique_ptr<SerialPort> port = nullptr, QWidget *parent = nullptr);
  ~Form1() override;

  // ---- public fields used by the other windows ----
  double dblCalVar1 = 1, dblCalVar2 = 1, dblCalVar3 = 1, dblCalVar4 = 1, dblCalVar5 = 1,
         dblCalVar6 = 1, dblCalVar7 = 1, dblCalVar8 = 1, dblCalVar9 = 1, dblCalVar10 = 1;
  int16_t intCOMport = 0;
  bool blnPinsForm = false;
  int16_t intMeasStat = 0;
  int16_t intQTtype = 1;
  double dblQTTVa1 = 0, dblQTTVa1Proc = 0, dblQTTVa2 = 0, dblQTTVa2Proc = 0, dblQTTVg = 0,
         dblQTTVgProc = 0, dblQTTIa1Nom = 0, dblQTTIa2Nom = 0, dblQTPVa = 0, dblQTPVaProc = 0,
         dblQTPVs = 0, dblQTPVsProc = 0, dblQTPVg = 0, dblQTPVgProc = 0, dblQTPIaNom = 0;

  // ---- the rest of the state ----
  QString strCalFile;
  double dblVsup = 19.0;
  double dblVsupMeas = 0;
  double dblVheat = 19.5;
  bool blnExtVheatRevert = false;
  std::array<int16_t, 21> intPins{}; // the pin table: electrode list position per pin
  SetupState setup;
  PlotState plot;
  MeasMatrix dblMeasMatrix;
  bool blnFormReady = false;
  bool blnComplianceError = false;
  bool blnCursorOn = false;
  int16_t intCursorX = 0, intCursorY = 0;
  bool blnClosing = false; // the window is closing: running loops stop at their next check
  // The tube model fitted in the model window, and whether the plot shows it.
  std::optional<model::TubeModel> tubeModel;
  bool blnModelPlot = false;
  // The supply, calibration, voltage correction and compliance limit the last measurement
  // was started with: the model fit works from them.
  std::optional<model::RunRecord> runRecord;

  double &calVar(int k); // k = 1..10

  // ---- routines ----
  // start-up, heater option
  void CommitVheat();
  // measurement types and set-up fields
  void SelectMeas();
  void ReadFields();
  void CheckMeasFields();
  void UpdateMeasFields();
  void ProcessVar2String();
  // plot settings and drawing
  void UpdateGraphFields();
  void CheckGraphFields();
  void DrawPicture();
  // the steps of the redraw; colours are RGB values (QRgb)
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
  void PlotModel(); // the fitted tube model over the measured curves, when shown
  // calibration and pins
  void LoadCalFile();
  void SaveCalFile();
  // instrument link
  void SndString(const QString &strCommandString, bool &blnFault);
  void RecString(QString &strResultString, bool &blnFault);
  void SndEsc();
  void ComposeMeasString(int16_t i, QString &strCommandString, const QString &strCommand);
  void SndSettings(bool &blnFault);
  void SetFilament(double dblHeaterVoltage, bool &blnFault);
  void DeComposeString(int16_t i, const QString &strResultString);
  void DoPing();
  bool portIsOpen() const;
  void closePort();
  SerialPort *serialPort() { return MSComm1.get(); }
  // measurement matrix and run control
  void ComposeMatrix();
  void ResetMatrix();
  void DoHeater();
  void DoMeasurement();
  void CommandUpdate();
  void GotoGroundState();
  // quick tests: shows the current quick-test settings in every loaded quick-test window
  // (the setup-file reader calls it after reading them)
  void UpdateQTWindows();
  // setup files and data export
  void SaveSetup();
  void OpenSetup();
  void SaveMeasMX();
  void SaveDataList();
  void SaveDataBlock();
  void SaveDataCsv();
  // The export choices of the "Save Data" window (its defaults when it is not loaded).
  files::ExportSettings exportSettings() const;

  // ---- controls (objectName = member name) ----
  QGroupBox *frmSetup = nullptr, *frmGraph = nullptr, *frmCommunications = nullptr;
  // set-up panel
  QComboBox *cboMeasType = nullptr;
  QLabel *lblNameVar1 = nullptr, *lblNameVar2 = nullptr, *lblNameConst1 = nullptr,
         *lblNameConst2 = nullptr;
  QLineEdit *txtMeasStart = nullptr, *txtMeasStop = nullptr, *txtMeasNintv = nullptr;
  QCheckBox *chkMeasLog = nullptr;
  QLineEdit *txtVar2 = nullptr, *txtConst1 = nullptr, *txtConst2 = nullptr, *txtDelay = nullptr;
  QComboBox *cboIaRange = nullptr, *cboIsRange = nullptr, *cboAverage = nullptr,
            *cboCompliance = nullptr;
  QPushButton *cmdMeasStart = nullptr, *cmdMeasStop = nullptr, *cmdQT = nullptr,
              *cmdPinsOn = nullptr;
  QProgressBar *ProgressBar1 = nullptr;
  QLabel *lblInProgress = nullptr;
  // plot
  PlotCanvas *picScreen = nullptr;
  QLineEdit *txtNameVar1 = nullptr;
  QComboBox *cboXScale = nullptr, *cboY1Var = nullptr, *cboY2Var = nullptr,
            *cboY1Marker = nullptr, *cboY2Marker = nullptr, *cboY1Line = nullptr,
            *cboY2Line = nullptr, *cboY1Scale = nullptr, *cboY2Scale = nullptr;
  QLineEdit *txtXmin = nullptr, *txtXmax = nullptr, *txtXmajor = nullptr, *txtY1min = nullptr,
            *txtY1max = nullptr, *txtY1major = nullptr, *txtY2min = nullptr, *txtY2max = nullptr,
            *txtY2major = nullptr;
  QLabel *lblXUnit = nullptr, *lblY1Unit = nullptr, *lblY2Unit = nullptr;
  QCheckBox *chkKeepPlot = nullptr, *chkColor = nullptr, *chkGrid = nullptr;
  QLineEdit *txtRload = nullptr, *txtPmax = nullptr, *txtDegree = nullptr, *txtTitle = nullptr;
  QGroupBox *frmLocation = nullptr;
  QRadioButton *optTitleTop = nullptr, *optTitleGraph = nullptr, *optTitleOff = nullptr;
  QPushButton *cmdStore = nullptr;
  // miscellaneous
  QPushButton *cmdDebugCom = nullptr, *cmdCalibration = nullptr, *cmdSave = nullptr,
              *cmdSavePlot = nullptr, *cmdOpenSetup = nullptr, *cmdSaveSetup = nullptr;
  QCheckBox *chkExtVheat = nullptr;
  QLabel *lblExtVheat = nullptr;
  QLineEdit *txtVheat = nullptr;
  QPushButton *cmdModel = nullptr;

  // ---- other windows ----
  FrmCom *frmCom();             // the debug window; loaded (hidden) when missing
  FrmCal *frmCal();             // loaded on first use
  FrmPin *frmPin();             // loaded on first use
  FrmSavePlot *frmSavePlot();   // loaded on first use, unloaded after a save
  FrmModel *frmModel();         // loaded on first use
  quicktest::FrmQTtriode *frmQTtriode();   // loaded on first use
  quicktest::FrmQTpentode *frmQTpentode(); // loaded on first use
  FrmSaveData *frmSaveData();   // loaded on first use, unloaded when closed
  bool comLoaded() const;
  bool pinLoaded() const;

public slots:
  void cmdMeasStart_Click();
  void cmdMeasStop_Click();
  void cmdStore_Click();
  void cboMeasType_Click();
  void chkExtVheat_Click();
  void cmdCalibration_Click();
  void cmdPinsOn_Click();
  void cmdDebugCom_Click();
  void cmdSavePlot_Click();
  void cmdModel_Click();
  void cmdQT_Click();
  void cmdSave_Click();
  void cmdSaveSetup_Click();
  void cmdOpenSetup_Click();
  void picScreen_MouseDown(int button, double x, double y);
  void picScreen_Click();

protected:
  void closeEvent(QCloseEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildUi();
  void startUp();
  void connectHandlers();
  // Reads one numeric field; on bad text warns, restores `current` in the field and keeps it.
  bool readNumberField(QLineEdit *field, double &value);
  bool readInt16Field(QLineEdit *field, int16_t &value);

  std::unique_ptr<SerialPort> MSComm1;
  QPointer<FrmCom> m_frmCom;
  QPointer<FrmCal> m_frmCal;
  QPointer<FrmPin> m_frmPin;
  QPointer<FrmSavePlot> m_frmSavePlot;
  QPointer<FrmModel> m_frmModel;
  QPointer<quicktest::FrmQTtriode> m_frmQTtriode;
  QPointer<quicktest::FrmQTpentode> m_frmQTpentode;
  QPointer<FrmSaveData> m_frmSaveData;
  bool m_chkExtVheatPrev = false;
  bool m_inCommit = false;
};
