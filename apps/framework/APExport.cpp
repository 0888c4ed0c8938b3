/*
 * Takes a results export from the host's document title to a file on disk. AskResultsExportPath
 * turns the title into an offered name through OfferedExportName, runs the save dialog and checks
 * the chosen path; SaveResultsExport then writes the caller's text there. The two steps share no
 * state, so the caller carries the path between them and must stop when it is empty.
 */
#include "APExport.h"

#include "APFramework.h"
#include "AtomicFile.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "Util.h"

#include <algorithm>
#include <cctype>

namespace orvex::ap {

namespace {

std::string LowerCopy(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

CString OfferedExportName(const CString& documentTitle)
{
    // A saved document's title is its file name, a blank and the kind of
    // the document; an unsaved one's is "Untitled" and a number.
    for (const char* extension : {".kvr ", ".kvm ", ".kvt "}) {
        // The search runs on a lowered copy of the same length, so its offset fits the original:
        // "Run.KVR Data" matches at 3 and offers "Run.csv".
        const size_t at = LowerCopy(documentTitle).rfind(extension);
        if (at != std::string::npos && at > 0)
            return documentTitle.substr(0, at) + ".csv";
    }
    return {};
}

CString AskResultsExportPath(CXDispatch* host, CXDispatch* sender, bool allFiles)
{
    CString documentTitle;
    if (host)
        host->DoCommand(sender, SH_CMD_GETTITLE, 0, reinterpret_cast<intptr_t>(&documentTitle));
    static const char kFilter[] = "Results Export File\0*.csv\0\0";
    static const char kFilterAll[] = "Results Export File\0*.csv\0All Files\0*.*\0\0";
    // Without a host the title stays empty, and so does the offered name.
    const CString name = OfferedExportName(documentTitle);
    CString path, folder, chosen;
    if (!ShowFileDialogEx(GetMainWindowHandle(), path, folder, chosen, allFiles ? kFilterAll : kFilter,
                          name.empty() ? nullptr : name.c_str(), "csv", false, "Select Results Export File", nullptr,
                          false, nullptr))
        return {};
    if (!VerifySavePath(path))
        return {};
    return path;
}

bool SaveResultsExport(const CString& path, const std::string& text)
{
    if (orvex::AtomicFile::Save(path, text))
        return true;
    orvex::Presenter().MessageBox(GetMainWindowHandle(), "Cannot write the results export file:\n" + path, kCaption,
                                  orvex::mb::OK | orvex::mb::ICONWARNING);
    return false;
}

} // namespace orvex::ap
