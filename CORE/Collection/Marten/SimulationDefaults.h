// The first start on a machine without an instrument: the program comes up
// on the simulated one unless the user's settings say otherwise.
#pragma once

#include <string>
#include <vector>

// Sets the user's "Simulation Mode" to 1 when the user has no value for
// it (a stored value, whatever it is, stays), and copies the simulated
// calibration file the program ships in its "Simulation" folder into an
// empty calibration folder. Answers a line per change made, for the
// caller's log; empty when nothing changed. A change that could not be
// made adds its line to failures (when given) instead.
std::string ApplySimulationDefaults(std::string* failures = nullptr);

// The simulated run's time scale: the user's "SimulationMode Scalar", which
// the simulated thermal cycler's clock and the run worker read (the worker
// takes at most kMaxSimulationScale). Scales outside 1 to
// kMaxSimulationScale are refused and nothing is written. Answers the line
// for the caller's log; a scale that could not be stored adds its line to
// failures instead.
inline constexpr unsigned long kMaxSimulationScale = 1000;
std::string ApplySimulationScale(unsigned long scale, std::string* failures = nullptr);

// The command line of orvex-simdefaults: none, or "--scale N" (also
// "--scale=N"). Sets scale (0 when none was given) and answers true, or
// answers false with the reason in error.
bool ParseSimDefaultsArguments(const std::vector<std::string>& args, unsigned long& scale, std::string& error);
