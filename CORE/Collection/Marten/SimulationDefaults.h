// The first start on a machine without an instrument: the program comes up
// on the simulated one unless the user's settings say otherwise.
#pragma once

#include <string>

// Sets the user's "Simulation Mode" to 1 when the user has no value for
// it (a stored value, whatever it is, stays), and copies the simulated
// calibration file the program ships in its "Simulation" folder into an
// empty calibration folder. Answers a line per change made, for the
// caller's log; empty when nothing changed. A change that could not be
// made adds its line to failures (when given) instead.
std::string ApplySimulationDefaults(std::string* failures = nullptr);
