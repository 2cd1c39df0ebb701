// SPDX-License-Identifier: GPL-3.0-or-later
// Time of the export formats on a full current block (10 curves of 100 points) and of writing
// and reading a setup file; median of repeated runs, in microseconds.
//   build/bench/bench_files
#include "files/DataExport.h"
#include "files/SetupFile.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

static double MedianMicros(const std::function<void()> &f, int runs = 51) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  MeasMatrix m = NewMatrix();
  for (int r = 0; r < kBlockRows; ++r) {
    const double va = 3.0 * (r % 100);
    m[size_t(r)] = {double(r / 100 + 1), std::pow(va, 1.5) / 300.0, va / 77.0, 6.3, -(r / 100) * 0.5, 200, va};
  }
  files::ExportSettings s;
  s.intSweepCol = 6;
  s.nameVar1 = QStringLiteral("Va");
  s.nameVar2 = QStringLiteral("Vg");
  volatile qsizetype sink = 0;
  std::printf("matrix file  %8.0f us\n", MedianMicros([&] { sink = files::MeasMatrixLines(m).size(); }));
  std::printf("list file    %8.0f us\n", MedianMicros([&] { sink = files::DataListLines(m, s).size(); }));
  std::printf("block file   %8.0f us\n", MedianMicros([&] { sink = files::DataBlockLines(m, s).size(); }));
  std::printf("csv file     %8.0f us\n", MedianMicros([&] { sink = files::DataCsvLines(m, s).size(); }));
  files::SetupData d;
  d.intVar2Count = 21;
  const QStringList lines = files::SetupFileLines(d);
  std::printf("setup write  %8.0f us\n", MedianMicros([&] { sink = files::SetupFileLines(d).size(); }));
  std::printf("setup parse  %8.0f us\n", MedianMicros([&] { sink = files::ParseSetupFile(lines).line; }));
  (void)sink;
  return 0;
}
