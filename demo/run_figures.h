// The figures of a run: the records an earlier session left for it, the server's figures before
// and after it, and what they make of each cell.
#ifndef CORVANE_DEMO_RUN_FIGURES_H
#define CORVANE_DEMO_RUN_FIGURES_H

#include <map>
#include <optional>
#include <vector>

#include "camera_path.h"
#include "cell_outcome.h"
#include "demo_game.h"
#include "server_status.h"

struct RunFigures {
    std::map<int, ImpressionFigures> carried;  // left by an earlier session, sent in this one
    std::optional<ServerFigures> before, after;
};

int total_of(const std::map<int, ImpressionFigures>& cells, int ImpressionFigures::*member);

// The impression records the server should store in this run, viewable or not.
int expected_records(const std::vector<DemoCell>& cells, const CameraPath& path, const RunFigures& run);

// One outcome per cell, in the level's order; offline, nothing is stored.
std::vector<CellOutcome> cell_outcomes(const std::vector<DemoCell>& cells, const CameraPath& path,
                                       const RunFigures& run, bool offline);

#endif
