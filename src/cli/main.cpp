// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-cli: the instrument from a script, on the window program's own session. Every command
// goes through the session's routines and limit checks: there is no second path to the
// instrument.
#include "cli/Library.h"
#include "cli/Match.h"
#include "cli/Terminal.h"
#include "cli/Design.h"
#include "cli/WarmUp.h"
#include "cli/QuickModes.h"

#include "base/Numbers.h"
#include "base/TextFigures.h"
#include "files/DataExport.h"
#include "files/MatrixFile.h"
#include "files/SetupFile.h"
#include "files/TextFile.h"
#include "link/QtSerialPort.h"
#include "measure/MeasTypes.h"
#include "model/ModelFit.h"
#include "model/SpiceModel.h"
#include "quicktest/Analysis.h"
#include "session/Session.h"

#include "VelmorVersion.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSize>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

using namespace cli;

namespace {

const char *const kUsageText =
    "Usage: velmor-cli [--dir DIR] [--port N | --device PATH] [--library LOCATION] [--bench NAME] [--json] COMMAND ...\n"
    "  --dir DIR      working folder: the calibration file and the comN links (default: the current one)\n"
    "  --library LOCATION  the tube library: a file, or postgresql://user@host:port/dbname (the\n"
    "                 password from ~/.pgpass or PGPASSWORD); default VELMOR_LIBRARY, else\n"
    "                 velmor-library.sqlite in the working folder\n"
    "  --bench NAME   the bench recorded with each test kept (default: the host name)\n"
    "  --port N       \"Com Port N\" resolved as the window program does (default: the calibration file's)\n"
    "  --device PATH  a serial device directly\n"
    "  --json         one JSON object on standard output instead of text\n"
    "  --help         show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Commands:\n"
    "  velmor-cli ping\n"
    "  velmor-cli trace SETUP.vms [--csv F] [--quantity Q] [--block F] [--list F] [--matrix F]\n"
    "                             [--png F [--size WxH]] [--title T] [--keep-heater] [--warmup auto|SECONDS|0]\n"
    "                             [--type T --label L [--notes N] --keep]\n"
    "  velmor-cli quick SETUP.vms [--triode | --pentode] [--label L] [--repeat] [--warmup auto|SECONDS|0]\n"
    "                             [--at-current] [--life [--life-heater P]] [--type T [--reference] [--notes N] [--keep]]\n"
    "  velmor-cli quick --type T [--label L] [--repeat] [--notes N] [--keep]\n"
    "  velmor-cli quick --recipe R [--label L] [--repeat] [--notes N] [--keep]\n"
    "  velmor-cli library list [--type T] | export --csv F [--type T] | report LABEL --pdf F | types\n"
    "  velmor-cli library recipes [--type T] | history LABEL [--recipe R]\n"
    "  velmor-cli library stock LABEL in|reserved|sold\n"
    "  velmor-cli library labels (LABEL.. | --group NAME..) --pdf F [--layout a4-24|roll-62]\n"
    "  velmor-cli match --type T --pairs|--quads [--region va=A..B,vg=C..D | --load-line bplus=V,rl=K,bias=V]\n"
    "                   [--tol-ia P] [--tol-gm P] [--tol-is P] [--tol-curve V]\n"
    "                   [--leave-out-unbalanced] [--label-groups [--reserve]] [--report F.pdf]\n"
    "  velmor-cli match --type T --mate LABEL[,LABEL..] [--count N] [--region ... | --load-line ...]\n"
    "  velmor-cli fit MATRIX.vmd --kind koren-triode|koren-pentode|cohen-helie-triode [--spice F] [--name N]\n"
    "  velmor-cli fit NEG.vmd --kind grid-triode --positive POS.vmd [--spice F] [--name N]\n"
    "  velmor-cli design STAGE (--type T | --model KIND:P,... | --family MATRIX.vmd) --bplus V\n"
    "                   [--ra OHM] [--rk OHM] [--bypassed] [--bias V] [--rl OHM] [--vs V]\n"
    "                   [--primary OHM] [--primary-dc OHM] [--raa OHM] [--rs OHM] [--rg OHM] --vin-peak V\n"
    "\n"
    "'velmor-cli COMMAND --help' describes a command. Exit status: 0 done, 1 instrument or link\n"
    "fault, 2 wrong usage, 3 a file that cannot be read or written, 4 a set-up that the checks\n"
    "refuse, 130 interrupted.\n";

const char *const kPingHelp =
    "Usage: velmor-cli [OPTIONS] ping\n"
    "Sends the settings and the ping, as the debug window's Ping button, and prints the\n"
    "instrument's supply voltage.\n";

const char *const kTraceHelp =
    "Usage: velmor-cli [OPTIONS] trace SETUP.vms [OPTIONS OF TRACE]\n"
    "Measures the family of curves of a setup file: the heater ramp (ten steps, one second\n"
    "apart), the wait for the cathode, every point, the end command, then the heater off. Then\n"
    "writes the files asked for,\n"
    "as \"Save Data\" and \"Save As ...\" write them.\n"
    "  --csv F        the quantity as a CSV table\n"
    "  --block F      the quantity as a block\n"
    "  --list F       the quantity as a list\n"
    "  --matrix F     the measurement matrix\n"
    "  --quantity Q   Ia (default), Is, \"fitted Ia\", dIa/dV, dV/dIa, \"Ia stored\", \"Is stored\"\n"
    "  --png F        the plot as a PNG image\n"
    "  --size WxH     the image's width and height in pixels (default 551x361)\n"
    "  --title T      the plot's title, drawn above the plot (where the setup file puts it, if it\n"
    "                 shows one)\n"
    "  --keep-heater  leave the heater on for the next command on the same tube\n"
    "  --type T       the tube's type in the library (a name or an alias)\n"
    "  --label L      the tube's label in the library\n"
    "  --notes N      notes on the tube\n"
    "  --keep         keeps the family (and its set-up) in the library under the label\n"
    "  --warmup W     the wait for the cathode after the heater ramp: auto (default) reads the\n"
    "                 first point every 2 s until three readings agree within 0.5 % (at most\n"
    "                 120 s); SECONDS waits that long; 0 measures at once\n";

const char *const kQuickHelp =
    "Usage: velmor-cli [OPTIONS] quick SETUP.vms [--triode | --pentode] [--label L] [--repeat]\n"
    "       velmor-cli [OPTIONS] quick --type T [--label L] [--repeat] [--keep]\n"
    "       velmor-cli [OPTIONS] quick --recipe R [--label L] [--repeat] [--keep]\n"
    "Runs the quick test of the setup file's quick-test section (its kind unless --triode or\n"
    "--pentode): the heater ramp, the wait for the cathode, the 5 or 7 points, the heater off,\n"
    "then the figures. Without a setup file, the test at the type's data-sheet point, triode\n"
    "or pentode as the type is, with the type's heater voltage.\n"
    "  --triode    the double-triode test, whatever the setup file names\n"
    "  --pentode   the pentode test, whatever the setup file names\n"
    "  --label L   names the tube in the output\n"
    "  --repeat    after each tube, with the heater off, asks for the next one (Enter measures\n"
    "              it, q ends); the labels are L-1, L-2, ...\n"
    "  --type T    the tube's type in the library (a name or an alias): Ia and gm as a\n"
    "              percentage of its data sheet's and a verdict, when tested at that point\n"
    "  --reference tests at the type's data-sheet point instead of the setup file's values\n"
    "  --recipe R  tests as the recipe R says (velmor-cli library recipes), its type the tube's;\n"
    "              a kept test is kept under it\n"
    "  --notes N   notes on the tube\n"
    "  --keep      keeps the test in the library under the label (with --repeat: each tube)\n"
    "  --warmup W  the wait for the cathode after the heater ramp: auto (default) reads the\n"
    "              first point every 2 s until three readings agree within 0.5 % (at most\n"
    "              120 s); SECONDS waits that long; 0 measures at once (each tube of --repeat)\n"
    "  --at-current  gm at the nominal (data-sheet) current: finds the grid voltage at which\n"
    "              Ia is the nominal current (at most 8 points a section), then tests there\n"
    "  --life      the life test: the test again with the heater turned down once the\n"
    "              cathode has settled there; the fall of Ia and gm, \"weak emission\" when gm\n"
    "              falls by more than the library's threshold (default 10 %)\n"
    "  --life-heater P  the life test's heater in percent of the full one, 50 to 100\n"
    "              (default 90)\n";

const char *const kFitHelp =
    "Usage: velmor-cli [OPTIONS] fit MATRIX.vmd --kind koren-triode|koren-pentode|cohen-helie-triode [--spice F] [--name N]\n"
    "       velmor-cli [OPTIONS] fit NEG.vmd --kind grid-triode --positive POS.vmd [--spice F] [--name N]\n"
    "Fits Koren's triode or pentode equations to a measurement matrix file (no instrument),\n"
    "prints the parameters and the RMS deviation, and writes the SPICE model when asked.\n"
    "  --kind K    the equations: koren-triode, koren-pentode, cohen-helie-triode, or\n"
    "              grid-triode (the triode with grid current: anode and grid current, from a\n"
    "              negative-grid family and a +Vg family together; RMS of Ia and Ig apart)\n"
    "  --positive F  the +Vg family (its screen column the grid voltage, its screen current\n"
    "              the grid current), for grid-triode\n"
    "  --spice F   the SPICE subcircuit file\n"
    "  --name N    the subcircuit's name (default: the file name's base)\n";

void out(const QString &text) { PrintOut(text); }
void err(const QString &text) { PrintErr(text); }
int usage(const QString &why) { return PrintUsage(why); }
void printJson(const QJsonObject &o) {
  out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

// The arguments of a command: positionals and options, each option at most once.
struct Args {
  QStringList positional;
  QMap<QString, QString> values;
  QSet<QString> flags;
  QString error;
};
Args ParseArgs(const QStringList &args, const QSet<QString> &valued, const QSet<QString> &flags) {
  Args a;
  for (int i = 0; i < args.size(); ++i) {
    const QString &s = args[i];
    if (valued.contains(s)) {
      if (i + 1 >= args.size()) {
        a.error = QStringLiteral("%1 needs a value").arg(s);
        return a;
      }
      a.values[s] = args[++i];
    } else if (flags.contains(s)) {
      a.flags << s;
    } else if (s.startsWith(QStringLiteral("--")) && s.size() > 2) {
      a.error = QStringLiteral("unknown option %1").arg(s);
      return a;
    } else {
      a.positional << s;
    }
  }
  return a;
}

struct Global {
  QString cwd; // the folder the command was started in: file arguments are relative to it
  QString dir, device;
  QString library, bench; // --library and --bench
  std::optional<int> port;
  bool json = false;
};

// A file argument, relative to the folder the command was started in.
QString PathOf(const Global &g, const QString &file) {
  return file.isEmpty() ? file : QDir(g.cwd).absoluteFilePath(file);
}

// A session with the window program's start-up values, its calibration file read, and its
// port chosen by the options.
class Bench {
public:
  explicit Bench(const Global &g) {
    auto port = std::make_unique<QtSerialPort>();
    m_port = port.get();
    session = std::make_unique<Session>(std::move(port));
    terminal = std::make_unique<Terminal>(*session);
    ui::install(terminal.get());
    session->setView(terminal.get());
    session->LoadCalFile();
    if (g.port) session->intCOMport = static_cast<int16_t>(*g.port);
    if (!g.device.isEmpty()) m_port->setDevice(g.device);
    session->SelectMeas();
    session->blnFormReady = true;
  }
  ~Bench() {
    session->setView(nullptr);
    ui::install(nullptr);
  }
  std::unique_ptr<Session> session;
  std::unique_ptr<Terminal> terminal;

private:
  QtSerialPort *m_port = nullptr;
};

// What the set-up checks would correct, without correcting anything.
QStringList SetupRefusals(const Session &s) {
  QStringList why;
  SetupState setup = s.setup;
  double vheat = s.dblVheat;
  if (const auto msg = CheckMeasFields(setup, vheat, s.names.const2Shown)) why << *msg;
  why << ClampVar2List(setup);
  if (!s.HeaterSupplySound())
    why << QStringLiteral("The external heater voltage must lie between 1 and 40 V");
  return why;
}

// Heats the tube as "Heater on!" does: settings, ping and the ten-step ramp. The status to
// exit with when the heater did not reach full power.
std::optional<int> HeatUp(Session &s) {
  s.MeasStart();
  if (StopRequested()) return kInterrupted;
  if (s.intMeasStat != kReady) return kFault;
  return std::nullopt;
}

// Ends a command: heater off unless kept, port closed; an interrupted command says so.
int Finish(Session &s, int status, bool keepHeater = false) {
  if (StopRequested()) keepHeater = false;
  if (!keepHeater) s.PowerDown();
  else if (s.portIsOpen()) s.closePort();
  if (StopRequested()) return kInterrupted;
  if (!keepHeater && s.intMeasStat != kGround) return kFault;
  return status;
}

int ReadSetup(Session &s, const QString &file) {
  files::SetupData d;
  if (const QString e = ReadSetupFile(file, &d); !e.isEmpty()) {
    err(e + QLatin1Char('\n'));
    return kFileFault;
  }
  s.ApplySetup(d);
  return kDone;
}

// ---- ping ----

int Ping(const Global &g, const QStringList &args) {
  const Args a = ParseArgs(args, {}, {QStringLiteral("--help")});
  if (a.flags.contains(QStringLiteral("--help"))) return out(QString::fromLatin1(kPingHelp)), kDone;
  if (!a.error.isEmpty()) return usage(a.error);
  if (!a.positional.isEmpty()) return usage(QStringLiteral("ping takes no arguments"));
  Bench b(g);
  Session &s = *b.session;
  const bool ok = s.DoPing();
  if (s.portIsOpen()) s.closePort();
  if (!ok) return kFault;
  if (g.json)
    printJson({{QStringLiteral("supply"), std::round(s.dblVsup * 100) / 100}});
  else
    out(QStringLiteral("Supply voltage: %1 V\n").arg(ShortestText(Decimals(s.dblVsup, 2))));
  return kDone;
}

// ---- trace ----

// "800x600": the plot image's size in pixels, within what a plot can use.
std::optional<QSize> ImageSize(const QString &text) {
  static const QRegularExpression re(QStringLiteral("^([0-9]{1,5})[xX]([0-9]{1,5})$"));
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const QSize size(m.captured(1).toInt(), m.captured(2).toInt());
  if (size.width() < 200 || size.height() < 150 || size.width() > 8000 || size.height() > 8000) return std::nullopt;
  return size;
}

int Trace(const Global &g, const QStringList &args) {
  const QSet<QString> valued = {QStringLiteral("--csv"),    QStringLiteral("--quantity"),
                                QStringLiteral("--block"),  QStringLiteral("--list"),
                                QStringLiteral("--matrix"), QStringLiteral("--png"),
                                QStringLiteral("--title"),  QStringLiteral("--type"),
                                QStringLiteral("--label"),  QStringLiteral("--notes"),
                                QStringLiteral("--size"),   QStringLiteral("--warmup")};
  const Args a = ParseArgs(args, valued, {QStringLiteral("--keep-heater"), QStringLiteral("--keep"), QStringLiteral("--help")});
  if (a.flags.contains(QStringLiteral("--help"))) return out(QString::fromLatin1(kTraceHelp)), kDone;
  if (!a.error.isEmpty()) return usage(a.error);
  if (a.positional.size() != 1) return usage(QStringLiteral("trace takes one setup file"));
  const auto warmup = ParseWarmup(a.values.value(QStringLiteral("--warmup"), QStringLiteral("auto")));
  if (!warmup) return usage(QStringLiteral("--warmup takes auto, a number of seconds up to 3600, or 0"));
  KeepRequest keep{a.values.value(QStringLiteral("--type")), a.values.value(QStringLiteral("--label")),
                   a.values.value(QStringLiteral("--notes")), a.flags.contains(QStringLiteral("--keep")), false, {}, {}, {}, {}, {}};
  if (const auto r = CheckKeepOptions(keep, false)) return *r;
  QSize imageSize(Canvas::kWidth, Canvas::kHeight);
  if (a.values.contains(QStringLiteral("--size"))) {
    if (!a.values.contains(QStringLiteral("--png"))) return usage(QStringLiteral("--size needs --png"));
    const auto size = ImageSize(a.values[QStringLiteral("--size")]);
    if (!size) return usage(QStringLiteral("--size takes WIDTHxHEIGHT in pixels, from 200x150 to 8000x8000"));
    imageSize = *size;
  }
  int quantity = 0;
  if (a.values.contains(QStringLiteral("--quantity"))) {
    quantity = -1;
    for (size_t i = 0; i < files::kExportQuantities.size(); ++i)
      if (QString::fromLatin1(files::kExportQuantities[i].caption) == a.values[QStringLiteral("--quantity")])
        quantity = static_cast<int>(i);
    if (quantity < 0) return usage(QStringLiteral("unknown quantity %1").arg(a.values[QStringLiteral("--quantity")]));
  }

  Bench b(g);
  Session &s = *b.session;
  if (const int r = ReadSetup(s, PathOf(g, a.positional[0])); r != kDone) return r;
  if (a.values.contains(QStringLiteral("--title"))) {
    s.plotChoices.txtTitle = a.values[QStringLiteral("--title")].left(files::kTitleMaxLength);
    // A title asked for is a title shown: above the plot unless the setup file places it.
    if (s.plotChoices.optTitleOff) {
      s.plotChoices.optTitleOff = false;
      s.plotChoices.optTitleTop = true;
    }
  }
  if (const QStringList why = SetupRefusals(s); !why.isEmpty()) {
    for (const QString &w : why) err(w + QLatin1Char('\n'));
    return kRefused;
  }
  if (const auto r = Prepare(keep, false)) return *r; // before the heater: a library that cannot be written stops here
  if (const auto r = HeatUp(s)) return Finish(s, *r);
  if (const auto r = WarmUpTube(s, *b.terminal, *warmup, 0)) return Finish(s, *r);
  s.MeasStart(); // "Measure Curve"
  b.terminal->endProgress();
  const bool refused = b.terminal->messages().contains(
      QStringLiteral("A set-point is outside the limits of the measurement type; the measurement was stopped"));
  const bool faulted = s.intMeasStat == kGround;
  const int status = Finish(s, refused ? kRefused : faulted ? kFault : kDone,
                            a.flags.contains(QStringLiteral("--keep-heater")));
  if (status == kInterrupted || status == kFault) return status; // no output file

  // The files, as the windows write them.
  s.canvas.setLogicalSize(imageSize);
  s.DrawPicture(); // the redraw after the run: scale modes, and the fits a fit axis shows
  if (files::kExportQuantities[static_cast<size_t>(quantity)].firstRow == kFitBlock) s.FitCurrentBlock();
  const files::ExportSettings es = s.exportSettings(quantity, true);
  struct Output {
    const char *option;
    int format; // -1 matrix, 0 list, 1 block, 2 CSV
  };
  int fileStatus = kDone;
  for (const Output o : {Output{"--matrix", -1}, Output{"--list", 0}, Output{"--block", 1},
                         Output{"--csv", 2}}) {
    const QString file = PathOf(g, a.values.value(QString::fromLatin1(o.option)));
    if (file.isEmpty()) continue;
    const QString e = o.format < 0 ? s.SaveMeasMXFile(file) : s.SaveQuantityFile(file, o.format, es);
    if (!e.isEmpty()) {
      err(e + QLatin1Char('\n'));
      fileStatus = kFileFault;
    }
  }
  if (const QString file = PathOf(g, a.values.value(QStringLiteral("--png"))); !file.isEmpty()) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QString e;
    if (!s.canvas.image().save(&buffer, "PNG") || !WriteFileBytes(file, data, &e)) {
      err(QStringLiteral("The plot could not be saved as \"%1\": %2\n")
              .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()), e));
      fileStatus = kFileFault;
    }
  }
  if (const int k = KeepFamily(keep, s); k != kDone) fileStatus = k;
  return status != kDone ? status : fileStatus;
}

// ---- quick ----

QJsonValue Num(const std::optional<double> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
std::optional<double> Mu(const quicktest::Figure &ra, const quicktest::Figure &gm) {
  if (!ra.exact || !gm.exact) return std::nullopt;
  return *ra.exact * *gm.exact / 1000.0;
}
// Set voltages to a tenth of a volt, currents and slopes to four significant digits.
QString VoltText(double v) { return ShortestText(std::round(v * 10) / 10); }
QString CurrentText(double v) { return base::Significant(v, 4); }

QJsonObject QuickFigures(const Session &s, int kind) {
  const MeasMatrix &m = s.dblMeasMatrix;
  auto at = [&](int r, int c) { return m[static_cast<size_t>(r)][static_cast<size_t>(c)]; };
  QJsonObject o;
  QJsonArray sections;
  if (kind == 1) {
    o[QStringLiteral("kind")] = QStringLiteral("triode");
    const auto r = quicktest::AnalyzeTriode(m, s.dblQTTIa1Nom, s.dblQTTIa2Nom);
    const int cur[2] = {1, 2}, volt[2] = {6, 5};
    for (int k = 0; k < 2; ++k) {
      const auto &sec = r[static_cast<size_t>(k)];
      sections.append(QJsonObject{{QStringLiteral("va"), at(2, volt[k])},
                                  {QStringLiteral("ia_ma"), at(2, cur[k])},
                                  {QStringLiteral("ra_ohm"), Num(sec.ra.exact)},
                                  {QStringLiteral("gm_ma_per_v"), Num(sec.gm.exact)},
                                  {QStringLiteral("mu"), Num(Mu(sec.ra, sec.gm))}});
    }
  } else {
    o[QStringLiteral("kind")] = QStringLiteral("pentode");
    const auto r = quicktest::AnalyzePentode(m, s.dblQTPIaNom);
    sections.append(QJsonObject{{QStringLiteral("va"), at(1, 6)},
                                {QStringLiteral("vs"), at(1, 5)},
                                {QStringLiteral("ia_ma"), at(1, 1)},
                                {QStringLiteral("is_ma"), at(1, 2)},
                                {QStringLiteral("ra_ohm"), Num(r.ra.exact)},
                                {QStringLiteral("gm_ma_per_v"), Num(r.gm.exact)},
                                {QStringLiteral("mu"), Num(Mu(r.ra, r.gm))},
                                {QStringLiteral("dia_dvs_ma_per_v"), Num(r.iaVs.exact)},
                                {QStringLiteral("dis_dva_ma_per_v"), Num(r.isVa.exact)},
                                {QStringLiteral("rs_ohm"), Num(r.vsIs.exact)},
                                {QStringLiteral("dis_dvg_ma_per_v"), Num(r.isVg.exact)}});
  }
  o[QStringLiteral("sections")] = sections;
  return o;
}

void PrintQuick(const QJsonObject &o) {
  const QString label = o.value(QStringLiteral("label")).toString();
  if (!label.isEmpty()) out(QStringLiteral("%1\n").arg(label));
  int k = 0;
  for (const QJsonValue &v : o.value(QStringLiteral("sections")).toArray()) {
    const QJsonObject sec = v.toObject();
    // Each figure to the digits it carries; JSON keeps them all.
    auto num = [&](const char *key, QString (*text)(double)) {
      const QJsonValue x = sec.value(QString::fromLatin1(key));
      return x.isDouble() ? text(x.toDouble()) : QStringLiteral("N.A.");
    };
    out(QStringLiteral("section %1: Va %2 V  Ia %3 mA  Ra %4 kohm  gm %5 mA/V  mu %6\n")
            .arg(++k)
            .arg(num("va", VoltText), num("ia_ma", CurrentText), num("ra_ohm", base::Kohm),
                 num("gm_ma_per_v", CurrentText), num("mu", base::OneDecimal)));
    if (sec.contains(QStringLiteral("is_ma")))
      out(QStringLiteral("screen: Vs %1 V  Is %2 mA  Rs %3 kohm\n")
              .arg(num("vs", VoltText), num("is_ma", CurrentText), num("rs_ohm", base::Kohm)));
    if (sec.value(QStringLiteral("gm_pct")).isDouble())
      out(QStringLiteral("of the data sheet: Ia %1 %  gm %2 %\n").arg(num("ia_pct", base::OneDecimal), num("gm_pct", base::OneDecimal)));
  }
  if (o.contains(QStringLiteral("type"))) {
    const QJsonValue v = o.value(QStringLiteral("verdict")), b = o.value(QStringLiteral("balance"));
    QString line = QStringLiteral("%1: %2").arg(o.value(QStringLiteral("type")).toString(),
                                                v.isString() ? v.toString() : QStringLiteral("no verdict (not at the data sheet's point)"));
    if (b.isDouble())
      line += QStringLiteral(", balance %1 %%2").arg(base::OneDecimal(b.toDouble() * 100),
                                                    o.value(QStringLiteral("unbalanced")).toBool() ? QStringLiteral(" unbalanced") : QString());
    out(line + QLatin1Char('\n'));
  }
}

int Quick(const Global &g, const QStringList &args) {
  const Args a = ParseArgs(args, {QStringLiteral("--label"), QStringLiteral("--type"), QStringLiteral("--notes"),
                                  QStringLiteral("--warmup"), QStringLiteral("--recipe"), QStringLiteral("--life-heater")},
                           {QStringLiteral("--triode"), QStringLiteral("--pentode"), QStringLiteral("--at-current"),
                            QStringLiteral("--life"),
                            QStringLiteral("--repeat"), QStringLiteral("--keep"), QStringLiteral("--reference"),
                            QStringLiteral("--help")});
  if (a.flags.contains(QStringLiteral("--help"))) return out(QString::fromLatin1(kQuickHelp)), kDone;
  if (!a.error.isEmpty()) return usage(a.error);
  // The type alone stands for its data-sheet test: no setup file needed.
  // So does a recipe.
  const bool recipeAlone = a.positional.isEmpty() && a.values.contains(QStringLiteral("--recipe"));
  const bool typeAlone = a.positional.isEmpty() && a.values.contains(QStringLiteral("--type")) && !recipeAlone;
  if (a.positional.size() != 1 && !typeAlone && !recipeAlone)
    return usage(QStringLiteral("quick takes one setup file, or --type T or --recipe R without one"));
  const auto warmup = ParseWarmup(a.values.value(QStringLiteral("--warmup"), QStringLiteral("auto")));
  if (!warmup) return usage(QStringLiteral("--warmup takes auto, a number of seconds up to 3600, or 0"));
  if (a.flags.contains(QStringLiteral("--triode")) && a.flags.contains(QStringLiteral("--pentode")))
    return usage(QStringLiteral("--triode and --pentode exclude each other"));
  QuickModes modes{a.flags.contains(QStringLiteral("--at-current")), a.flags.contains(QStringLiteral("--life"))};
  if (a.values.contains(QStringLiteral("--life-heater"))) {
    const auto pct = ParseLifeHeater(a.values[QStringLiteral("--life-heater")]);
    if (!modes.life) return usage(QStringLiteral("--life-heater needs --life"));
    if (!pct) return usage(QStringLiteral("--life-heater takes a percentage from 50 to 100"));
    modes.lifeHeaterPct = *pct;
  }
  KeepRequest keep{a.values.value(QStringLiteral("--type")), a.values.value(QStringLiteral("--label")),
                   a.values.value(QStringLiteral("--notes")), a.flags.contains(QStringLiteral("--keep")),
                   a.flags.contains(QStringLiteral("--reference")) || typeAlone, {}, {}, {}, {}, {}};
  keep.recipeName = a.values.value(QStringLiteral("--recipe"));
  if (const auto r = ResolveRecipe(keep)) return *r; // the recipe names the type
  if (const auto r = CheckKeepOptions(keep, true)) return *r;

  Bench b(g);
  Session &s = *b.session;
  if (!typeAlone && !recipeAlone)
    if (const int r = ReadSetup(s, PathOf(g, a.positional[0])); r != kDone) return r;
  int kind = s.intQTtype;
  if (a.flags.contains(QStringLiteral("--triode"))) kind = 1;
  if (a.flags.contains(QStringLiteral("--pentode"))) kind = 2;
  if (const auto r = Prepare(keep, true)) return *r; // before the heater: a library that cannot be written stops here
  if (const auto r = ApplyReference(keep, s)) return *r;
  if (const auto r = ApplyRecipe(keep, s)) return *r;
  if (keep.recipe) {
    // The recipe says how the grid is found and how far the life test turns the heater down.
    const bool atCurrent = keep.recipe->mode == library::RecipeMode::AtCurrent;
    if (modes.atCurrent && !atCurrent)
      return usage(QStringLiteral("The recipe \"%1\" tests at a set grid voltage; --at-current does not go with it").arg(keep.recipe->name));
    modes.atCurrent = atCurrent;
    if (!a.values.contains(QStringLiteral("--life-heater"))) modes.lifeHeaterPct = keep.recipe->heaterPct;
  }
  if ((typeAlone || recipeAlone) && keep.tubeType->heaterV > 0) s.setup.dblConst2 = keep.tubeType->heaterV; // type 0 heats with Const2
  if (keep.reference || keep.recipe) kind = s.intQTtype;
  if (kind != 1 && kind != 2) {
    err(QStringLiteral("The setup file names no quick test (type %1)\n").arg(kind));
    return kRefused;
  }
  if (const QStringList why = SetupRefusals(s); !why.isEmpty()) {
    for (const QString &w : why) err(w + QLatin1Char('\n'));
    return kRefused;
  }
  const bool repeat = a.flags.contains(QStringLiteral("--repeat"));
  const QString label = a.values.value(QStringLiteral("--label"));
  for (int tube = 1;; ++tube) {
    if (const auto r = HeatUp(s)) return Finish(s, *r);
    if (const auto r = WarmUpTube(s, *b.terminal, *warmup, kind)) return Finish(s, *r);
    s.intMeasStat = kMeasuring;
    quicktest::ModeRun run;
    const bool twoSections = !keep.tubeType || keep.tubeType->kind == library::TypeKind::DoubleTriode;
    const PointRunEnd end = RunQuickInModes(s, kind, modes, twoSections, run);
    b.terminal->endProgress();
    if (s.intMeasStat == kMeasuring) s.intMeasStat = kReady;
    const int status = Finish(s, end == PointRunEnd::OutOfLimits ? kRefused
                                 : end == PointRunEnd::Ended    ? kDone
                                                                : kFault);
    if (status != kDone) return status;
    if (!run.message.isEmpty()) {
      err(run.message + QLatin1Char('\n'));
      return kRefused;
    }
    if (!run.lifeMessage.isEmpty()) err(run.lifeMessage + QLatin1Char('\n'));
    QJsonObject o = QuickFigures(s, kind);
    const QString tubeLabel = repeat ? QStringLiteral("%1-%2").arg(label).arg(tube) : label;
    if (!label.isEmpty()) o[QStringLiteral("label")] = tubeLabel;
    const library::QuickResult judged = JudgeQuick(keep, s, kind, o, &run);
    AddModeJson(o, judged);
    if (keep.recipe) o[QStringLiteral("recipe")] = keep.recipe->name;
    if (g.json) {
      printJson(o);
    } else {
      PrintQuick(o);
      PrintModes(o);
    }
    if (const int k = KeepQuick(keep, s, judged, tubeLabel); k != kDone) return k;
    if (!repeat) return kDone;
    err(QStringLiteral("Next tube: Enter measures it, q ends. "));
    std::string line;
    if (!std::getline(std::cin, line) || QString::fromStdString(line).trimmed() == QStringLiteral("q"))
      return StopRequested() ? kInterrupted : kDone;
    if (StopRequested()) return kInterrupted;
  }
}

// ---- fit ----

int Fit(const Global &g, const QStringList &args) {
  const Args a = ParseArgs(args, {QStringLiteral("--kind"), QStringLiteral("--spice"), QStringLiteral("--name"),
                                  QStringLiteral("--positive")},
                           {QStringLiteral("--help")});
  if (a.flags.contains(QStringLiteral("--help"))) return out(QString::fromLatin1(kFitHelp)), kDone;
  if (!a.error.isEmpty()) return usage(a.error);
  if (a.positional.size() != 1) return usage(QStringLiteral("fit takes one matrix file"));
  const QString kindText = a.values.value(QStringLiteral("--kind"));
  model::FitRequest req;
  const auto kind = model::KindFromName(kindText.toStdString());
  if (!kind)
    return usage(kindText.isEmpty() ? QStringLiteral("fit needs --kind") : QStringLiteral("unknown kind %1").arg(kindText));
  req.kind = *kind;
  // A matrix file does not say its type: a triode's anode family, or a pentode's at a set
  // screen voltage.
  req.intMeasType = req.kind == model::Kind::Pentode ? 2 : 0;
  const bool grid = req.kind == model::Kind::GridTriode;
  if (grid != a.values.contains(QStringLiteral("--positive")))
    return usage(grid ? QStringLiteral("grid-triode needs --positive") : QStringLiteral("--positive is for grid-triode"));
  auto read = [&g](const QString &name) {
    const QString file = PathOf(g, name);
    QString why;
    auto m = files::ReadMatrixFile(file, &why);
    if (!m)
      err(QStringLiteral("The matrix file %1 cannot be used: %2\n")
              .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()), why));
    return m;
  };
  const auto m = read(a.positional[0]);
  if (!m) return kFileFault;
  auto typeText = [](int type) { return QString::fromLatin1(MeasTypes()[static_cast<size_t>(type)].listText); };
  model::FitOutcome fit;
  if (grid) {
    const auto pos = read(a.values.value(QStringLiteral("--positive")));
    if (!pos) return kFileFault;
    // A matrix file does not say its type: its voltages tell a +Vg family from the others.
    model::GridFitRequest gr;
    gr.negative.intMeasType = model::GuessFamilyType(*m);
    gr.positive.intMeasType = model::GuessFamilyType(*pos);
    gr.negative.typeText = typeText(gr.negative.intMeasType);
    gr.positive.typeText = typeText(gr.positive.intMeasType);
    req.typeText = gr.negative.typeText + QStringLiteral(" and ") + gr.positive.typeText;
    fit = model::FitGridModel(*m, *pos, gr);
  } else {
    req.typeText = typeText(req.intMeasType);
    fit = model::FitModel(*m, req);
  }
  if (!fit.model) {
    err(fit.error + QLatin1Char('\n'));
    return kRefused;
  }
  const model::TubeModel &t = *fit.model;
  QJsonObject params;
  const std::vector<const char *> names = model::ParamNames(t.kind);
  const std::vector<double> values = model::ParamValues(t.kind, t.params);
  for (size_t i = 0; i < names.size(); ++i) params[QString::fromLatin1(names[i])] = values[i];
  int status = kDone;
  if (const QString spice = PathOf(g, a.values.value(QStringLiteral("--spice"))); !spice.isEmpty()) {
    const QString name = model::SpiceName(a.values.value(QStringLiteral("--name"), QFileInfo(spice).completeBaseName()));
    QString e;
    if (!WriteFileBytes(spice, model::SpiceText(t, name, req.typeText, QDate::currentDate()).toLatin1(), &e)) {
      err(QStringLiteral("The SPICE model could not be saved as \"%1\".\n")
              .arg(QDir::toNativeSeparators(QFileInfo(spice).absoluteFilePath())));
      status = kFileFault;
    }
  }
  if (g.json) {
    QJsonObject o{{QStringLiteral("kind"), kindText},
                  {QStringLiteral("params"), params},
                  {QStringLiteral("rms_ma"), t.rmsMa},
                  {QStringLiteral("rms_pct"), t.rmsPercent},
                  {QStringLiteral("points"), t.pointsUsed}};
    if (grid) {
      o[QStringLiteral("rms_ig_ma")] = t.rmsIgMa;
      o[QStringLiteral("rms_ig_pct")] = t.rmsIgPercent;
    }
    printJson(o);
  } else {
    for (auto it = params.begin(); it != params.end(); ++it)
      out(QStringLiteral("%1 = %2\n").arg(it.key(), -3).arg(it.value().toDouble(), 0, 'g', 6));
    out(QStringLiteral("RMS%1 = %2 mA (%3 %) over %4 points\n")
            .arg(grid ? QStringLiteral(" Ia") : QString())
            .arg(t.rmsMa, 0, 'g', 4)
            .arg(t.rmsPercent, 0, 'g', 4)
            .arg(t.pointsUsed));
    if (grid)
      out(QStringLiteral("RMS Ig = %1 mA (%2 %) over %3 points\n")
              .arg(t.rmsIgMa, 0, 'g', 4)
              .arg(t.rmsIgPercent, 0, 'g', 4)
              .arg(t.pointsPositive));
  }
  return status;
}

int RunCommand(const Global &g, const QString &command, const QStringList &args) {
  if (command == QStringLiteral("ping")) return Ping(g, args);
  if (command == QStringLiteral("trace")) return Trace(g, args);
  if (command == QStringLiteral("quick")) return Quick(g, args);
  if (command == QStringLiteral("fit")) return Fit(g, args);
  if (command == QStringLiteral("design")) return Design(g.json, g.cwd, args);
  if (command == QStringLiteral("library")) return LibraryCommand(args, g.cwd, g.json);
  if (command == QStringLiteral("match")) return MatchCommand(args, g.json, g.cwd);
  return usage(QStringLiteral("unknown command %1").arg(command));
}

} // namespace

int main(int argc, char *argv[]) {
  // The plot is drawn into an image, which needs fonts and so Qt Gui, but never a screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("velmor-cli"));
  InstallStopSignals();
  QStringList args = QCoreApplication::arguments().mid(1);

  Global g;
  g.cwd = QDir::currentPath();
  while (!args.isEmpty() && args.first().startsWith(QStringLiteral("--"))) {
    const QString o = args.takeFirst();
    if (o == QStringLiteral("--help")) return out(QString::fromLatin1(kUsageText)), kDone;
    if (o == QStringLiteral("--version"))
      return out(QStringLiteral("velmor-cli " VELMOR_VERSION "\n" VELMOR_VERSION_NOTICE)), kDone;
    if (o == QStringLiteral("--json")) {
      g.json = true;
      continue;
    }
    if (o != QStringLiteral("--dir") && o != QStringLiteral("--port") && o != QStringLiteral("--device") &&
        o != QStringLiteral("--library") && o != QStringLiteral("--bench"))
      return usage(QStringLiteral("unknown option %1").arg(o));
    if (args.isEmpty()) return usage(QStringLiteral("%1 needs a value").arg(o));
    const QString v = args.takeFirst();
    if (o == QStringLiteral("--dir")) g.dir = v;
    if (o == QStringLiteral("--library")) {
      if (v.trimmed().isEmpty()) return usage(QStringLiteral("--library needs a value"));
      g.library = v;
    }
    if (o == QStringLiteral("--bench")) {
      if (v.trimmed().isEmpty() || v.size() > 64) return usage(QStringLiteral("--bench takes a name of 1 to 64 characters"));
      g.bench = v.trimmed();
    }
    if (o == QStringLiteral("--device")) g.device = v;
    if (o == QStringLiteral("--port")) {
      bool ok = false;
      const int n = v.toInt(&ok);
      if (!ok || n < 1 || n > 10) return usage(QStringLiteral("--port takes a number from 1 to 10"));
      g.port = n;
    }
  }
  if (!g.device.isEmpty()) g.device = QDir(g.cwd).absoluteFilePath(g.device);
  if (g.port && !g.device.isEmpty()) return usage(QStringLiteral("--port and --device exclude each other"));
  if (args.isEmpty()) return usage(QStringLiteral("no command given"));
  SetLibraryChoice(g.library, g.bench, g.cwd);
  const QString command = args.takeFirst();
  if (!g.dir.isEmpty() && !QDir::setCurrent(g.dir)) {
    err(QStringLiteral("The folder %1 cannot be used.\n").arg(g.dir));
    return kFileFault;
  }
  const int status = RunCommand(g, command, args);
  if (status == kInterrupted) ReportInterrupted(KeptSoFar());
  return status;
}
