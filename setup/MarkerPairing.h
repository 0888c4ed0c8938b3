// How markers come from detectors: a detector names its marker through its
// locus text, and two detectors of one locus make the marker (the first one
// met is detector 1, allele X). The document's marker store, its wells'
// marker slots and the import of a detector file into the marker library
// all pair them this way.
#pragma once

#include "CSHDetectorsBlob.h"
#include "CSHMarkersBlob.h"
#include "WellRecord.h"

#include <cstddef>

// Empties store and fills it with the markers the detectors pair into.
void RebuildMarkerStore(const CSHDetectorsBlob& detectors, CSHMarkersBlob& store);

// The well's marker slots from the loci of its detectors in slot order: the
// first distinct locus to slot 0, a different second to slot 1, the other
// slots emptied. A slot that keeps its name keeps its call.
void SetWellMarkers(TAGWELL& well, const CSHDetectorsBlob& detectors);

// Adds to the library the markers the detectors pair into; a stored marker
// of the same name and the same detectors in the same order is left as it
// is (names compared without case, as everywhere). Detectors of equal reporters, and a stored marker of the same name but
// other detectors, are conflicts: the box lists them and the answer is false
// (what was added stays). False at once when size and count differ.
bool ImportMarkersFromDetectors(CSHMarkersBlob& library, const TAGPROBE* detectors, size_t size, int count);

// 2 for a plate-read document; 1 when one of the marker's detectors is on
// the plate already (conflict names it, the second when both are); else 0.
int CanAddMarker(const TAGMARKER& marker, const CSHDetectorsBlob& plateDetectors, bool plateRead, CString& conflict);
