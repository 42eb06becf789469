// The figures of the status page as JSON, the one form the page, /status.json and `report` share.
#ifndef CORVANE_SERVER_STATUS_VIEW_H
#define CORVANE_SERVER_STATUS_VIEW_H

#include <nlohmann/json.hpp>

#include "server_context.h"

namespace server {

nlohmann::json status_of(const Figures& figures, const ServerContext& context);

}  // namespace server

#endif
