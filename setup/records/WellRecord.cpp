/*
 * Resets one plate well, compares its setup with another's, and answers or changes things by
 * detector or marker name. An empty first character marks a free slot. Presence checks ignore case
 * and stop at the first free slot, while detector status and task queries match exactly and go on
 * past gaps. With "FAM" in a slot, HasDetectorNamed("fam") can thus be true where
 * IsDetectorReady("fam") is false.
 */
#include "WellRecord.h"

namespace {

// Name scans run from slot 0 and stop at the first empty name: names fill
// the slots from 0.
template <std::size_t K>
bool HasNameUntilEmpty(const char (&names)[K][256], std::string_view name)
{
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < K && names[i][0] != 0; ++i)
        if (AnsiEqualNoCase(ArrayText(names[i]), name))
            return true;
    return false;
}

// Calls f for each marker slot naming the marker exactly, up to the first
// empty name.
template <typename F>
void ForMarkersNamed(const char (&names)[TAGWELL::kMarkerSlots][256], std::string_view name, F&& f)
{
    if (name.empty())
        return;
    for (int m = 0; m < TAGWELL::kMarkerSlots && names[m][0] != 0; ++m)
        if (ArrayText(names[m]) == name)
            f(m);
}

} // namespace

// The constructor relies on this for its defaults, as the plain fields have no initialisers; a new
// field must be reset here too. The memsets stay on the char arrays because the record also holds
// CString objects.
void TAGWELL::Clear()
{
    std::memset(sampleName, 0, sizeof sampleName);
    std::memset(detectorName, 0, sizeof detectorName);
    std::memset(markerName, 0, sizeof markerName);
    for (int s = 0; s < kSlots; ++s) {
        task[s].assign(1, kTaskNone[0]); // not operator=: g++ 12 warns falsely (-Wrestrict) on it
        detectorUse[s] = 1;
        quantity[s] = kQuantityNotSet;
        ctStatus[s] = 0;
    }
    for (int m = 0; m < kMarkerSlots; ++m) {
        markerCall[m] = kMarkerNoCall;
        markerFlag[m] = 0;
    }
    description.clear();
    valid = 1;
    omitted = 0;
}

bool TAGWELL::IsEqual(const TAGWELL& o) const
{
    if (omitted != o.omitted || description != o.description)
        return false;
    if (ArrayText(sampleName) != ArrayText(o.sampleName))
        return false;
    // Slots are compared by position, so the same detector in slot 0 here and slot 1 there makes
    // the wells differ. Unset quantities compare equal because they hold the same constant.
    for (int s = 0; s < kSlots; ++s) {
        if (ArrayText(detectorName[s]) != ArrayText(o.detectorName[s]) || task[s] != o.task[s] ||
            quantity[s] != o.quantity[s] || detectorUse[s] != o.detectorUse[s])
            return false;
    }
    for (int m = 0; m < kMarkerSlots; ++m)
        if (ArrayText(markerName[m]) != ArrayText(o.markerName[m]))
            return false;
    return true;
}

bool TAGWELL::HasSampleAndDetector() const
{
    if (sampleName[0] == 0)
        return false;
    for (int s = 0; s < kSlots; ++s)
        if (detectorName[s][0] != 0)
            return true;
    return false;
}

int TAGWELL::GetUsedDetectorCount() const
{
    int n = 0;
    for (int s = 0; s < kSlots; ++s)
        if (detectorName[s][0] != 0 && detectorUse[s] != 0)
            ++n;
    return n;
}

bool TAGWELL::HasDetectorNamed(RecordText name) const { return HasNameUntilEmpty(detectorName, name.view()); }

bool TAGWELL::HasMarkerNamed(RecordText name) const { return HasNameUntilEmpty(markerName, name.view()); }

bool TAGWELL::SetQuantity(int slot, float q)
{
    if (!IsSlot(slot))
        return false;
    // Widening to double is exact: 1e12f is 999999995904 and passes, while 1e-12f lies just below
    // 1e-12 and is refused.
    const double d = q;
    if (d >= 1e-12 && d <= 1e12) {
        quantity[slot] = q;
        return true;
    }
    // A refused value also erases the earlier quantity, whereas a bad slot changes nothing; both
    // return false.
    quantity[slot] = kQuantityNotSet;
    return false;
}

void TAGWELL::GetDetectorNames(CStringList& out) const
{
    out.clear();
    for (int s = 0; s < kSlots; ++s)
        if (detectorName[s][0] != 0)
            out.emplace_back(ArrayText(detectorName[s]));
}

void TAGWELL::SetAllDetectorStatus(int32_t value)
{
    for (int s = 0; s < kSlots; ++s)
        if (detectorName[s][0] != 0)
            ctStatus[s] = value;
}

bool TAGWELL::IsDetectorReady(RecordText name) const
{
    // A later slot can satisfy this when the first one with the name does not, unlike
    // GetDetectorStatus, which reads the first match.
    for (int s = 0; s < kSlots; ++s)
        if (NamesDetector(s, name.view()) && ctStatus[s] == 0 && detectorUse[s] != 0)
            return true;
    return false;
}

bool TAGWELL::IsDetectorNTC(RecordText name) const
{
    for (int s = 0; s < kSlots; ++s)
        if (NamesDetector(s, name.view()) && task[s] == kTaskNTC)
            return true;
    return false;
}

void TAGWELL::SetMarkerCallByName(RecordText name, int32_t value)
{
    // A marker named in both slots gets the call in both; an unknown name changes nothing.
    ForMarkersNamed(markerName, name.view(), [&](int m) { markerCall[m] = value; });
}

void TAGWELL::SetMarkerFlagByName(RecordText name, uint8_t flag)
{
    ForMarkersNamed(markerName, name.view(), [&](int m) { markerFlag[m] = flag; });
}
