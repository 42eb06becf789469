// Where a server's data lives: one directory with the database, the signing key, the published
// packages and the content files.
#ifndef CORVANE_SERVER_DATA_DIRECTORY_H
#define CORVANE_SERVER_DATA_DIRECTORY_H

#include <filesystem>

namespace server {

struct DataDirectory {
    std::filesystem::path root;

    std::filesystem::path database() const { return root / "server.db"; }
    std::filesystem::path signing_key() const { return root / "signing-key.pem"; }
    std::filesystem::path packages() const { return root / "packages"; }
    std::filesystem::path content() const { return root / "content"; }
};

}  // namespace server

#endif
