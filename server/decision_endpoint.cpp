// The ad decision for one cell, as one XML element the client's xml module reads.
#include <limits>

#include "campaign_choice.h"
#include "decimal_text.h"
#include "endpoints.h"

namespace server {
namespace {

constexpr int kDecisionReply = 200;
constexpr size_t kMaxSessionText = 127;

void add_attribute(std::string& xml, const char* name, const std::string& value) {
    xml += ' ';
    xml += name;
    xml += "=\"";
    xml += value;
    xml += '"';
}

}  // namespace

Reply decision(const Target& target, ServerContext& context) {
    constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
    const auto app = query_number(target, "app", kLow, kHigh);
    const auto user = query_number(target, "user", kLow, kHigh);
    const auto cell = query_number(target, "cell", kLow, kHigh);
    const auto session = target.query.find("session");
    if (!app || !user || !cell) return refused(400, "decision: app, user and cell must be decimal numbers");
    if (session == target.query.end() || session->second.size() > kMaxSessionText) {
        return refused(400, "decision: session must be given, at most 127 characters");
    }
    const auto application = context.recent_application(static_cast<int32_t>(*app));
    if (!application) return refused(404, "decision: unknown application " + std::to_string(*app));

    std::optional<Campaign> campaign;
    std::optional<Content> content;
    if (application->enabled) {
        campaign = choose_campaign(application->id, static_cast<int32_t>(*user), context);
        if (campaign) content = context.store().content(campaign->content);
    }
    std::string xml = "<decision";
    add_attribute(xml, "cell", std::to_string(*cell));
    if (campaign && content) {
        add_attribute(xml, "campaign", std::to_string(campaign->id));
        add_attribute(xml, "content", content->name);
        add_attribute(xml, "size", std::to_string(content->size));
        add_attribute(xml, "md5", content->md5);
        add_attribute(xml, "url", "/content/" + content->name);
        add_attribute(xml, "min_size", decimal_text(campaign->min_size));
        add_attribute(xml, "min_time", std::to_string(campaign->min_time));
    }
    xml += "/>";
    context.store().add_decision(static_cast<int32_t>(*user), application->id,
                                 campaign && content ? campaign->id : 0, static_cast<int32_t>(*cell),
                                 context.now());

    Reply reply;
    set_message_id(reply, kDecisionReply);
    reply.content_type = "text/xml";
    reply.body = std::move(xml);
    return reply;
}

}  // namespace server
