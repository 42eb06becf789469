// Which campaign a cell gets: the running campaigns of the application that the user has not seen
// up to their daily cap, drawn in proportion to their weights.
#ifndef CORVANE_SERVER_CAMPAIGN_CHOICE_H
#define CORVANE_SERVER_CAMPAIGN_CHOICE_H

#include <cstdint>
#include <optional>

#include "server_context.h"

namespace server {

// "running", "scheduled" (its start is still to come), "ended" or "paused" (weight 0: never chosen).
const char* campaign_state(const Campaign& campaign, int64_t now);

std::optional<Campaign> choose_campaign(int32_t app, int32_t user, ServerContext& context);

}  // namespace server

#endif
