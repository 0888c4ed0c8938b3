// A renderer module that has only its start and stop: the binding must
// refuse it whole instead of failing at the first missing procedure.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int16_t InitTDGLIB() { return 0; }
extern "C" __attribute__((visibility("default"))) void FiniTDGLIB() {}
