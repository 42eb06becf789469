// The impression records that an earlier session (one without a server) left in the game's cache
// for the next session to send: the demo expects the server to store them in this run as well.
#ifndef CORVANE_DEMO_WAITING_IMPRESSIONS_H
#define CORVANE_DEMO_WAITING_IMPRESSIONS_H

#include <filesystem>
#include <map>

#include "server_status.h"

// By cell id; the files are those of the reference client script ("ads/i-*.imp"), read as the
// server reads them.
std::map<int, ImpressionFigures> waiting_impressions(const std::filesystem::path& cache_dir);

#endif
