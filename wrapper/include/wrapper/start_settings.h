// The settings of one start, read from where the game keeps them, and what the start tells the
// log: the settings, whether the session found its server, and why a cell got nothing.
#ifndef CORVANE_WRAPPER_START_SETTINGS_H
#define CORVANE_WRAPPER_START_SETTINGS_H

#include <cstdint>
#include <string>

#include "corvane/records.h"
#include "wrapper/client_settings.h"

struct StartSettings {
    SettingsReading reading;
    // The settings file's full name; empty when the library's folder is unknown.
    std::u16string file_path;
    bool file_found = false;
};

// The settings file beside the library and the process's environment.
StartSettings load_start_settings();

// The values a start takes over into the session record.
void apply_client_settings(ORVSESSION* session, const ClientSettings& settings);

// The lines before the start: the refusals, where the settings came from and what they are
// (settings: those the start took over from start).
void log_start_settings(ORVSESSION* session, const StartSettings& start, const ClientSettings& settings);
// The line after the start: running, offline and why, or failed and why.
void log_start_outcome(ORVSESSION* session, int32_t result);
// Why a cell gets nothing while no session runs; result is that of the last start (see below).
void log_unstarted_load(ORVSESSION* session, int32_t result);

// The result log_unstarted_load takes when no start was served since the last stop.
inline constexpr int32_t kNoStartServed = 0x7FFFFFFF;

#endif
