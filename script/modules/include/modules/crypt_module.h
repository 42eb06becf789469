// The script's cryptographic toolbox: MD5 and RC4 objects, the RSA public-key block, Adler-32
// and Base64, the transforming functions writing into the script's own strings.
#ifndef CORVANE_SCRIPT_MODULES_CRYPT_MODULE_H
#define CORVANE_SCRIPT_MODULES_CRYPT_MODULE_H

#include "lua.h"

// Registers the metatables "md5context*" and "rc4*", then the global table "crypt". Leaves the
// stack as it was; returns 0.
int open_crypt_module(lua_State* L);

#endif
