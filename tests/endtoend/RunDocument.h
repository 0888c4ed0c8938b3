// What the run scenarios start from: a run document as a user leaves it
// after setting it up and saving it, and the files of a folder to compare
// before and after.
#pragma once

#include <filesystem>
#include <map>
#include <string>

struct TAGTPROTOCOL;

namespace endtoend {

// An absolute quantification run document never run: wells 1..samples
// hold a sample with the FAM detector as unknown, the rest are empty; the
// profile is `cycles` cycles of 95.0 degC for 3 s and 60.0 degC for 5 s;
// the header names the instrument by its four-letter code.
void WriteRunDocument(const std::filesystem::path& path, int cycles, int samples = 12,
                      const char* instrument = "Mart");
// The same with this thermal profile.
void WriteRunDocument(const std::filesystem::path& path, const TAGTPROTOCOL& profile, int samples = 12,
                      const char* instrument = "Mart");

// Every regular file under root, by its path relative to root, with its
// bytes.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& root);

} // namespace endtoend
