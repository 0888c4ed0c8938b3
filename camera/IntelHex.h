// The check a digital I/O board firmware file passes before any of it is
// sent: a board in download mode that is fed a broken file stays there.
#pragma once

#include <string>

namespace orvex::camera {

// A regular readable file of Intel HEX records: each line ':' and hex
// digits, its byte count matching its length and its bytes summing to 0,
// types 00 to 05, at most 521 characters; one end record (01) with nothing
// after it. Empty lines and line ends of either kind are allowed.
bool IsValidIntelHexFile(const std::string& path);

} // namespace orvex::camera
