#include "sdk/cell_release.h"

#include "script/live_records.h"

void sdk_release_cell(const ORVCELL* cell) noexcept { forget_live_record(cell); }
