// Where a server's data lives: one directory with the database, the signing key, the published
// packages and the content files.
#ifndef CORVANE_SERVER_DATA_DIRECTORY_H
#define CORVANE_SERVER_DATA_DIRECTORY_H

#include <filesystem>

namespace server {

struct DataDirectory {
    std::filesystem::path root;

    std::filesystem::path database() const { return root / "server.db"; }
    // Held by the server that serves the database, so that a second one refuses to start.
    std::filesystem::path serve_lock() const { return root / "serve.lock"; }
    std::filesystem::path signing_key() const { return root / "signing-key.pem"; }
    std::filesystem::path packages() const { return root / "packages"; }
    std::filesystem::path content() const { return root / "content"; }
};

}  // namespace server

#endif
