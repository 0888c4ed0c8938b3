// The results export every application's report panel offers: the save
// dialog ("Select Results Export File", csv), the path check that tells the
// user why a folder or file cannot be written, and the file written whole
// (a failed write leaves an existing file as it was and says so).
#pragma once

#include "CXDispatch.h"
#include "Collections.h"

#include <string>

namespace orvex::ap {

// The name the save dialog offers for a document of the title the host
// gives: a saved document's file name with ".csv" for its extension, as
// the document's own exports offer it; none for a document never saved.
CString OfferedExportName(const CString& documentTitle);

// The chosen path; empty when the user cancelled or the path check failed
// (it has told the user why). The host (asked by sender) gives the
// document's title for the offered name. allFiles: the dialog also offers
// every file.
CString AskResultsExportPath(CXDispatch* host, CXDispatch* sender, bool allFiles = false);

// Writes text as the whole file. False, after a message box naming the
// file, when it could not be written; an existing file is then unchanged.
bool SaveResultsExport(const CString& path, const std::string& text);

} // namespace orvex::ap
