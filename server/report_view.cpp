/*
 * Sorts report rows into buckets of equal span and writes them as JSON, once for all campaigns and
 * once for each campaign shown. report_of first makes a zeroed line for each campaign the query
 * lets through, then adds every row in range to the overall line and, where there is one, to its
 * campaign's line. series_of turns a finished line into its series and totals. Rows are tested
 * here against the range alone, so a caller who wants the overall line narrowed to an app or
 * campaign must pass rows already narrowed.
 */
#include "report_view.h"

#include <map>

#include "campaign_choice.h"
#include "report_query.h"

namespace server {
namespace {

struct Bucket {
    int64_t decisions = 0;
    int64_t empty_decisions = 0;
    int64_t impressions = 0;
    int64_t viewable = 0;

    void add(const Bucket& other) {
        decisions += other.decisions;
        empty_decisions += other.empty_decisions;
        impressions += other.impressions;
        viewable += other.viewable;
    }
    nlohmann::json json(bool with_empty) const {
        nlohmann::json figures = {{"decisions", decisions},
                                  {"impressions", impressions},
                                  {"viewable", viewable}};
        if (with_empty) figures["empty_decisions"] = empty_decisions;
        return figures;
    }
};

// The series of one line of the report, with its sum; with_empty for the line of all campaigns.
void series_of(const ReportQuery& query, const std::vector<Bucket>& buckets, bool with_empty,
               nlohmann::json* line) {
    nlohmann::json series = nlohmann::json::array();
    Bucket sum;
    for (size_t index = 0; index < buckets.size(); ++index) {
        nlohmann::json entry = {{"t", query.from + static_cast<int64_t>(index) * query.span}};
        entry.update(buckets[index].json(with_empty));
        series.push_back(std::move(entry));
        sum.add(buckets[index]);
    }
    (*line)["series"] = std::move(series);
    (*line)["totals"] = sum.json(with_empty);
}

}  // namespace

nlohmann::json report_of(const ReportQuery& query, const std::vector<ReportRow>& rows,
                         const Figures& figures, int64_t now) {
    // Exact only when the range is whole buckets: 172800 seconds by the hour give 48.
    const auto count = static_cast<size_t>((query.to - query.from) / query.span);
    std::vector<Bucket> all(count);
    std::map<int32_t, std::vector<Bucket>> by_campaign;
    for (const CampaignFigures& entry : figures.campaigns) {
        const Campaign& campaign = entry.campaign;
        if ((query.app && campaign.app != *query.app) || (query.campaign && campaign.id != *query.campaign))
            continue;
        by_campaign[campaign.id].resize(count);
    }
    for (const ReportRow& row : rows) {
        // The end is exclusive. Without this test a start before the range would become a huge
        // index once cast to unsigned.
        if (row.start < query.from || row.start >= query.to) continue;
        const auto index = static_cast<size_t>((row.start - query.from) / query.span);
        // A row of campaign 0 counts its decisions as empty too: 5 decisions give 5 and 5, while
        // for campaign 7 they give 5 and 0.
        const Bucket bucket{row.decisions, row.campaign == 0 ? row.decisions : 0, row.impressions.total,
                            row.impressions.viewable};
        all[index].add(bucket);
        // A row without a line has still counted above, so the campaign totals can add up to less
        // than the overall ones.
        const auto line = by_campaign.find(row.campaign);
        if (line != by_campaign.end()) line->second[index].add(bucket);
    }
    nlohmann::json report = {{"by", span_name(query.span)},
                             {"from", query.from},
                             {"to", query.to},
                             {"now", now},
                             {"app", query.app ? nlohmann::json(*query.app) : nlohmann::json()},
                             {"campaign",
                              query.campaign ? nlohmann::json(*query.campaign) : nlohmann::json()}};
    series_of(query, all, true, &report);
    report["campaigns"] = nlohmann::json::array();
    // Walks the figures again, not the map, to keep their order; the map is sorted by id.
    for (const CampaignFigures& entry : figures.campaigns) {
        const Campaign& campaign = entry.campaign;
        const auto line = by_campaign.find(campaign.id);
        if (line == by_campaign.end()) continue;
        nlohmann::json json = {{"id", campaign.id},         {"name", campaign.name},
                               {"app", campaign.app},       {"content", campaign.content},
                               {"weight", campaign.weight}, {"state", campaign_state(campaign, now)}};
        series_of(query, line->second, false, &json);
        report["campaigns"].push_back(std::move(json));
    }
    return report;
}

// Any name other than the day's reads as hours.
int64_t report_span(const nlohmann::json& report) {
    return report["by"] == span_name(kSecondsPerDay) ? kSecondsPerDay : kSecondsPerHour;
}

}  // namespace server
