// Controller firmware in Intel HEX and the three controller scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvex::ccd {

constexpr size_t kHexLimit = 65536;

struct HexRecord {
    uint16_t address = 0;
    std::vector<uint8_t> data;
};

// The data records of a firmware file, checked whole before anything is
// sent: nullopt for a broken file (bad digit, length or checksum, unknown
// record, data past 0xFFFF, no end record). Only the first 65536 bytes count.
std::optional<std::vector<HexRecord>> CheckHex(const uint8_t* bytes, size_t size);

enum ScriptKind { RP = 0, WP = 1, RN = 2, WN = 3, IR = 4, IW = 5, BR = 6, MS = 8, RT = 9 };

struct ScriptCommand {
    int kind = 0;
    uint32_t number = 0;     // register or I2C address, or the count of BR and RT
    size_t firstValue = 0;   // the command's values [firstValue, endValue)
    size_t endValue = 0;
    size_t firstResult = 0;  // what it read [firstResult, endResult)
    size_t endResult = 0;
};

struct ControllerScript {
    std::string text;
    std::vector<uint32_t> values;
    std::vector<ScriptCommand> commands;
    std::vector<uint32_t> results;
};

// The script text of a file: carriage returns, line feeds and spaces taken
// out, letters upper-cased.
std::string CleanScriptText(const std::string& contents);
// Parses a cleaned text; nullopt when a command does not match its form.
std::optional<ControllerScript> ParseScript(const std::string& text);
// Runs the commands in order; false at the first that fails.
bool RunScript(ControllerScript& script);

} // namespace orvex::ccd
