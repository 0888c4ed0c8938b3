// What multicomponenting keeps from one analysis to the next: per plate and
// well the inverse of the well's pure-dye matrix and the dye contributions
// of the frames worked on so far. A run analyses after every frame; with
// this the work per analysis is one inverse per well and calibration and
// the frames that are new, not all frames again.
#pragma once

#include "Collections.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A position's weights are padded to four for up to four dyes, so that the
// sums take them two at a time.
inline size_t KXWeightGroup(long dyes) { return dyes >= 2 && dyes < 4 ? 4 : size_t(dyes > 0 ? dyes : 0); }

// A well's pure dyes and the inverse made of them; wells whose pure dyes
// are the same to the bit share one.
struct KXUnmixInverse {
    // What the inverse was made from: it stands while both stay the same.
    std::vector<float> pureDyes; // the normalised spectra, one column of 32 per dye name
    CStringArray dyeNames;
    // The inverse over the spectrum positions some dye reads, in ascending
    // order: per position, one weight per dye (KXWeightGroup of them, the
    // ones past the dyes 0).
    long dyes = 0;
    std::vector<int> columns;
    std::vector<double> weights; // columns.size() groups

    bool MadeFrom(const CStringArray& names, const std::vector<float>& spectra) const
    {
        return dyeNames == names && pureDyes.size() == spectra.size() &&
               std::memcmp(pureDyes.data(), spectra.data(), spectra.size() * sizeof(float)) == 0;
    }
};

struct KXWellUnmixing {
    std::shared_ptr<const KXUnmixInverse> inverse;
    // Per dye, its contribution in frames 0 to frames - 1: dye i's from
    // contributions[i * stride] on, room for more frames after them.
    std::vector<float> contributions;
    size_t stride = 0;
    int frames = 0;
    // The stamp of the matrix the contributions were last stored in (0:
    // none): while it holds them, only the frames computed anew are
    // written into it.
    uint64_t stored = 0;
};

struct KXPlateUnmixing {
    // The readings the contributions were computed from.
    const void* block = nullptr;
    uint64_t revision = 0;
    // The document's correction of them (a background calibration
    // document's) and its virtual exposure.
    bool corrected = false;
    double exposure = 0;
    std::vector<std::unique_ptr<KXWellUnmixing>> wells; // by well number
};

struct KXUnmixingMemory {
    std::map<std::string, KXPlateUnmixing> plates; // "" the document's own plate
};
