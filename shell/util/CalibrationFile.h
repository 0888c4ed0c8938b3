// The system calibration file ("Calibration.bin" in the calibration folder):
// a little-endian header ("MART", version 2), the background block of eight
// arrays of one float per well (offsets of filters A to D, then slopes), and
// for a 96-well file the pure dye records from byte 3080 to the end.
//
// A file's layout is told by its length: a version-2 file of exactly
// 8 + 32N bytes, N being 24, 48, 384 or 1536, holds an N-well block and no
// dye records; every other file holds the 96-well block. Every binary write
// goes to a temporary file renamed over the old one.
#pragma once

#include "Collections.h"
#include "UtilTypes.h"

#include <cstdint>
#include <cstdio>

constexpr uint32_t kCalibrationVersion = 2;
// Where the dye records begin: the end of a 96-well background block.
constexpr long kCalibrationDyeRecordsAt = 8 + 8 * 96 * 4;
constexpr int kCalibrationNameBytes = 32;

// The two leading words of an open file; both 0 first. False when the file
// is null or the first read comes short (the second is not tested).
bool ReadCalibrationHeader(std::FILE* file, uint32_t& first, int32_t& version);
// The magic and version 2 at the file's position; false for a null file or
// a failed write.
bool WriteCalibrationHeader(std::FILE* file);

// The background block of the calibration file in folder into the arrays
// given (a null array is read past). True only when the file holds a
// complete block of exactly wells wells, under "MART" and version 1 or 2,
// every value finite; nothing is given out otherwise. A file that is there
// but cannot be read, or is no calibration, is told to the user; a missing
// or short file is not.
bool ReadBackgroundWellData(const CString& folder, int wells, float* offsetA = nullptr, float* offsetB = nullptr,
                            float* offsetC = nullptr, float* offsetD = nullptr, float* slopeA = nullptr,
                            float* slopeB = nullptr, float* slopeC = nullptr, float* slopeD = nullptr);

// Writes the calibration file anew, keeping the dye records of a 96-well
// file when a 96-well block is written, and then Background.csv. Refuses
// (false, nothing written) a well count other than 24, 48, 96, 384 or 1536,
// a null array and any non-finite value. True only when the calibration
// file was written; when it was not, neither is the export.
bool SaveBackgroundCalibration(const CString& folder, int wells, const float* offsetA, const float* offsetB,
                               const float* offsetC, const float* offsetD, const float* slopeA,
                               const float* slopeB, const float* slopeC, const float* slopeD);

// Appends an entry for every record of a 96-well file whose upper-cased name
// is valid; true when at least one was appended.
bool LoadCalibrationDyeList(const CString& path, CDyeList& list);

// Merges the new records (names upper-cased and cut to 31 characters) into
// those of the present 96-well file and writes the file and PureDyes.csv
// anew. Without a sound 96-well background nothing is written. True only when the
// calibration file was written.
bool SavePureDyeCalibration(const CString& folder, const CDyeList& records);

// For each source entry in order: the first target entry of the same index
// and name (exact) takes its fields, else a copy is appended.
void MergeDyeRecords(CDyeList& target, const CDyeList& source);

CString GetBackgroundExportFileName();
CString GetPureDyesExportFileName();
