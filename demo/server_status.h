// What the development ad server has stored, read from its JSON view over loopback HTTP.
#ifndef CORVANE_DEMO_SERVER_STATUS_H
#define CORVANE_DEMO_SERVER_STATUS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct ImpressionFigures {
    int total = 0;
    int viewable = 0;
};

struct ServerFigures {
    ImpressionFigures impressions;
    int rejected_uploads = 0;
    int refused_records = 0;  // signed records naming an application, session or campaign it does not know
    int dropped_records = 0;  // records clients report they dropped from a full queue
    int duplicates = 0;       // records sent again, skipped
    int users = 0;
    // By cell id, for the demo's application.
    std::map<int, ImpressionFigures> cells;
};

// The body of a GET of path from 127.0.0.1:port, or nothing when no 200 reply came.
std::optional<std::string> loopback_get(uint16_t port, const std::string& path);

// The figures of /status.json, or nothing when the server did not answer with them.
std::optional<ServerFigures> read_server_figures(uint16_t port, int32_t application);

#endif
