// A game's use of the public header: it links the import library and calls the export, or loads
// the library and looks the export up; it calls the interface by slot.
#include "corvane/version.h"
#include "corvane/wrapper.h"

static_assert(CORVANE_VERSION_MAJOR >= 0, "the version header gives numbers");

#if defined(CORVANE_BUILDING_LIBRARY)
extern "C" CORVANE_EXPORT ICorvaneWrapper* GetICorvaneWrapper() { return nullptr; }
#else
int game_frame(GetICorvaneWrapperFn loaded) {
    ICorvaneWrapper* wrapper = loaded != nullptr ? loaded() : GetICorvaneWrapper();
    WrapperCell* cell = wrapper->CreateCell(nullptr, nullptr, 0, nullptr);
    wrapper->SetCellView(cell, 1280, 720, 320, 180, 1);
    return wrapper->GetCellState(cell);
}
#endif
