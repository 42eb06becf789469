#include "crypto/target_cipher.h"

#include "crypto/rc4.h"

void* target_cipher(ORVSESSION* session, void* bytes, int32_t length) {
    Rc4State state;
    rc4_setup(&state, session->internal->target_key, kTargetKeySize);
    rc4_crypt(&state, bytes, length);
    return bytes;
}
