// What the server keeps: applications, users and their keys, sessions, packages, contents,
// campaigns, decisions, impressions and the figures of the status page. An interface, so that a
// shared database can stand where the embedded one stands now; every call is one transaction and
// safe to make from any thread.
#ifndef CORVANE_SERVER_STORE_H
#define CORVANE_SERVER_STORE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "viewability_rule.h"

namespace server {

struct Application {
    int32_t id = 0;
    std::string name;
    bool enabled = true;
    int32_t script = 1;  // the ScriptId of its package
};

struct PackageEntry {
    int32_t script = 0;
    int64_t timestamp = 0;  // the package's own timestamp attribute: its Last-Modified
    std::string file;       // name under the data directory's packages folder
};

struct Content {
    std::string name;  // also its file name under the data directory's content folder
    int64_t size = 0;
    std::string md5;    // 32 lowercase hexadecimal digits
    int64_t added = 0;  // its Last-Modified
};

struct Campaign {
    int32_t id = 0;  // 0 asks the store for a new one
    std::string name;
    int32_t app = 0;
    std::string content;
    int32_t weight = 1;
    int64_t start = 0;        // 0: open
    int64_t end = 0;          // 0: open
    int32_t cap_per_day = 0;  // 0: no cap
    // The viewability rule: a glimpse of a sign is no impression an advertiser pays for. Sent in
    // every decision, it is the one source of the numbers that the client times views by.
    double min_size = kDefaultMinSize;   // percent of the screen
    int32_t min_time = kDefaultMinTime;  // milliseconds
};

struct ImpressionRecord {
    std::string id;
    int32_t campaign = 0;
    std::string content;
    int32_t cell = 0;
    int64_t served = 0;
    bool viewable = false;
    int32_t in_view_ms = 0;
};

struct ImpressionUpload {
    int32_t user = 0;
    std::string session;
    int32_t app = 0;
    // Records served before this time are refused: the server keeps no raw records that old, so
    // it could not tell a resend of one from a first upload. 0 takes them all.
    int64_t oldest_kept = 0;
    // Records the client reports it had to drop before this file (its queue was full).
    int64_t dropped = 0;
    std::vector<ImpressionRecord> records;
    // The session id bears this server's mark for the user and application: no row is asked for.
    bool session_vouched = false;
};

struct UploadCount {
    int stored = 0;
    int duplicates = 0;
    int refused = 0;  // records for an application, session or campaign the store does not know
};

// Events counted for the status page.
enum class Counter { PackageDownload, PackageNotModified, RejectedUpload, CutUpload };

// The counter's name where a store keeps counters by name.
inline const char* counter_name(Counter counter) {
    switch (counter) {
        case Counter::PackageDownload:
            return "package_downloads";
        case Counter::PackageNotModified:
            return "packages_not_modified";
        case Counter::RejectedUpload:
            return "rejected_uploads";
        case Counter::CutUpload:
            return "cut_uploads";
    }
    return "unknown";
}

struct ImpressionFigures {
    int64_t total = 0;
    int64_t viewable = 0;
};

struct CampaignFigures {
    Campaign campaign;
    int64_t decisions = 0;
    ImpressionFigures impressions;
};

struct ContentFigures {
    Content content;
    int64_t downloads = 0;
    ImpressionFigures impressions;
};

struct CellFigures {
    int32_t app = 0;
    int32_t cell = 0;
    ImpressionFigures impressions;
};

struct LoggedError {
    int64_t time = 0;
    std::string text;
};

struct Figures {
    int64_t sessions = 0;
    int64_t users = 0;
    int64_t package_downloads = 0;
    int64_t packages_not_modified = 0;
    int64_t content_downloads = 0;
    int64_t decisions = 0;
    int64_t empty_decisions = 0;
    ImpressionFigures impressions;
    int64_t duplicates = 0;
    int64_t refused_records = 0;
    int64_t rejected_uploads = 0;
    int64_t cut_uploads = 0;
    int64_t dropped_records = 0;  // as the clients report them
    std::vector<Application> applications;
    std::vector<CampaignFigures> campaigns;
    std::vector<ContentFigures> contents;
    std::vector<CellFigures> cells;
    std::vector<LoggedError> errors;  // newest first
};

// The figures of a report over time: buckets of an hour or a day (UTC), each kept as a running
// total per application and campaign. Decisions fall in the bucket of the server's time when they
// were made, impressions in the bucket of the time their view began (the record's served, which
// the upload endpoint keeps from being later than the record's arrival).
inline constexpr int64_t kSecondsPerHour = 3600;
inline constexpr int64_t kSecondsPerDay = 86400;
inline constexpr int64_t kReportSpans[] = {kSecondsPerHour, kSecondsPerDay};

struct ReportQuery {
    int64_t span = kSecondsPerHour;  // kSecondsPerHour or kSecondsPerDay
    int64_t from = 0;                // the first bucket's start, a multiple of span
    int64_t to = 0;                  // the end of the last bucket, exclusive
    std::optional<int32_t> app;
    std::optional<int32_t> campaign;
};

// One bucket of one campaign (0: the empty decisions), summed over the applications asked for.
struct ReportRow {
    int64_t start = 0;
    int32_t campaign = 0;
    int64_t decisions = 0;
    ImpressionFigures impressions;
};

// The start of the bucket of that span that holds the time.
inline int64_t bucket_start(int64_t time, int64_t span) {
    const int64_t rest = time % span;
    return time - (rest < 0 ? rest + span : rest);
}

// Sets the figure that a counter of that name holds, where a store keeps counters by name; a
// name of no figure is left alone.
inline void take_counter(Figures& figures, const std::string& name, int64_t value) {
    if (name == "sessions") figures.sessions = value;
    if (name == "users") figures.users = value;
    if (name == counter_name(Counter::PackageDownload)) figures.package_downloads = value;
    if (name == counter_name(Counter::PackageNotModified)) figures.packages_not_modified = value;
    if (name == counter_name(Counter::RejectedUpload)) figures.rejected_uploads = value;
    if (name == counter_name(Counter::CutUpload)) figures.cut_uploads = value;
    if (name == "duplicates") figures.duplicates = value;
    if (name == "refused_records") figures.refused_records = value;
    if (name == "dropped_records") figures.dropped_records = value;
}

// A store that opens but cannot be written: its file or its file system is read-only.
struct StoreIsReadOnly : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A server's connections are accepted, served and wait for the store on these threads; uploads
// arriving together commit together.
inline constexpr int kDefaultServeThreads = 8;

// A store writes the rows that only count (sessions, decisions) after their answers. Past this
// many waiting, the next write waits for room: a disk or a database that stalls slows the
// requests down rather than filling the memory with their rows.
inline constexpr size_t kMostWritesWaiting = 4096;
// What the errors say of such a write that failed, since nobody waits for it to hear so.
inline std::string unwritten_figure(const std::string& reason) {
    return "store: a figure was not written: " + reason;
}

class Store {
public:
    virtual ~Store() = default;

    // How many threads of this process call the store at once (a server's serving threads), for
    // a store that writes what the answers only count on threads of its own, as many of them.
    // Before the first write.
    virtual void expect_callers(int threads) { static_cast<void>(threads); }

    virtual std::optional<Application> application(int32_t id) = 0;
    virtual void put_application(const Application& application) = 0;

    // The user's client key digits; nothing for a user never keyed.
    virtual std::optional<std::string> user_key(int32_t user) = 0;
    // A new user with that key; returns its id (1 upward). On disk before it returns: the key is
    // sent once, and a user the store forgot could never sign again. counted: whether it joins
    // the figure of users; a user made for one session of a player who did not consent to being
    // known is no person the figures can count again.
    virtual int32_t add_user(const std::string& key_hex, int64_t now, bool counted) = 0;
    // Removes the user's key, sessions, decisions and impression records, all in one transaction;
    // the figures keep what they counted. False when the store holds no such user.
    virtual bool forget_user(int32_t user) = 0;
    // Removes the impression records served before the time, and the decisions and sessions made
    // before it; the figures keep what they counted. Returns the impression records removed.
    virtual int64_t remove_records_before(int64_t time) = 0;
    // The session's id vouches for itself (session_id.h), so its row need not wait for the disk;
    // an id without the server's mark (one issued before the marks) is known by its row alone.
    virtual void add_session(const std::string& session, int32_t user, int32_t app, int64_t now) = 0;

    virtual std::optional<PackageEntry> package(int32_t script) = 0;
    virtual void put_package(const PackageEntry& package) = 0;

    virtual std::optional<Content> content(const std::string& name) = 0;
    virtual void put_content(const Content& content) = 0;
    virtual void add_content_download(const std::string& name) = 0;
    // Adds each content's count to its downloads. A store that can should write them in one
    // transaction: they come together from the server's batch every second.
    virtual void add_content_downloads(const std::map<std::string, int64_t>& counts) {
        for (const auto& [name, count] : counts) {
            for (int64_t i = 0; i < count; ++i) add_content_download(name);
        }
    }

    // Returns the campaign's id (a new one when campaign.id is 0).
    virtual int32_t put_campaign(const Campaign& campaign) = 0;
    virtual std::vector<Campaign> campaigns_of(int32_t app) = 0;
    // Decisions served to the user for the campaign at or after the time.
    virtual int64_t decisions_since(int32_t user, int32_t campaign, int64_t since) = 0;
    // campaign 0: the empty answer.
    virtual void add_decision(int32_t user, int32_t app, int32_t campaign, int32_t cell, int64_t now) = 0;

    // Stores the records whose id the user has not sent before, all in one transaction. A record
    // for an application, a session of that user and application (an empty one: made offline;
    // a vouched one: known without its row) or a campaign of that application the store does not
    // know is refused and counted, not stored; so is every record of a user forgotten since the
    // upload's signature was checked, and every record served before a removal of old records
    // (remove_records_before, by any server on the store), whatever the upload's oldest_kept.
    virtual UploadCount add_impressions(const ImpressionUpload& upload) = 0;

    virtual void count(Counter counter, int64_t amount = 1) = 0;
    // Keeps the newest errors only.
    virtual void add_error(int64_t now, const std::string& text) = 0;

    virtual Figures figures() = 0;
    // The buckets of the query that hold anything, by start and campaign; never waits for writes.
    virtual std::vector<ReportRow> report(const ReportQuery& query) = 0;
};

}  // namespace server

#endif
