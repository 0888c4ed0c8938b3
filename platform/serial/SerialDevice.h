// What both system back ends do to a serial device through its descriptor:
// claim it and set it raw, and drive the modem lines.
#pragma once

#include <cstdint>
#include <string>

namespace orvex::serial::detail {

// Opens the device non-blocking, takes the exclusive lock (a second opener
// gets EBUSY) and sets raw 8N1 at the baud rate. 0 and fd set, or the system
// code with nothing left open.
int OpenSerialDevice(const std::string& devicePath, uint32_t baud, int& fd);

// Raises or drops DTR: 0, or the system code (a pseudo-terminal has no
// modem lines).
int SetDtrLine(int fd, bool on);

} // namespace orvex::serial::detail
