// What a study document asks of the program's study tool bar: its three
// current choices and the refill of its calibrator list. The main frame's
// bar implements it; the program's application object hands it out.
#pragma once

#include "Collections.h"

class IStudyToolBar {
public:
    virtual ~IStudyToolBar() = default;

    virtual CString GetDataType() const = 0;
    virtual CString GetCalibrator() const = 0;
    virtual CString GetOrientation() const = 0;
    // The names in order, the current one selected (else the first); a
    // selection is then applied to the active study document.
    virtual void FillCalibrators(const CStringList& names, const CString& current) = 0;
    // The first data type and orientation.
    virtual void ResetChoices() = 0;
};

// The event codes of the bar's texts: 0, 1, 2 for the data types, 0 and 1
// for the orientations, 255 for any other text.
int RQDataTypeCode(const CString& text);
int RQOrientationCode(const CString& text);
