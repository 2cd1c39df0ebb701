#pragma once
// The measuring of composed points, shared by the curve measurement and the quick tests.
#include "measure/MeasMatrix.h"

#include <functional>

class Form1;

// The heater's counts rest on its supply: the instrument's own, or an external one whose
// stated voltage has not yet been checked (a setup file's). False when that is outside 1..40 V.
bool HeaterSupplySound(const Form1 &f);

enum class PointRunEnd {
  Ended,       // the end command went out: the last row was measured or the user aborted
  OutOfLimits, // a row failed `allowed` and was not sent; the end command went out
  Fault,       // an exchange failed: the connection message was shown, state 0
  Gone,        // the window went away meanwhile: nothing more may be touched
};

// Sends the settings, then measures the rows of the current block from row 0 until the end
// marker or until the run state leaves 5: for each, the "20" command and the settling delay
// when a delay is set, the "10" command, the debug pause, and the result decoded into the row
// (then `measured(row)`, if given). A row is checked with `allowed` before each of its
// commands. Ends with the end command unless an exchange failed.
PointRunEnd RunPoints(Form1 &f, const std::function<bool(const MatrixRow &)> &allowed,
                      const std::function<void(int row)> &measured = {});
