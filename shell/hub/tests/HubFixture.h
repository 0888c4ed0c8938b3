// What the hub's tests share: a temporary install folder with stand-in
// plug-ins copied into it, run documents made on the spot, the plug-ins'
// logs, and an application object that records what the documents ask of
// the program's windows.
#pragma once

#include "CSHApp.h"
#include "CSHDoc.h"
#include "Dialog.h"

#include "KVR2FileManager.h"
#include "TestSupport.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace hubtest {

namespace fs = std::filesystem;

class RecordingApp : public CSHApp {
public:
    void SetStatusText(const CString& text) override
    {
        CSHApp::SetStatusText(text);
        statuses.push_back(text);
    }
    void UpdateStudyToolBar(CSHDoc*) override { calls.push_back("UpdateStudyToolBar"); }
    void RefreshStudyCalibrators(CSHDoc*) override { calls.push_back("RefreshStudyCalibrators"); }
    IStudyToolBar* GetStudyToolBar() override { return studyBar; }
    void PureDyeDocumentClosed() override { calls.push_back("PureDyeDocumentClosed"); }
    void ShowStandardToolBar() override { calls.push_back("ShowStandardToolBar"); }
    void RenewTitle(CSHDoc*) override { calls.push_back("RenewTitle"); }
    void WriteProfileString(const char* section, const char* entry, const CString& value) override
    {
        calls.push_back(std::string("Profile ") + section + "/" + entry + "=" + value);
    }

    std::vector<std::string> statuses;
    std::vector<std::string> calls;
    IStudyToolBar* studyBar = nullptr;
};

// A run document to write: header codes, acquisition, setup and kind.
struct DocShape {
    const char* assay = "AbsQ";
    const char* run = "RtRn";
    const char* status = "DONE";
    const char* instrument = "Mart";
    const char* magic = "KVR2";
    int wellsWithData = 0; // wells 1..n get frames readings each
    int frames = 3;
    int setupWells = -1;   // a plate setup of that many wells; -1 none
    const char* sample = nullptr;   // well 1's sample name
    const char* detector = nullptr; // and its first detector
    bool study = false;
    float confidence = -1; // stored when >= 0
    int pre = 0, post = 0;
};

class HubTest : public orvex::testing::TempRootTest {
public:
    HubTest();
    ~HubTest() override;

    fs::path Home() const { return HomeDir(); }
    fs::path Install() const { return Base() / "install"; }
    fs::path AppFolder() const { return Install() / "Plug-ins" / "Applications"; }
    fs::path InstrumentFolder() const { return Install() / "Plug-ins" / "Instruments"; }
    // Copies a built stand-in under a name of its own (default: its own).
    fs::path InstallApp(const std::string& module, const std::string& as = {});
    fs::path InstallInstrument(const std::string& module, const std::string& as = {});
    static fs::path Built(const std::string& module);

    // Writes a document under the data root and answers its path.
    fs::path MakeDoc(const std::string& name, const DocShape& shape = {});
    static void WriteDoc(const fs::path& path, const DocShape& shape);

    std::vector<std::string> AppLog() const;
    std::vector<std::string> InstrumentLog() const;
    void ClearLogs();
    // Whether the library at path is mapped into the process.
    static bool Mapped(const fs::path& library);
    // Texts of the boxes shown so far.
    std::vector<std::string> Boxes() const;

    // A document opened or made the way the program does; null when the
    // step failed (the document is then gone, as the template deletes it).
    CSHDoc* Open(const fs::path& path);

    orvex::testing::StrictPresenter presenter;
    RecordingApp app;

private:
    fs::path m_appLog, m_instLog;
};

std::string ReadFile(const fs::path& path);

// A request's output or input argument: the word that points at it.
template <class T>
intptr_t Out(T* p)
{
    return reinterpret_cast<intptr_t>(p);
}

// A button of a dialog, clicked as Qt clicks it (its signals, not the mouse).
inline void Click(CDialog& d, int id) { qobject_cast<QAbstractButton*>(d.GetDlgItem(id)->GetWidget())->click(); }

} // namespace hubtest
