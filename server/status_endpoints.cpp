// The status figures as JSON, the report over time as JSON, and the dashboard that shows both.
// The page is rendered from the very JSON the views return, so that they cannot disagree.
#include <string>

#include "dashboard_page.h"
#include "endpoints.h"
#include "report_query.h"
#include "report_view.h"
#include "status_view.h"

namespace server {
namespace {

// The figures with this server's downloads counted so far.
Figures current_figures(ServerContext& context) {
    context.downloads().flush(context.store());
    return context.store().figures();
}

}  // namespace

Reply status_json(ServerContext& context) {
    Reply reply;
    reply.content_type = "application/json";
    reply.body = json_text(status_of(current_figures(context), context)) + "\n";
    return reply;
}

Reply report_json(const Target& target, ServerContext& context) {
    std::string error;
    const int64_t now = context.now();
    const auto query = parse_report_query(target.query, now, &error);
    if (!query) return refused(400, "report: " + error);
    Reply reply;
    reply.content_type = "application/json";
    reply.body =
        json_text(report_of(*query, context.store().report(*query), current_figures(context), now)) + "\n";
    return reply;
}

Reply status_page(const Target& target, ServerContext& context) {
    std::string error;
    const int64_t now = context.now();
    const auto query = parse_report_query(target.query, now, &error);
    if (!query) return refused(400, "dashboard: " + error);
    const Figures figures = current_figures(context);
    const nlohmann::json report = report_of(*query, context.store().report(*query), figures, now);
    const bool live = target.query.count("from") == 0 && target.query.count("to") == 0;
    Reply reply;
    reply.content_type = "text/html; charset=utf-8";
    reply.body = dashboard_html(status_of(figures, context), report, live);
    return reply;
}

}  // namespace server
