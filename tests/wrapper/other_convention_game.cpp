// Compiled with the other default convention: nothing here may call code that was not, except
// through the public header, so it uses no library beyond it.
#include "other_convention_game.h"

namespace {

ICorvaneWrapper* g_wrapper = nullptr;
int g_context = 0;
int g_ready_calls = 0;

void CORVANE_CDECL on_selected(int32_t*, void*, WrapperCell*) {}

void CORVANE_CDECL on_ready(int32_t* state, void* context, WrapperCell*, const char* content_type,
                            void* data, uint32_t size) {
    if (state != nullptr && context == &g_context && content_type == nullptr && data == nullptr &&
        size == 0) {
        __atomic_add_fetch(&g_ready_calls, 1, __ATOMIC_SEQ_CST);
    }
}

}  // namespace

extern "C" WrapperCell* CORVANE_CDECL other_convention_start(GetICorvaneWrapperFn get_wrapper) {
    g_wrapper = get_wrapper();
    g_wrapper->StartSession();
    return g_wrapper->CreateCell(on_selected, on_ready, 0, &g_context);
}

extern "C" int CORVANE_CDECL other_convention_ready_calls() {
    return __atomic_load_n(&g_ready_calls, __ATOMIC_SEQ_CST);
}

extern "C" int CORVANE_CDECL other_convention_check_answers(WrapperCell* cell) {
    g_wrapper->Reserved2();
    g_wrapper->Reserved3(5);
    if (g_wrapper->GetCellState(nullptr) != 3) return 1;
    if (g_wrapper->GetCellState(cell) != 0) return 2;
    if (g_wrapper->GetCellFlag(cell) != 0) return 3;
    g_wrapper->SetCellFlag(cell);
    if (g_wrapper->GetCellFlag(cell) != 1) return 4;
    const char* text = g_wrapper->GetCellText(9);
    if (text == nullptr || text[0] != '\0') return 5;
    return 0;
}

extern "C" void CORVANE_CDECL other_convention_finish(WrapperCell* cell) {
    g_wrapper->SetCellView(cell, 1280, 720, 320, 180, 1);
    g_wrapper->TrackCell(cell);
    g_wrapper->SendImpressions(0);
    g_wrapper->FreeCell(cell);
    g_wrapper->StopSession();
}
