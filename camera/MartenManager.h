// The camera subsystem manager library: the manager object, the hardware
// classes it commands and the library's start-up.
#pragma once

#include "MartenUtility.h"

// Joins the library's dialog templates and texts to the framework's lookup.
// The program calls it once at start-up; a second call changes nothing.
void InitMartenManagerEXTDLL();
