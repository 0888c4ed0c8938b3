#include "APExport.h"

#include "APFramework.h"
#include "AtomicFile.h"
#include "Presenter.h"
#include "Util.h"

namespace orvex::ap {

CString AskResultsExportPath(bool allFiles)
{
    static const char kFilter[] = "Results Export File\0*.csv\0\0";
    static const char kFilterAll[] = "Results Export File\0*.csv\0All Files\0*.*\0\0";
    CString path;
    if (!BrowseForFile(path, "Select Results Export File", allFiles ? kFilterAll : kFilter, "csv", false))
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
