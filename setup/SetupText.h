// What the plate setup's text files share: the warning box of the plate
// setup code, fields that keep their columns, lines read whole, and numbers
// read in the C locale and only when the whole field is one.
#pragma once

#include "Collections.h"

#include <istream>
#include <string>
#include <string_view>
#include <vector>

// A warning box with the caption "K4Q KVR", owned by the main window.
void ShowSetupWarning(const CString& text);
// The warning that a library file was refused: which file, and why (the
// atomic writer's latest failure on this thread).
void ShowLibraryNotSaved(const CString& library, const CString& path);
// Whether the file holds exactly these bytes: saving them again changes
// nothing, and a refusal to do so loses nothing.
bool FileHolds(const CString& path, std::string_view bytes);

// The box that says what an import left out. Its text: the head for one
// name or for several (a printf format taking the count), a blank line, then
// the first ten names each on a line of its own and "..." when there are
// more; the rest, one a line, are its details, which scroll: a box of tens
// of thousands of names stays small and opens at once.
struct ListedText {
    CString text;
    CString details;
};
// total, when larger, is the count of names of which these are the first;
// the details then end with how many more there are.
ListedText NotImportedText(const char* one, const char* several, const std::vector<CString>& names,
                           size_t total = 0);
// Shown with the caption "K4Q KVR", an OK button and the icon, owned by the
// main window.
void ShowListBox(const ListedText& list, unsigned icon);

// The text as one field of a tab-separated line: a TAB, CR or LF inside it
// becomes a blank, so the columns of the line hold.
CString TextFileField(std::string_view text);

// The next line without its line end (LF or CR LF), cut at a NUL byte as the
// C strings of a line end there; cut, when given, tells whether it was.
// False at the end of the stream.
bool ReadTextLine(std::istream& in, std::string& line, bool* cut = nullptr);

// The TAB-separated fields of a line; an empty line is one empty field.
std::vector<std::string_view> SplitTabFields(std::string_view line);

// A decimal whole number filling the whole field (an optional sign, then
// digits only, within int). False for anything else, out untouched.
bool ParseWholeInt(std::string_view field, int& out);

// A finite decimal number filling the whole field, read in the C locale
// ("5,5", "inf", "nan" and "1x" are not numbers). False, out untouched.
bool ParseWholeNumber(std::string_view field, double& out);
