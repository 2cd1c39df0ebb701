// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: a view of the session. It holds the set-up panel, the plot settings and the
// "Miscellaneous" frame, forwards what the user does to the session and shows its state.
#include "session/Session.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class PlotCanvas;
namespace placement {
class Placer;
}
class FrmCom;
class FrmCal;
class FrmPin;
class FrmSavePlot;
class FrmModel;
class FrmDesigner;
class FrmLibrary;
namespace library {
class Library;
struct FamilyResult;
struct TestRecord;
}
namespace quicktest {
class FrmQTtriode;
class FrmQTpentode;
} // namespace quicktest
class FrmSaveData;
namespace files {
struct ExportSettings;
struct SetupData;
}

class Form1 : public QWidget, public SessionView {
  Q_OBJECT
public:
  // Runs the whole start-up sequence. `port` replaces the real serial port (tests).
  explicit Form1(std::unique_ptr<SerialPort> port = nullptr, QWidget *parent = nullptr);
  ~Form1() override;

  // The session this window shows; every value of the program lives there.
  Session &session() { return *m_session; }
  const Session &session() const { return *m_session; }
  bool blnExtVheatRevert = false; // the external heater box is being set back: no question
  // The size the window was laid out for, without the status bar.
  static constexpr int kLaidOutWidth = 1001, kLaidOutHeight = 633;
  // The status bar's texts again from the session's state.
  void updateStatus();

  // ---- routines ----
  // start-up, heater option
  void CommitVheat();
  // measurement types and set-up fields
  void SelectMeas() { m_session->SelectMeas(); }
  void ReadFields();
  void CheckMeasFields() { m_session->CheckMeasFields(); }
  void UpdateMeasFields();
  void ProcessVar2String();
  // plot settings and drawing
  void UpdateGraphFields();
  void CheckGraphFields() { m_session->CheckGraphFields(); }
  void DrawPicture() { m_session->DrawPicture(); }
  // calibration and pins
  void LoadCalFile() { m_session->LoadCalFile(); }
  void SaveCalFile() { m_session->SaveCalFile(); }
  // instrument link
  void SndString(const QString &s, bool &blnFault) { m_session->SndString(s, blnFault); }
  void RecString(QString &s, bool &blnFault) { m_session->RecString(s, blnFault); }
  void SndEsc() { m_session->SndEsc(); }
  void SndSettings(bool &blnFault) { m_session->SndSettings(blnFault); }
  void ComposeMeasString(int16_t i, QString &s, const QString &code) {
    m_session->ComposeMeasString(i, s, code);
  }
  void SetFilament(double v, bool &blnFault) { m_session->SetFilament(v, blnFault); }
  void DeComposeString(int16_t i, const QString &s) { m_session->DeComposeString(i, s); }
  void DoPing() { m_session->DoPing(); }
  bool portIsOpen() const { return m_session->portIsOpen(); }
  void closePort() { m_session->closePort(); }
  SerialPort *serialPort() { return m_session->serialPort(); }
  // measurement matrix and run control
  void ComposeMatrix() { m_session->ComposeMatrix(); }
  void ResetMatrix() { m_session->ResetMatrix(); }
  void DoHeater() { m_session->DoHeater(); }
  void DoMeasurement() { m_session->DoMeasurement(); }
  void CommandUpdate();
  void GotoGroundState() { m_session->GotoGroundState(); }
  // quick tests: shows the current quick-test settings in every loaded quick-test window
  // (the setup-file reader calls it after reading them)
  void UpdateQTWindows();
  // setup files and data export
  void SaveSetup();
  void OpenSetup();
  // A set-up shown in the controls, each set as the user would set it (OpenSetup's reading).
  void ShowSetup(const files::SetupData &d);
  // A kept family back in the plot with everything it was measured and shown with: its set-up
  // in the controls, its tube's label and type in the Keep row. False after a warning.
  bool OpenKeptFamily(const library::TestRecord &t, const QString &label, const QString &type);
  void SaveMeasMX();
  void SaveDataList();
  void SaveDataBlock();
  void SaveDataCsv();
  void SaveQuantity(int format); // 0 list, 1 block, 2 CSV
  // The export choices of the "Save Data" window (its defaults when it is not loaded).
  files::ExportSettings exportSettings() const;

  // ---- what the session tells ----
  void runStateChanged() override { CommandUpdate(); }
  void heaterLevelChanged() override;
  void measFieldsChanged() override { UpdateMeasFields(); }
  void graphFieldsChanged() override { UpdateGraphFields(); }
  void typeApplied() override;
  void plotDrawing() override;
  void plotDrawn() override;
  void pointMeasured(int n, int total) override;
  void quickTestSettingsChanged() override { UpdateQTWindows(); }
  void linkStateChanged() override { updateStatus(); }
  void linkLinesCleared() override;
  void linkCharSent(char c) override;
  void linkCharEchoed(char c) override;
  void commandFieldsShown(const ShownField (&f)[4]) override;
  void settingsShown(const QString &ia, const QString &is, const QString &average,
                     const QString &compliance) override;
  void resultShown(const DecodedResult &r) override;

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
              *cmdPinsOn = nullptr, *cmdWarmUp = nullptr;
  QProgressBar *ProgressBar1 = nullptr;
  QLabel *lblInProgress = nullptr;
  QLabel *lblUnitConst2 = nullptr; // "V", shown with the second constant
  QLabel *lblPointProgress = nullptr; // "Point n of N" and the time left, while measuring
  // the status bar: port, instrument, heater, and the run's progress (lblPointProgress)
  QStatusBar *sbrStatus = nullptr;
  QLabel *lblStatusPort = nullptr, *lblStatusInstrument = nullptr, *lblStatusHeater = nullptr;
  QLabel *lblStatusNote = nullptr; // what the last keep did
  // Says in the status bar that a test of `label` was kept, and which of its tests it is.
  void ShowKept(library::Library &lib, const QString &label, const QString &type);
  // Whether to keep a result already kept (`keptAs`: its label then); asks first.
  static bool KeepAgain(const QString &keptAs);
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
  QPushButton *cmdDesigner = nullptr;
  // the tube library: its window, and the family in the plot kept under a label and type
  QPushButton *cmdLibrary = nullptr;
  QLabel *lblTubeLabel = nullptr;
  QLineEdit *txtTubeLabel = nullptr, *txtTubeNotes = nullptr;
  QComboBox *cboTubeType = nullptr;
  QPushButton *cmdKeep = nullptr;

  // The tube library in the working folder, opened on first use. Null when it cannot be used:
  // with `warn` its message is shown (and the next call tries again). Without `create` a
  // folder without a library gets none (looking at the type lists makes no file).
  library::Library *tubeLibrary(bool warn = true, bool create = true);
  // Where the library lives (the library window's setting; default the working folder's
  // file) and this bench's name; setting them closes the library open now.
  QString libraryLocation() const;
  QString benchName() const;
  void setLibraryPlace(const QString &location, const QString &bench);
  // The type lists of the windows filled again from the library (after an edit of the types).
  void TubeTypesChanged();

  // ---- other windows ----
  FrmCom *frmCom();             // the debug window; loaded (hidden) when missing
  FrmCal *frmCal();             // loaded on first use
  FrmPin *frmPin();             // loaded on first use
  FrmSavePlot *frmSavePlot();   // loaded on first use, unloaded after a save
  FrmModel *frmModel();         // loaded on first use
  FrmDesigner *frmDesigner();   // loaded on first use
  FrmLibrary *frmLibrary();     // loaded on first use
  FrmLibrary *frmLibraryIfLoaded(); // null when not loaded
  quicktest::FrmQTtriode *frmQTtriode();   // loaded on first use
  quicktest::FrmQTpentode *frmQTpentode(); // loaded on first use
  FrmSaveData *frmSaveData();   // loaded on first use, unloaded when closed
  bool comLoaded() const;
  bool pinLoaded() const;

public slots:
  void cmdMeasStart_Click();
  void cmdMeasStop_Click();
  // Reads the first point every 2 s until the cathode has settled (the status bar follows).
  void cmdWarmUp_Click();
  void cmdStore_Click();
  void cboMeasType_Click();
  void chkExtVheat_Click();
  void cmdCalibration_Click();
  void cmdPinsOn_Click();
  void cmdDebugCom_Click();
  void cmdSavePlot_Click();
  void cmdModel_Click();
  void cmdDesigner_Click();
  void cmdLibrary_Click();
  void cmdKeep_Click();
  void cmdQT_Click();
  void cmdSave_Click();
  void cmdSaveSetup_Click();
  void cmdOpenSetup_Click();
  void picScreen_MouseDown(int button, double x, double y);
  void picScreen_Click();

protected:
  void closeEvent(QCloseEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildUi();
  void buildStatusBar();
  void connectShortcuts();
  // The tool tips of the set-up fields: quantity, unit and the current type's range.
  void updateToolTips();
  void buildLibraryControls();
  // Mirrors each control's value into the session as it changes, before its handler runs.
  void connectChoices();
  void startUp();
  void connectHandlers();
  // Reads one numeric field; on bad text warns, restores `current` in the field and keeps it.
  bool readNumberField(QLineEdit *field, double &value);
  bool readInt16Field(QLineEdit *field, int16_t &value);

  Session *m_session;
  // Closing waits for a ramp or a run to end; then the window closes.
  bool m_closeAfterRun = false;
  bool m_closeConfirmed = false;
  double m_runStarted = 0; // ui clock at the first point of a run
  QString m_warmUpText;    // the last warm-up reading, while the heater stays at full voltage
  QPointer<FrmCom> m_frmCom;
  QPointer<FrmCal> m_frmCal;
  QPointer<FrmPin> m_frmPin;
  QPointer<FrmSavePlot> m_frmSavePlot;
  QPointer<FrmModel> m_frmModel;
  QPointer<FrmDesigner> m_frmDesigner;
  QPointer<FrmLibrary> m_frmLibrary;
  std::unique_ptr<library::Library> m_library;
  std::unique_ptr<library::FamilyResult> m_keptFamily; // the family Keep kept last, and its label
  QString m_keptFamilyLabel;
  QPointer<quicktest::FrmQTtriode> m_frmQTtriode;
  QPointer<quicktest::FrmQTpentode> m_frmQTpentode;
  QPointer<FrmSaveData> m_frmSaveData;
  bool m_inCommit = false;
  placement::Placer *m_placer = nullptr;
  // Where the controls under the plot sit at the laid-out size; they follow its bottom edge.
  std::vector<std::pair<QWidget *, QPoint>> m_underPlot;
};
