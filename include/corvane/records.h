// Session, cell, beacon and internal state records shared by the host, the native API and the
// client script. Field order, types and text sizes are the library's binary interface: on the
// 32-bit Windows build they match the layout games were built against.
#ifndef CORVANE_RECORDS_H
#define CORVANE_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ORVSESSION ORVSESSION;
typedef struct ORVINTERNAL ORVINTERNAL;

typedef void (*OrvNotifyCacheCallback)(ORVSESSION* session);
typedef void (*OrvLogCallback)(ORVSESSION* session, uint32_t level, const char* text);
typedef void (*OrvNotifyProgressCallback)(ORVSESSION* session, int32_t a, int32_t b);
typedef void* (*OrvAllocCallback)(uint32_t size);
typedef void (*OrvFreeCallback)(void* block);

struct ORVSESSION {
    uint32_t app_id;
    char server[16];
    uint16_t port;
    char16_t cache_dir[512];
    uint32_t cache_size;
    uint32_t debug_level;
    char game_version[64];
    char sdk_version[64];
    uint32_t impression_size;
    uint8_t manual_impression_commit;
    OrvNotifyCacheCallback notify_cache_callback;
    OrvLogCallback log_callback;
    OrvNotifyProgressCallback notify_progress_callback;
    OrvAllocCallback alloc_callback;
    OrvFreeCallback free_callback;
    ORVINTERNAL* internal;
};

typedef struct ORVCELL {
    int32_t cell_id;
    int32_t result;
    int64_t content_id;
    uint32_t content_size;
    void* buffer;
    char content_filename[64];
    char url[1024];
    int32_t deflection;
    uint32_t min_time;
    float min_size;
    float max_size;
    uint32_t count;
    float size;
    float angle;
    int32_t start;
} ORVCELL;

typedef struct ORVBEACON {
    int32_t beacon_id;
    uint32_t data_size;
    char* user_data;
} ORVBEACON;

struct ORVINTERNAL {
    int64_t target_id;
    char session[128];
    char script_url[512];
    char script_filename[512];
    char target_filename[512];
    uint8_t target_key[512];
    char client_key[512];
    char client_key_text[512];
    char media_server[16];
    char impression_server[16];
    char audit_server[16];
    uint16_t media_port;
    uint16_t impression_port;
    uint16_t audit_port;
    uint16_t http_state;
    uint8_t http_abort_request;
    uint16_t sdk_state;
    int32_t http_socket;
    void* script_state; /* lua_State* of the main interpreter */
    int32_t calls_in_flight;
    int32_t server_time;
    char* user_data;
};

/* SDK states (sdk_state). */
enum {
    ORV_STATE_NONE = 0,
    ORV_STATE_RUNNING = 1,
    ORV_STATE_DISABLED = 2,
    ORV_STATE_OFFLINE = 3,
    ORV_STATE_STOPPING = 4
};

/* Results of the API functions; 0 is success. */
enum {
    ORV_OK = 0,
    ORV_ERR_SCRIPT = -5,
    ORV_ERR_NETWORK = -6,
    ORV_ERR_PACKAGE = -8,
    ORV_ERR_CHECKSUM = -10,
    ORV_ERR_NO_SESSION = -12,
    ORV_ERR_NO_MEMORY = -13,
    ORV_ERR_ABORTED = -14,
    ORV_ERR_FILE = -15,
    ORV_ERR_STARTED = -16,
    ORV_ERR_CACHE_DIR = -18,
    ORV_ERR_NO_CELL = -19,
    ORV_ERR_DISABLED = -100
};

/* Log levels: a message passes when its level shares a bit with debug_level. */
enum { ORV_LOG_NET = 32, ORV_LOG_SESSION = 64, ORV_LOG_ERROR = 128 };

#ifdef __cplusplus
}
#endif

#endif
