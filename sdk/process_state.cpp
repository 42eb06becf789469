#include "sdk/process_state.h"

#include "crypto/rsa.h"
#include "modules/buffer_blocks.h"

void sdk_release_process_state() {
    release_buffer_block_records();
    rsa_unload_key();
}
