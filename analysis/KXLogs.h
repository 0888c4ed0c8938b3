// The engine's two text writers in the System Logs folder: appending one
// line to a diagnostic file, and the data files of the melting results.
// Lines end in CR LF, numbers are written in the C locale, and a file that
// exists but cannot be written is left alone without a word.
#pragma once

#include "Collections.h"

#include <cstdarg>

// Longest line written, in characters.
inline constexpr int kKXMaxLine = 2047;

// Appends the formatted line to the file of that full path, creating it.
void KXAppendLine(const CString& path, const char* format, ...) __attribute__((format(printf, 2, 3)));
void KXAppendLineV(const CString& path, const char* format, va_list args);

// fileName is taken in the System Logs folder. newFile rewrites the file,
// starting with the "Data File Created on" line; otherwise the line is
// appended, and a file that did not exist starts with an empty line.
void KXWriteDataFile(bool newFile, const char* fileName, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Lines of one data file gathered and written at once, leaving the file as
// the same KXWriteDataFile calls would: an analysis writes a line per well,
// and opening the file for each line cost more than the analysis itself.
// Written at Flush or when the batch ends.
class KXDataFileBatch {
public:
    explicit KXDataFileBatch(const char* fileName);
    ~KXDataFileBatch();
    KXDataFileBatch(const KXDataFileBatch&) = delete;
    KXDataFileBatch& operator=(const KXDataFileBatch&) = delete;

    void Add(bool newFile, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void AddV(bool newFile, const char* format, va_list args);
    void Flush();

private:
    CString m_fileName;
    CString m_text;
    bool m_bNewFile = false;
};
