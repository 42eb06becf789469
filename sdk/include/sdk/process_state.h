// What the library keeps for every session of the process: the public key and the records of the
// content blocks that scripts obtained.
#ifndef CORVANE_SDK_PROCESS_STATE_H
#define CORVANE_SDK_PROCESS_STATE_H

// Gives that memory back when the library goes, after its last session has ended and while no
// other thread can enter it: the library's teardown, never a static object's destructor.
void sdk_release_process_state();

#endif
