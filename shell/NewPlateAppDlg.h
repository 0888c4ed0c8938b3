// The New Document dialog (132): the assays the installed application
// plug-ins offer, the plate container and the templates; and the
// dialog-free choice of the pure dye spectra application.
#pragma once

#include "CSHApp.h"
#include "Controls.h"
#include "Dialog.h"

#include <string>
#include <vector>

class CSHDoc;

namespace orvex::shell {
constexpr int IDD_NEWPLATEAPP = 132;
constexpr int IDC_NEW_ASSAY = 1164;
constexpr int IDC_NEW_TEMPLATE = 1165;
constexpr int IDC_NEW_CONTAINER = 1166;
constexpr int IDC_NEW_BROWSE = 1167;
constexpr int IDC_NEW_TEMPLATEPATHS = 1188;
constexpr size_t kMaxAssays = 64;
} // namespace orvex::shell

class CSHNewPlateAppDlg : public CDialog {
public:
    explicit CSHNewPlateAppDlg(CSHDoc* document, CWnd* parent = nullptr);
    ~CSHNewPlateAppDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnBrowse();

    // The dialog-free entry: the library whose names hold "Pure Spectra".
    bool SelectPureDyeApplication();

    // What the document reads after OK.
    bool HasTemplate() const { return !m_strTemplatePath.empty(); }
    const std::string& GetTemplatePath() const { return m_strTemplatePath; }
    // The loaded library of the chosen assay; the caller takes it.
    HubModule TakeApplicationLibrary();
    int m_nChosenType = 0;
    bool m_bPureDye = false;
    std::string m_strContainerCode = "p9C ";
    std::string m_strApplicationName;

    // The listed assays (for tests and the document).
    const std::vector<std::string>& GetLibraryPaths() const { return m_libraryPaths; }
    const std::vector<int>& GetTypes() const { return m_types; }

private:
    CSHDoc* m_pDocument;
    HubModule m_hApplicationLibrary = nullptr;
    std::string m_strTemplatePath;
    std::vector<std::string> m_libraryPaths;
    std::vector<int> m_types;
    CComboBox m_assay, m_container, m_template, m_templatePaths;
};

// The hub's chooser: the dialog, run modally.
class CSHNewPlateChooser : public INewDocumentChooser {
public:
    bool Choose(CSHDoc& document, NewDocumentChoice& choice) override;
};

// The text an assay's display name is listed under; empty for a name that
// is not listed ("Debug" names).
std::string AssayEntryText(const std::string& displayName);
