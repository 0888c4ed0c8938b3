// The calibration applications' host: the viewers' test host over a
// calibration document, answering what the applications ask besides (well
// records written back, acquisition state, profile, comments, menus) and
// keeping what they send with its data.
#pragma once

#include "CalibrationDocument.h"
#include "Collections.h"
#include "QZTestHost.h"
#include "TProtocol.h"
#include "WellRecord.h"

#include <optional>
#include <utility>
#include <vector>

class IQZ;

namespace caltest {

class CalibrationHost : public qztest::ViewerTestHost {
public:
    explicit CalibrationHost(kxtest::CalibrationDocument* document);

    kxtest::CalibrationDocument* document;
    // Answers; unset: from the document.
    std::optional<int> acquisitionDone;
    int hasPlateInfo = 1;
    TAGTPROTOCOL protocol;
    CString comment;
    IQZ* qz = nullptr;

    // What the application sent, in order.
    std::vector<std::pair<int, TAGWELL>> writtenWells;
    std::optional<TAGTPROTOCOL> sentProtocol;
    std::vector<int> runTypes;
    struct Menu {
        int32_t request;
        std::vector<std::pair<UINT, std::string>> items; // id and text, by position
        std::string title;
    };
    std::vector<Menu> menus;
};

} // namespace caltest
