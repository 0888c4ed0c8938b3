// The base of the assay analyses (quantification, allelic discrimination,
// plus/minus): the analysed flag readers check before they show anything,
// the host the analysis asks for its inputs, and the document's file
// manager, asked once when the analysis is made.
#pragma once

#include "CXDispatch.h"

#include <cstdint>

class KVR2FileManager;

class CAssayAnalysis {
public:
    // owner: the application object, the sender of the analysis's requests.
    CAssayAnalysis(CXDispatch* owner, CXDispatch* host);
    virtual ~CAssayAnalysis() = 0;
    CAssayAnalysis(const CAssayAnalysis&) = delete;
    CAssayAnalysis& operator=(const CAssayAnalysis&) = delete;

    // Kept for the analyses that may one day refine the common operations;
    // none of them does.
    virtual bool Reserved2(int32_t value);
    // The whole analysis; what the argument means is the analysis's own.
    virtual CXErr Analyze(int32_t argument) = 0;
    virtual bool Reserved4(int32_t first, int32_t second);
    virtual bool Reserved5();

    // Set at the end of every completed Analyze and never cleared.
    bool IsAnalyzed() const { return m_bAnalyzed != 0; }

    int32_t m_bAnalyzed = 0;
    CXDispatch* m_pHost;
    KVR2FileManager* m_pFileManager = nullptr;
};
