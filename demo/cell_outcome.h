// What a run made of one cell: the content it received, the impressions the viewability rule
// makes of the camera path and what the server stored. The summary prints it and the picture
// draws it, so that the two cannot tell different stories.
#ifndef CORVANE_DEMO_CELL_OUTCOME_H
#define CORVANE_DEMO_CELL_OUTCOME_H

#include <optional>
#include <string>

#include "server_status.h"

struct CellOutcome {
    int id = 0;  // the library's cell id: the cell's place in the level, from 1
    std::string name;
    std::string content;  // the content's name, "" for none
    // By the rule, of this run's path and of an earlier session's records sent in this run.
    ImpressionFigures expected;
    ImpressionFigures earlier;  // the part of expected that an earlier session left
    // What the server stored in this run; nothing offline.
    std::optional<ImpressionFigures> stored;

    bool stored_as_expected() const {
        return stored && stored->viewable == expected.viewable && stored->total == expected.total;
    }
};

#endif
