#include "CcdFixture.h"
