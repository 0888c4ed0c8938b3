/*
 * Answers the requests a calibration application sends and records what it sends back. The
 * constructor installs one handler per request on top of the viewers' host. The handlers read the
 * public fields at the moment of the call, so a test may change an answer between two events, and
 * they append what arrives to the lists the tests compare. Each returns 0, and those that use data
 * as a pointer leave a null one alone.
 */
#include "CalibrationHost.h"

#include "KVR2FileManager.h"
#include "Menu.h"
#include "RequestIds.h"

namespace caltest {

namespace {

template <class T>
T* Out(intptr_t data)
{
    return reinterpret_cast<T*>(data);
}

} // namespace

// Without a document the host has no file manager and a plate of 96 wells.
CalibrationHost::CalibrationHost(kxtest::CalibrationDocument* doc)
    : qztest::ViewerTestHost(doc ? &doc->Manager() : nullptr, doc ? doc->PlateSize() : 96), document(doc)
{
    On(SH_CMD_SETWELL, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        // Well numbers count from 1. A record for a well outside the plate is dropped, yet the
        // request still succeeds.
        if (data && param >= 1 && param <= plate.wellCount) {
            plate.wells[param] = *Out<TAGWELL>(data);
            writtenWells.emplace_back(static_cast<int>(param), *Out<TAGWELL>(data));
        }
        return CXErr(0);
    });
    On(SH_CMD_ISACQUISITIONDONE, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        // A value set by the test wins; otherwise the file manager decides, and without one the
        // answer is 0.
        if (data)
            *Out<int>(data) = acquisitionDone ? *acquisitionDone
                                              : (fileManager && fileManager->IsAcquisitionDone() ? 1 : 0);
        return CXErr(0);
    });
    On(SH_CMD_GETTHERMALPROTOCOL, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<TAGTPROTOCOL>(data) = protocol;
        return CXErr(0);
    });
    On(SH_CMD_SETTHERMALPROTOCO, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            sentProtocol = *Out<TAGTPROTOCOL>(data);
        return CXErr(0);
    });
    On(SH_CMD_SETRUNTYPE, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        runTypes.push_back(static_cast<int>(data));
        return CXErr(0);
    });
    On(SH_CMD_GETGLOBALTEXT, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<CString>(data) = comment;
        return CXErr(0);
    });
    On(SH_CMD_HASPLATEINFO, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<int>(data) = hasPlateInfo;
        return CXErr(0);
    });
    On(SH_CMD_HASPREREADDATA, [](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        // This answer is a single byte, unlike the int written for the plate information.
        if (data)
            *Out<uint8_t>(data) = 0;
        return CXErr(0);
    });
    On(SH_CMD_GETQZ, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<IQZ*>(data) = qz;
        return CXErr(0);
    });
    const auto menu = [this](CXDispatch*, int32_t request, intptr_t param, intptr_t data) {
        Menu m{request, {}, data ? Out<const char>(data) : ""};
        // The items are copied out now, so the record does not depend on the menu living on. An
        // unknown handle still leaves an entry, with no items.
        if (CMenu* loaded = CMenu::FromHandle(reinterpret_cast<HMENU>(param)))
            for (int i = 0; i < loaded->GetMenuItemCount(); ++i)
                m.items.emplace_back(loaded->GetMenuItemID(i),
                                     loaded->GetMenuString(static_cast<UINT>(i), MF_BYPOSITION));
        menus.push_back(std::move(m));
        return CXErr(0);
    };
    On(SH_CMD_INSERTMENU, menu);
    On(SH_CMD_INSERTFILESUBMENU, menu);
}

} // namespace caltest
