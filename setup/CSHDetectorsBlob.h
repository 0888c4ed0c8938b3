// The table of up to 384 detectors and 8 task names: a document's detector
// library (kept in the work file "detectors.xxx" and exchanged with other
// installations through the global detector file) and a plate's detector
// list (kept in the document file). The records live inside the object.
#pragma once

#include "CSHInspectorLists.h"
#include "Collections.h"
#include "ProbeRecord.h"

#include <cstdint>
#include <string>
#include <vector>

class CSHSetupDoc;
class KVR2FileManager;

// The colours a detector without a library colour gets on a plate: entry
// i modulo 32 for the i-th detector (red in the low byte).
constexpr int kDefaultDetectorColorCount = 32;
int32_t DefaultDetectorColor(int index);

// Date texts of the work file: a text holding '/' becomes year/MM/DD
// hh:mm:ss (each part decimal, a missing one 0, every value taken as an
// unsigned 16-bit number); any other text stays as it is.
CString NormalizeDetectorDate(std::string_view text);

class CSHDetectorsBlob : public CObject {
public:
    static constexpr int kMaxDetectors = 384;
    static constexpr int kMaxTasks = 8;

    CSHDetectorsBlob();
    ~CSHDetectorsBlob() override = default;
    CSHDetectorsBlob(const CSHDetectorsBlob&) = delete;
    CSHDetectorsBlob& operator=(const CSHDetectorsBlob&) = delete;

    int GetCount() const { return m_count; }
    int GetTaskCount() const { return m_taskCount; }

    // ---- the table ----
    void RemoveAll();
    bool HasName(RecordText name) const;
    // 0 added, 1 the table is full, 2 the name is there (any case).
    int AddDetector(const TAGPROBE& detector);
    // The first record of exactly that name becomes a copy; false for none.
    bool ReplaceDetector(const TAGPROBE& detector);
    // 0 removed (the rest closes up), 3 when no record has the name.
    int RemoveDetector(RecordText name);
    bool GetDetectorAt(int index, TAGPROBE& out) const;
    bool SetDetectorAt(int index, const TAGPROBE& detector);
    TAGPROBE GetDetectorCopy(int index) const;
    bool FindDetector(RecordText name, TAGPROBE& out) const;
    // The record itself, without a copy; null for a name not held.
    const TAGPROBE* Find(RecordText name) const;
    void GetDetectorNames(CStringList& names) const;

    // ---- task names ----
    bool HasTask(const CString& name) const;
    void GetDefaultTask(CString& out) const;
    bool AddTask(const CString* name);
    // Names 0 to 3 only.
    bool GetTaskAt(int index, CString& out) const;
    int FindTask(const CString& name) const;

    // ---- files ----
    // The work file; a null or empty path means detectors.xxx in the data
    // root's temporary folder. Written whole through a temporary file: a
    // failure leaves the old file as it was and answers false. A file that
    // ReadFile refused is kept beside it as <name>.damaged before the first
    // write replaces it.
    bool WriteFile(const char* path);
    // False for a file that cannot be read (the table stays empty). A file
    // of an unknown form is refused with the version message; the table
    // then stays empty and the answer is true.
    bool ReadFile(const char* path);

    // Store: the table into the document's detector list; load: the table
    // from it. Always 1.
    int ExchangeWithDocument(bool store, CSHSetupDoc* document, KVR2FileManager* file);

    bool ExportGlobalFile(const char* path);
    // Reads the file into imported, merges it (CanImport, MergeImported) and
    // lists the conflicts; true when at least one detector was parsed.
    bool ImportGlobalFile(CSHSetupDoc* document, const char* path, std::vector<TAGPROBE>& imported, int& parsed);

    // 0 add it, 1 already there with the same dyes, 2 a conflict.
    int CanImport(const TAGPROBE& detector) const;
    // Adds what is new, drops the conflicts from imported and shows them;
    // what a full table had no room for is shown too.
    void MergeImported(std::vector<TAGPROBE>& imported);

    // The table as the well inspector reads it (what the document hands
    // out for SH_CMD_GETDETECTORSTORE).
    CSHDetectorList* AsDetectorList() { return &m_listView; }

    // The record slots themselves (tests look at cleared ones).
    const TAGPROBE& RecordAt(int index) const { return m_records[static_cast<size_t>(index)]; }

private:
    int FindIndex(std::string_view name) const;
    CString DefaultPath(const char* path) const;

    int32_t m_count = 0;
    int32_t m_taskCount = 0;
    TAGPROBE m_records[kMaxDetectors];
    CString m_taskNames[kMaxTasks];
    // The work file last refused, kept aside before it is replaced.
    CString m_refusedPath;

    class ListView : public CSHDetectorList {
    public:
        explicit ListView(CSHDetectorsBlob* blob) : m_blob(blob) {}
        int GetCount() const override { return m_blob->GetCount(); }
        bool GetDetectorAt(int index, TAGPROBE& out) const override { return m_blob->GetDetectorAt(index, out); }
        bool FindDetector(const CString& name, TAGPROBE& out) const override { return m_blob->FindDetector(name, out); }
        int FindTask(const CString& task) const override { return m_blob->FindTask(task); }
        int GetTaskCount() const override { return m_blob->GetTaskCount(); }
        bool GetTaskAt(int index, CString& out) const override { return m_blob->GetTaskAt(index, out); }
        bool RemoveDetector(const CString& name) override { return m_blob->RemoveDetector(name) == 0; }

    private:
        CSHDetectorsBlob* m_blob;
    };
    ListView m_listView{this};
};
