// The figures of the status page as JSON, the one form the page, /status.json and `report` share.
#ifndef CORVANE_SERVER_STATUS_VIEW_H
#define CORVANE_SERVER_STATUS_VIEW_H

#include <nlohmann/json.hpp>

#include "server_context.h"

namespace server {

nlohmann::json status_of(const Figures& figures, const ServerContext& context);

// The JSON as text, indented; a name that is not UTF-8 (an operator's, typed in another code
// page) has its broken bytes replaced rather than failing the whole view.
std::string json_text(const nlohmann::json& json, int indent = 2);

}  // namespace server

#endif
