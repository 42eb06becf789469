#include "postgres_connection.h"

#include <libpq-fe.h>

#include <charconv>
#include <stdexcept>

#include "decimal_text.h"

namespace server {
namespace {

// libpq's messages run over lines ("...failed: Connection refused\n\tIs the server running..."):
// one line of them, for a command's one line of error and a log line.
std::string one_line(const std::string& text) {
    std::string line;
    bool broken = false;
    for (const char c : text) {
        if (c == '\n') {
            broken = true;
        } else if (broken && (c == ' ' || c == '\t')) {
            continue;
        } else {
            if (broken) line += "; ";
            broken = false;
            line += c;
        }
    }
    return line;
}

std::string message_of(pg_conn* connection, const char* what) {
    return one_line(std::string("PostgreSQL ") + what + ": " + PQerrorMessage(connection));
}

// Throws unless the statement succeeded; takes the result either way.
PgResult checked(pg_conn* connection, pg_result* result, const char* what) {
    PgResult owned(result);
    const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error(
            one_line("PostgreSQL " + std::string(what) + ": " +
                     (result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection))));
    }
    return owned;
}

int64_t parse_integer(const char* text) {
    int64_t value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    if (std::from_chars(text, end, value).ptr != end) {
        throw std::runtime_error(std::string("PostgreSQL answered a non-integer: ") + text);
    }
    return value;
}

}  // namespace

PgResult::~PgResult() {
    if (result_ != nullptr) PQclear(result_);
}

int PgResult::rows() const { return PQntuples(result_); }

int64_t PgResult::changed() const {
    const char* text = PQcmdTuples(result_);
    return text[0] == '\0' ? 0 : parse_integer(text);
}

int64_t PgResult::integer(int row, int column) const {
    return parse_integer(PQgetvalue(result_, row, column));
}

double PgResult::real(int row, int column) const { return std::stod(PQgetvalue(result_, row, column)); }

std::string PgResult::text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<size_t>(PQgetlength(result_, row, column)));
}

PgParameters& PgParameters::add(int64_t value) {
    values_.push_back(std::to_string(value));
    return *this;
}

PgParameters& PgParameters::add(double value) {
    values_.push_back(decimal_text(value));
    return *this;
}

PgParameters& PgParameters::add(std::string value) {
    values_.push_back(std::move(value));
    return *this;
}

namespace {

// A database that takes the connection but never answers (stopped, or its host gone) would hold
// a serving thread for good: the server gives up after this unless the URI says otherwise.
constexpr const char* kConnectSeconds = "5";

pg_conn* connect_to(const std::string& uri) {
    // The URI, expanded as dbname, overrides what comes before it.
    const char* const keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* const values[] = {kConnectSeconds, uri.c_str(), nullptr};
    return PQconnectdbParams(keywords, values, 1);
}

}  // namespace

PgConnection::PgConnection(const std::string& uri) : connection_(connect_to(uri)) {
    if (connection_ == nullptr) throw std::runtime_error("PostgreSQL: out of memory for a connection");
    if (PQstatus(connection_) != CONNECTION_OK) {
        const std::string message = message_of(connection_, "connection failed");
        PQfinish(connection_);
        throw std::runtime_error(message);
    }
    // Notices (e.g. "relation already exists, skipping") are not the server's log.
    PQsetNoticeProcessor(
        connection_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() { PQfinish(connection_); }

void PgConnection::execute(const char* sql) {
    checked(connection_, PQexec(connection_, sql), "statement failed");
}

PgResult PgConnection::run(const std::string& sql, const PgParameters& parameters) {
    std::vector<const char*> values;
    values.reserve(parameters.values().size());
    for (const std::string& value : parameters.values()) values.push_back(value.c_str());
    auto known = prepared_.find(sql);
    if (known == prepared_.end()) {
        // Appended, not "s" + ...: GCC 12 at -O3 takes that for an overlapping copy (-Wrestrict).
        std::string name = "s";
        name += std::to_string(prepared_.size());
        checked(connection_, PQprepare(connection_, name.c_str(), sql.c_str(), 0, nullptr),
                "prepare failed");
        known = prepared_.emplace(sql, name).first;
    }
    return checked(connection_,
                   PQexecPrepared(connection_, known->second.c_str(), static_cast<int>(values.size()),
                                  values.data(), nullptr, nullptr, 0),
                   "statement failed");
}

bool PgConnection::healthy() const {
    return PQstatus(connection_) == CONNECTION_OK && PQtransactionStatus(connection_) == PQTRANS_IDLE;
}

bool PgConnection::still_open() {
    // libpq's socket does not block: the first read takes what the database sent meanwhile (its
    // farewell), the second meets the end of the stream that followed it.
    for (int read = 0; read < 2; ++read) {
        if (PQconsumeInput(connection_) == 0) return false;
    }
    return PQstatus(connection_) == CONNECTION_OK;
}

PgTransaction::PgTransaction(PgConnection& connection, const char* begin) : connection_(connection) {
    connection_.execute(begin);
}

PgTransaction::~PgTransaction() {
    if (done_) return;
    try {
        connection_.execute("ROLLBACK");
    } catch (const std::exception&) {
        // A connection that cannot roll back is not idle, so its pool drops it.
    }
}

void PgTransaction::commit() {
    connection_.execute("COMMIT");
    done_ = true;
}

}  // namespace server
