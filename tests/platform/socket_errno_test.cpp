#include "platform/socket_errno.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "platform/socket.h"

namespace {

struct Translation {
    int errno_value;
    int socket_error;
};

// The sixteen numbers the client logs by name, with every errno that stands for one of them.
constexpr Translation kNamed[] = {
    {EINTR, 10004},       {EFAULT, 10014},   {EINVAL, 10022},    {EWOULDBLOCK, 10035},  {EAGAIN, 10035},
    {EINPROGRESS, 10036}, {EALREADY, 10036}, {ENOTSOCK, 10038},  {EBADF, 10038},        {EMSGSIZE, 10040},
    {EOPNOTSUPP, 10045},  {ENETDOWN, 10050}, {ENETRESET, 10052}, {ECONNABORTED, 10053}, {ECONNRESET, 10054},
    {EPIPE, 10054},       {ENOTCONN, 10057}, {ESHUTDOWN, 10058}, {ETIMEDOUT, 10060},
};

TEST(SocketErrnoTest, NamedErrorsGetTheirWindowsNumbers) {
    for (const Translation& row : kNamed) {
        EXPECT_EQ(platform::socket_error_from_errno(row.errno_value), row.socket_error)
            << "errno " << row.errno_value;
    }
}

// Errors outside the sixteen must never be logged under one of their names.
TEST(SocketErrnoTest, OtherErrorsStayDistinctFromTheNamedOnes) {
    std::set<int> named;
    for (const Translation& row : kNamed) named.insert(row.socket_error);
    named.insert(platform::kSocketErrorNotInitialised);

    EXPECT_EQ(platform::socket_error_from_errno(ECONNREFUSED), platform::kSocketErrorConnectionRefused);
    for (int other :
         {ECONNREFUSED, EADDRINUSE, EHOSTUNREACH, ENETUNREACH, EISCONN, EMFILE, ENOMEM, ENOENT, EIO}) {
        EXPECT_EQ(named.count(platform::socket_error_from_errno(other)), 0u) << "errno " << other;
        EXPECT_NE(platform::socket_error_from_errno(other), 0) << "errno " << other;
    }
    EXPECT_EQ(platform::socket_error_from_errno(0), 0);
}

}  // namespace
