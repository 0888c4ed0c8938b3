// The editor's own texts, shared by the strip, the graph and the tests.
#pragma once

namespace qz {

inline constexpr const char* kCaption = "K4Q KVR";
inline constexpr const char* kHelpFile = "TVQK4Q.chm";

// This is a printf format; the strip fills both placeholders with 5 and 100 in a 160-byte buffer,
// and snprintf would cut a wording that no longer fits.
inline constexpr const char* kInvalidSampleVolume =
    "Invalid Sample Volume.\n\nPlease enter a valid Sample Volume value: [%d, %d]";
// " <typed> is an Invalid ... Original value of <stored> will be restored."
inline constexpr const char* kInvalidStartTempMiddle =
    " is an Invalid Starting Temperature\nValues must be in the range [20.0, 60.0]\nOriginal value of ";
// ShowStartTempMessage joins a space, the typed text, the middle part, the stored value and this
// ending without adding separators, so the leading space belongs to the text.
inline constexpr const char* kInvalidStartTempEnd = " will be restored.";

// The upper limit goes in as an int, so this text needs a printf-style call, unlike the fixed
// texts below.
inline constexpr const char* kInvalidRepetition = "Invalid Repetition Value.\n\nPlease enter a valid value: [1, %d]";
inline constexpr const char* kInvalidTemperature =
    "Invalid Temperature Value.\n\nPlease enter a valid value: [4.0, 99.9]";
inline constexpr const char* kInvalidExtensionTemperature =
    "Invalid Extension Temperature Value.\n\nPlease enter a valid value: [-9.9, 9.9]";
inline constexpr const char* kInvalidTime = "Invalid Time Value.\n\nPlease enter a valid value: [0.00, 999.59]";
inline constexpr const char* kInvalidExtensionTime =
    "Invalid Extension Time Value.\n\nPlease enter a valid value: [-9.59, 9.59]";
inline constexpr const char* kExtensionOutOfRange =
    "Invalid Extension Temperature Value. Please enter a valid Extension Temperature Value. Note: Temperature "
    "must stay between 4.0 and 99.9";

} // namespace qz
