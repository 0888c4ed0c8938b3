// The image's list of areas of interest.
#pragma once

#include "Collections.h"

class AOIList : public CObject {
public:
    ~AOIList() override = default;
};
