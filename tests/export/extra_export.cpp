// A library with one export too many. The export check must refuse it: this shows that the
// check reads the whole export table, not just the name it hopes to find.
#include "corvane/wrapper.h"

extern "C" CORVANE_EXPORT ICorvaneWrapper* GetICorvaneWrapper() { return nullptr; }
extern "C" CORVANE_EXPORT int corvane_stray_export() { return 0; }
