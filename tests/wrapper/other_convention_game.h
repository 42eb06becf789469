// A game built with another default calling convention than the library's: on 32-bit Windows,
// one where the called function pops its arguments (-mrtd). It reaches the library through the
// public header alone, so only the conventions the header spells out make its calls work.
#ifndef CORVANE_TESTS_WRAPPER_OTHER_CONVENTION_GAME_H
#define CORVANE_TESTS_WRAPPER_OTHER_CONVENTION_GAME_H

#include "corvane/wrapper.h"

extern "C" {
// Takes the interface through the export, starts a session and creates one cell.
WrapperCell* CORVANE_CDECL other_convention_start(GetICorvaneWrapperFn get_wrapper);
// Ready callbacks so far that got the cell's own arguments and the null form of a failed start.
int CORVANE_CDECL other_convention_ready_calls();
// Asks every operation that answers at once; 0 when each answered as it must, else the number
// of the first one that did not.
int CORVANE_CDECL other_convention_check_answers(WrapperCell* cell);
// Reports the cell's view, frees it and stops the session.
void CORVANE_CDECL other_convention_finish(WrapperCell* cell);
}

#endif
