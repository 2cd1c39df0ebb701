// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fitting Koren's and Cohen-Helie's equations to the measured points of the current block:
// which measurements suit which model, which points take part, the voltages the instrument
// really applied to them, and the least-squares fit itself.
#include "measure/MeasMatrix.h"
#include "model/Koren.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace model {

// One measured point, voltages relative to the cathode, currents in mA.
struct ModelPoint {
  double va = 0, vs = 0, vg = 0, ia = 0, is = 0;
  int curve = 0;
};

// Whether measurement type `intMeasType` gives this kind of model: anode and transfer
// families (0, 1, 2, 4) for the triodes, anode and screen families (2, 3, 5) for the pentode.
// The triode with grid current takes one of those with a +Vg family (6 or 7) beside it.
bool TypeSuits(Kind kind, int intMeasType);
inline constexpr bool IsPositiveGridType(int intMeasType) { return intMeasType == 6 || intMeasType == 7; }

// How the set-points of a run became voltages at the electrodes: the supply and calibration
// in force when the run started, and whether the voltage correction put measured anode and
// screen voltages in the matrix in place of the set-points.
struct SetpointConversion {
  double vsup = 19.0; // dblVsup
  double vref = 19.0; // heater reference: the external heater supply, or vsup
  double cal1 = 1, cal2 = 1, cal6 = 1; // anode, screen and grid set gains
  double cal7 = 1;                     // output drop factor
  bool measuredVoltages = false;       // columns 5 and 6 hold the corrected measured voltages
};

// What a measurement was started with, kept from its start on: the fit must see the run as
// it was, whatever the lists and the calibration show later.
struct RunRecord {
  SetpointConversion conversion;
  double complianceMa = 0; // the current limit, mA (0 = off)
};

// The compliance limit in mA of a position of the compliance list (0 = "off !").
double ComplianceMa(int listIndex);

struct AppliedVoltages {
  double va = 0, vs = 0, vg = 0, vf = 0;
};
// The voltages the instrument put on the electrodes for one row of the current block. Each
// set-point goes through the count it was sent as (the grid moves in steps of 50/1023 V,
// rounded towards 0 V) and back; the anode and screen then lose the supply's output drop and
// the drop across the sense resistor at the measured current, as the voltage correction
// reckons them. Columns that already hold measured voltages are taken as they stand.
AppliedVoltages Applied(const MatrixRow &row, const SetpointConversion &c);

struct PointSet {
  std::vector<ModelPoint> points; // the points the fit uses
  int measured = 0;               // measured points in the block
  int limited = 0;                // left out as limited by the compliance
};

// The measured points of the current block. With `blnComplianceError` set, points whose
// anode or screen current reached the compliance limit (`complianceMa`, 0 = off) are left
// out: the instrument held their current, so they say nothing about the tube. With a
// conversion the points carry the applied voltages, otherwise the matrix's as they stand.
PointSet GatherPoints(const MeasMatrix &m, bool blnComplianceError, double complianceMa,
                      const SetpointConversion *conversion = nullptr);

// A fitted model and how well it fits.
struct TubeModel {
  Kind kind = Kind::Triode;
  KorenParams params;
  double rmsMa = 0;      // RMS deviation over every fitted current
  double rmsPercent = 0; // the same, in percent of the largest measured current
  double maxMa = 0;      // the largest measured current
  int pointsUsed = 0;
  int pointsMeasured = 0;
  int pointsLimited = 0;
  int16_t intMeasType = 0;
  const char *start = ""; // the published set the best fit started from
  // The triode with grid current: rmsMa and rmsPercent are the anode current's over both
  // families, these the grid current's over the +Vg family (percent of the same largest
  // current, which counts the grid currents too).
  double rmsIgMa = 0, rmsIgPercent = 0;
  int pointsPositive = 0; // of pointsUsed, from the +Vg family
};

// The least-squares fit over the points, from every start; the best result wins. Fits the
// logarithms of the parameters, so they stay positive (KVB2 and VCT, which may take either
// sign, as they are). The Cohen-Helie triode starts from the Koren triode fitted from
// `starts`, with KVB2 and VCT at 0, so it never ends worse than Koren's. Points must be
// usable (see FitModel).
std::optional<TubeModel> FitPoints(Kind kind, std::span<const ModelPoint> points,
                                   std::span<const NamedParams> starts);

struct FitRequest {
  Kind kind = Kind::Triode;
  int16_t intMeasType = 0;
  QString typeText; // the list text of the measurement type, for the messages
  bool blnComplianceError = false;
  double complianceMa = 0; // the limit the run was started with
  // The run's conversion: the fit then works on the applied voltages. Without one, the
  // matrix's voltages are taken as applied.
  std::optional<SetpointConversion> conversion;
};

struct FitOutcome {
  std::optional<TubeModel> model;
  QString error; // why there is no model
};

// Gathers, checks and fits; a failed fit says why.
FitOutcome FitModel(const MeasMatrix &m, const FitRequest &req);

// The triode with grid current from two families: a negative-grid one (anode or transfer
// curves) and a +Vg one (type 6 or 7), whose screen column holds the grid voltage and whose
// screen current is the grid current. The points of `positive` carry the grid voltage in vg
// and the grid current in is.
std::optional<TubeModel> FitGridPoints(std::span<const ModelPoint> negative, std::span<const ModelPoint> positive);

struct GridFitRequest {
  FitRequest negative; // kind is ignored
  FitRequest positive;
};
// Checks both families (their types, a grid current in the +Vg one, the same heater voltage)
// and fits; a refusal names the problem.
FitOutcome FitGridModel(const MeasMatrix &negative, const MeasMatrix &positive, const GridFitRequest &req);

// The type a family without one (a matrix file) most likely has, from its voltages: 6 or 7
// when the screen column moves while the grid column holds still, else 0.
int16_t GuessFamilyType(const MeasMatrix &m);

// The model's currents along each measured curve of the current block, at the curve's
// stepped and constant voltages, over the X range the curve was measured on. With a
// conversion the model sees the applied voltages (between two measured points, interpolated
// between theirs) while x stays the plotted set-point, so the model meets the points.
struct ModelCurve {
  int k = 0; // position of the curve in the block, from 1
  std::vector<double> x, ia, is;
};
std::vector<ModelCurve> ModelCurves(const TubeModel &model, const MeasMatrix &m, int16_t intMeasType,
                                    int16_t intSweepCol, int pointsPerCurve = 60,
                                    const SetpointConversion *conversion = nullptr);

// The model's currents at one point, mA.
double ModelIa(const TubeModel &model, double va, double vs, double vg);
double ModelIs(const TubeModel &model, double vs, double vg);
// The grid current of the triode with grid current, mA (0 for the other kinds).
double ModelIg(const TubeModel &model, double va, double vg);

} // namespace model
