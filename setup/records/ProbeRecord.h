// The detector record of a detector library or a plate, and its analysis
// values. Crosses module boundaries by pointer, so the field order, array
// widths and defaults are fixed; nothing stores it raw.
#pragma once

#include "Collections.h"
#include "RecordText.h"

#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// TAGPROBE: one detector of a library or a plate.

// The six analysis values of a detector, in the order they end the detector
// record and head the document's analysis settings.
struct TAGANALYSISVALUES {
    int32_t baselineStart = 6;
    int32_t baselineEnd = 15;
    float threshold = 0.2f;
    int32_t autoBaseline = 0;
    int32_t autoThreshold = 0;
    int32_t extraValue = 0;
};

struct TAGPROBE {
    char name[256];
    int32_t color;
    char description[1024];
    char comment[1024];
    char modifiedText[256];
    char createdText[256];
    CString reporter;
    CString quencher;
    CString locus;
    // The six analysis values, one block (TAGANALYSISVALUES).
    int32_t baselineStart;
    int32_t baselineEnd;
    float threshold;
    int32_t autoBaseline;
    int32_t autoThreshold;
    int32_t extraValue;

    TAGPROBE()
    {
        SetAnalysisValues(TAGANALYSISVALUES{});
        Clear();
    }
    TAGPROBE(const TAGPROBE&) = default;
    TAGPROBE& operator=(const TAGPROBE&) = default;

    // Empties the identity and the texts; the analysis values stay.
    void Clear()
    {
        color = -1;
        std::memset(name, 0, sizeof name);
        std::memset(description, 0, sizeof description);
        std::memset(comment, 0, sizeof comment);
        std::memset(modifiedText, 0, sizeof modifiedText);
        std::memset(createdText, 0, sizeof createdText);
        reporter.clear();
        quencher.clear();
        locus.clear();
    }

    bool IsEqual(const TAGPROBE& o) const
    {
        return ArrayText(name) == ArrayText(o.name) && locus == o.locus && reporter == o.reporter &&
               quencher == o.quencher;
    }

    void GetName(CString& out) const
    {
        if (name[0] != 0)
            out.assign(ArrayText(name));
    }
    void SetName(RecordText text) { CopyBounded(name, text); }

    int32_t GetColor() const { return color; }
    void SetColor(int32_t rgb) { color = rgb; }

    void SetDescription(RecordText text) { CopyBounded(description, text); }
    void SetComment(RecordText text) { CopyBounded(comment, text); }
    void SetModifiedText(RecordText text) { CopyBounded(modifiedText, text); }

    void GetAnalysisValues(TAGANALYSISVALUES& out) const
    {
        out.baselineStart = baselineStart;
        out.baselineEnd = baselineEnd;
        out.threshold = threshold;
        out.autoBaseline = autoBaseline;
        out.autoThreshold = autoThreshold;
        out.extraValue = extraValue;
    }

    void SetAnalysisValues(const TAGANALYSISVALUES& in)
    {
        baselineStart = in.baselineStart;
        baselineEnd = in.baselineEnd;
        threshold = in.threshold;
        autoBaseline = in.autoBaseline;
        autoThreshold = in.autoThreshold;
        extraValue = in.extraValue;
    }
};
