// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora: files as the program writes them (setup files of every type,
// calibration files), answers as the instrument gives them, and field texts as people type
// them. Usage: fuzz_seeds <folder>; one subfolder per target.
#include "files/CalFile.h"
#include "files/SetupFile.h"
#include "files/TextFile.h"
#include "measure/SetupState.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

QString g_root;

void Put(const char *target, const QString &name, const QByteArray &bytes) {
  const QString dir = g_root + QLatin1Char('/') + QLatin1String(target);
  QDir().mkpath(dir);
  QFile f(dir + QLatin1Char('/') + name);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
    std::exit(1);
  }
}

void PutLines(const char *target, const QString &name, const QStringList &lines) {
  QByteArray b;
  for (const QString &l : lines) b += l.toLatin1() + "\r\n";
  Put(target, name, b);
}

// A 38-character answer: status, eight 16-bit fields, the two gain indices.
QByteArray Answer(int status, std::array<int, 8> fields, int iaGain, int isGain) {
  QByteArray a = QByteArray::number(status, 16).rightJustified(2, '0').toUpper();
  for (int f : fields)
    a += QByteArray::number(static_cast<uint16_t>(f), 16).rightJustified(4, '0').toUpper();
  a += QByteArray::number(iaGain).rightJustified(2, '0');
  a += QByteArray::number(isGain).rightJustified(2, '0');
  return a;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  g_root = QString::fromLocal8Bit(argv[1]);

  for (int type = 0; type <= 9; ++type) {
    SetupState s;
    ApplyTypeDefaults(s, type, 19.5);
    files::SetupData d;
    d.intMeasType = static_cast<int16_t>(type);
    d.chkExtVheat = type == 1 || type == 4; // an external 12.6 V heater supply
    d.dblVheat = d.chkExtVheat ? 12.6 : 19.5;
    d.dblVar1Start = s.dblVar1Start;
    d.dblVar1Stop = s.dblVar1Stop;
    d.intVar1Nintv = s.intVar1Nintv;
    d.dblConst1 = s.dblConst1;
    d.dblConst2 = s.dblConst2;
    d.dblDelay = s.dblDelay;
    d.intVar2Count = static_cast<int16_t>(1 + type * 2);
    for (int k = 0; k < d.intVar2Count; ++k)
      d.dblVar2List[static_cast<size_t>(k)] = s.dblVar2Min + (s.dblVar2Max - s.dblVar2Min) * k / 20.0;
    d.cboAverage = static_cast<int16_t>(type % files::kAverageEntries);
    d.cboY1Var = static_cast<int16_t>(type % files::kYVarEntries);
    d.dblPlotXmax = 300;
    d.dblPlotY1max = 50;
    d.intPlotXticks = 6;
    d.optTitleTop = true;
    d.title = QStringLiteral("ECC83 type %1").arg(type);
    for (int k = 0; k < 21; ++k) d.pins[static_cast<size_t>(k)] = static_cast<int16_t>((k + type) % files::kPinEntries);
    d.hasQuickTest = type % 3 != 0;
    d.quickTest = {250, 10, 250, 10, -2, 25, 1.2, 1.2, 250, 10, 250, 10, -12.5, 10, 48};
    PutLines("setupfile", QStringLiteral("type%1.vts").arg(type), files::SetupFileLines(d));
  }

  PutLines("calfile", QStringLiteral("default.cal"), CalFileLines(CalData{}));
  CalData c;
  c.factors = {1.012, 0.987, 1.05, 0.95, 1.001, 1.1, 0.9, 1, 1, 1};
  c.comPort = 3;
  PutLines("calfile", QStringLiteral("adjusted.cal"), CalFileLines(c));

  // The target reads an averaging position and a calibration choice before the answer.
  const QByteArray plain("\x00\x00", 2), automatic("\x06\x00", 2);
  Put("result", QStringLiteral("ping"), plain + Answer(0, {0, 0, 0, 0, 0x0F0, 0x0F0, 0x2A0, 0x3C0}, 0, 0));
  Put("result", QStringLiteral("point"), plain + Answer(0, {0x1A4, 0x1A4, 0x3C, 0x3C, 0x300, 0x2E0, 0x2A0, 0x3C0}, 2, 1));
  Put("result", QStringLiteral("compliance"), automatic + Answer(0x11, {0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x10, 0x10, 0x2A0, 0x3C0}, 7, 7));
  Put("result", QStringLiteral("negative"), automatic + Answer(0, {-5, -5, -1, -1, 0, 0, 0x2A0, 0}, 5, 3));
  Put("result", QStringLiteral("cut"), plain + Answer(0, {0x100, 0x100, 0, 0, 0x200, 0x200, 0x2A0, 0x3C0}, 1, 1).left(20));

  Put("numbers", QStringLiteral("triode"), "0\n19.5\n-10\n0\n20\n6.3\n0\n0\n50 100 150 200 250\n0\n");
  Put("numbers", QStringLiteral("pentode"), "3\n12.6\n0\n300\n30\n-2\n6.3\n1\n100 150 200\n1\n");
  Put("numbers", QStringLiteral("odd"), "9\n41\n1e3\n-0,5\n99999\n 6.3 \nabc\n0.4\n1  2 -3 4e1 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22\n");
  // Field texts from the front; the settings as a file left them, the electrode and each
  // field's choice from the back (as libFuzzer's data provider takes them).
  const char anode[] = "250\\1\\10\\12\\25\\\x03\x01\x02\x00\x00\x00\x00\x00\x03\xd0\x90\x00\x00\x00\x00\x00\x00\x27\x10\x01";
  const char grid[] = "-2\\1\\-60\\3\\150\\\x01\x03\x02\xff\xff\xff\xff\xff\xff\xf8\x30\x00\x00\x00\x00\x00\x00\x61\xa8\x00";
  Put("quicktest", QStringLiteral("anode"), QByteArray(anode, sizeof anode - 1));
  Put("quicktest", QStringLiteral("grid"), QByteArray(grid, sizeof grid - 1));
  std::printf("seeds written to %s\n", argv[1]);
  return 0;
}
