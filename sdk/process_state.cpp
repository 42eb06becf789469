#include "sdk/process_state.h"

#include "crypto/rsa.h"
#include "modules/buffer_blocks.h"
#include "script/interpreter.h"

void sdk_release_process_state() {
    release_buffer_block_records();
    release_interpreter_hold_records();
    rsa_unload_key();
}
