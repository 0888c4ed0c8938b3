// What only the plug-ins' build of the utility library has: the standard
// curve's straight-line fit, the plate setup check messages, and the two
// text fitters of printed reports.
#pragma once

#include "Collections.h"

#include <cstddef>
#include <cstdint>

class CDC;
class CFont;

// Least squares of y over x on x[1..n], y[1..n]; slope 1 when every x is
// the same. Both outputs 0 for fewer than one point.
void LineFit(const float x[], const float y[], int n, float* intercept, float* slope);
// The same in double precision on x[0..n-1], y[0..n-1].
void LeastSquaresFit(const double x[], const double y[], int n, double* intercept, double* slope);

// The message of a plate setup check code (the host's answer to the plate
// setup check), as a warning box; nothing for a code without one.
void ShowPlateSetupMessage(int code);
// The text of a code; null for a code without one.
const char* PlateSetupMessage(int code);

// Appends the lines of text that fit width device units on dc (with font
// selected while measuring, when given). Lines end at line breaks; longer
// ones are broken at blanks.
void WrapTextToWidth(CDC* dc, CFont* font, int width, CString text, CStringArray& lines);
// Breaks one line into pieces of at most maxChars characters (at least 2),
// at the last blank of each piece, else with a hyphen.
void BreakIntoLines(CString text, CStringArray& lines, int maxChars);
// Shortens the zero-ended text in buffer (size bytes) in place so that it
// fits width device units, ending it with "... "; never writes past size.
void FitTextToWidth(CDC* dc, CFont* font, char* buffer, size_t size, int16_t width);

// The logged-on user's name (the effective user's account name); empty when
// it cannot be had.
CString GetLogonUserName();
namespace orvex::ap {
// Tests name the user; null asks the system again.
void SetLogonUserNameForTesting(const char* name);
} // namespace orvex::ap
