#include "server_status.h"

#include <nlohmann/json.hpp>

#include "platform/socket.h"

namespace {

ImpressionFigures figures_of(const nlohmann::json& impressions) {
    return {impressions.value("total", 0), impressions.value("viewable", 0)};
}

}  // namespace

std::optional<std::string> loopback_get(uint16_t port, const std::string& path) {
    platform::socket_startup();
    const platform::SocketHandle socket = platform::socket_open_tcp();
    if (socket == platform::kNoSocket) return std::nullopt;
    std::string reply;
    if (platform::socket_connect(socket, {platform::kLoopbackHost, port}) ==
            platform::ConnectStart::kConnected &&
        platform::socket_send_all(socket,
                                  "GET " + path +
                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) {
        char piece[4096];
        for (int count; (count = platform::socket_recv(socket, piece, sizeof piece)) > 0;) {
            reply.append(piece, static_cast<size_t>(count));
        }
    }
    platform::socket_close(socket);
    const size_t body = reply.find("\r\n\r\n");
    if (reply.compare(0, 12, "HTTP/1.1 200") != 0 || body == std::string::npos) return std::nullopt;
    return reply.substr(body + 4);
}

std::optional<ServerFigures> read_server_figures(uint16_t port, int32_t application) {
    const std::optional<std::string> body = loopback_get(port, "/status.json");
    if (!body) return std::nullopt;
    const nlohmann::json status = nlohmann::json::parse(*body, nullptr, false);
    if (status.is_discarded() || !status.contains("impressions")) return std::nullopt;
    ServerFigures figures;
    figures.impressions = figures_of(status["impressions"]);
    figures.rejected_uploads = status["impressions"].value("rejected_uploads", 0);
    figures.refused_records = status["impressions"].value("refused_records", 0);
    figures.dropped_records = status["impressions"].value("dropped_records", 0);
    figures.duplicates = status["impressions"].value("duplicates", 0);
    figures.users = status.value("users", 0);
    for (const nlohmann::json& cell : status.value("cells", nlohmann::json::array())) {
        if (cell.value("app", 0) == application) {
            figures.cells[cell.value("cell", 0)] =
                figures_of(cell.value("impressions", nlohmann::json::object()));
        }
    }
    return figures;
}
