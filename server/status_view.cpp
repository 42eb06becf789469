#include "status_view.h"

#include "server_version.h"

namespace server {
namespace {

nlohmann::json impressions_of(const ImpressionFigures& figures) {
    return {{"total", figures.total}, {"viewable", figures.viewable}};
}

}  // namespace

nlohmann::json status_of(const Figures& figures, const ServerContext& context) {
    nlohmann::json status;
    status["server"] = {{"version", kServerVersion},
                        {"listen", context.address() + ":" + std::to_string(context.port())},
                        {"started", context.started()},
                        {"now", context.now()}};
    status["sessions"] = figures.sessions;
    status["users"] = figures.users;
    status["downloads"] = {{"packages", figures.package_downloads},
                           {"packages_not_modified", figures.packages_not_modified},
                           {"content", figures.content_downloads}};
    status["decisions"] = {{"total", figures.decisions}, {"empty", figures.empty_decisions}};
    status["impressions"] = impressions_of(figures.impressions);
    status["impressions"]["duplicates"] = figures.duplicates;
    status["impressions"]["refused_records"] = figures.refused_records;
    status["impressions"]["rejected_uploads"] = figures.rejected_uploads;
    status["impressions"]["cut_uploads"] = figures.cut_uploads;
    status["impressions"]["dropped_records"] = figures.dropped_records;
    status["applications"] = nlohmann::json::array();
    for (const Application& application : figures.applications) {
        status["applications"].push_back({{"id", application.id},
                                          {"name", application.name},
                                          {"enabled", application.enabled},
                                          {"script", application.script}});
    }
    status["campaigns"] = nlohmann::json::array();
    for (const CampaignFigures& entry : figures.campaigns) {
        const Campaign& campaign = entry.campaign;
        status["campaigns"].push_back({{"id", campaign.id},
                                       {"name", campaign.name},
                                       {"app", campaign.app},
                                       {"content", campaign.content},
                                       {"weight", campaign.weight},
                                       {"start", campaign.start},
                                       {"end", campaign.end},
                                       {"cap_per_day", campaign.cap_per_day},
                                       {"min_size", campaign.min_size},
                                       {"min_time", campaign.min_time},
                                       {"decisions", entry.decisions},
                                       {"impressions", impressions_of(entry.impressions)}});
    }
    status["contents"] = nlohmann::json::array();
    for (const ContentFigures& entry : figures.contents) {
        status["contents"].push_back({{"name", entry.content.name},
                                      {"size", entry.content.size},
                                      {"md5", entry.content.md5},
                                      {"downloads", entry.downloads},
                                      {"impressions", impressions_of(entry.impressions)}});
    }
    status["cells"] = nlohmann::json::array();
    for (const CellFigures& entry : figures.cells) {
        status["cells"].push_back(
            {{"app", entry.app}, {"cell", entry.cell}, {"impressions", impressions_of(entry.impressions)}});
    }
    status["errors"] = nlohmann::json::array();
    for (const LoggedError& error : figures.errors) {
        status["errors"].push_back({{"time", error.time}, {"text", error.text}});
    }
    return status;
}

std::string json_text(const nlohmann::json& json, int indent) {
    return json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace server
