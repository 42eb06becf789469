#include "campaign_choice.h"

#include <vector>

namespace server {
namespace {

bool running(const Campaign& campaign, int64_t now) {
    return campaign.weight > 0 && (campaign.start == 0 || campaign.start <= now) &&
           (campaign.end == 0 || now < campaign.end);
}

}  // namespace

const char* campaign_state(const Campaign& campaign, int64_t now) {
    if (campaign.end != 0 && now >= campaign.end) return "ended";
    if (campaign.start != 0 && now < campaign.start) return "scheduled";
    return running(campaign, now) ? "running" : "paused";
}

std::optional<Campaign> choose_campaign(int32_t app, int32_t user, ServerContext& context) {
    const int64_t now = context.now();
    const int64_t today = now - now % kSecondsPerDay;
    std::vector<Campaign> candidates;
    uint64_t total_weight = 0;
    for (Campaign& campaign : context.store().campaigns_of(app)) {
        if (!running(campaign, now)) continue;
        if (campaign.cap_per_day > 0 &&
            context.store().decisions_since(user, campaign.id, today) >= campaign.cap_per_day) {
            continue;
        }
        total_weight += static_cast<uint64_t>(campaign.weight);
        candidates.push_back(std::move(campaign));
    }
    if (candidates.empty()) return std::nullopt;
    uint64_t draw = context.random_below(total_weight);
    for (Campaign& campaign : candidates) {
        const auto weight = static_cast<uint64_t>(campaign.weight);
        if (draw < weight) return std::move(campaign);
        draw -= weight;
    }
    return std::nullopt;
}

}  // namespace server
