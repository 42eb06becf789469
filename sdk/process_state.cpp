#include "sdk/process_state.h"

#include "crypto/rsa.h"
#include "modules/buffer_blocks.h"
#include "script/interpreter.h"
#include "script/live_records.h"

void sdk_release_process_state() {
    release_buffer_block_records();
    release_interpreter_hold_records();
    release_live_record_storage();
    rsa_unload_key();
}
