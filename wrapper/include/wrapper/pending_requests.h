// The requests waiting for the worker, oldest first. Each parameter (a cell, or the session for
// parameter 0) also links its own requests from a head of its own, so that superseding and
// releasing touch only those: the cost of a request does not grow with the number of cells.
// The wrapper's request lock guards every call.
#ifndef CORVANE_WRAPPER_PENDING_REQUESTS_H
#define CORVANE_WRAPPER_PENDING_REQUESTS_H

#include <cstdint>
#include <vector>

#include "wrapper/wrapper_request.h"

inline constexpr uint32_t kNoPendingRequest = UINT32_MAX;

// The head of one parameter's pending requests; their order is the queue's, not this list's.
struct PendingLinks {
    uint32_t first = kNoPendingRequest;
    uint32_t last = kNoPendingRequest;
};

class PendingRequests {
public:
    bool empty() const { return first_ == kNoNode; }
    // False when no room could be had; nothing changes then.
    bool push_back(const WrapperRequest& request, PendingLinks& own);
    // The oldest request, taken out; the queue must not be empty.
    WrapperRequest pop_front();
    bool holds(const PendingLinks& own, int32_t type) const;
    // Leaves one of own's requests of the type, behind every other request, and takes out the
    // rest of them; false when own has none.
    bool keep_one_at_back(PendingLinks& own, int32_t type);
    void remove_all(PendingLinks& own);

private:
    static constexpr uint32_t kNoNode = kNoPendingRequest;

    struct alignas(64) Node {
        WrapperRequest request;
        PendingLinks* own;
        uint32_t previous;
        uint32_t next;
        uint32_t previous_own;
        uint32_t next_own;
    };

    uint32_t find(const PendingLinks& own, int32_t type) const;
    void link_at_back(uint32_t index);
    void unlink(uint32_t index);
    // Unlinks the node from both orders and keeps it for a later request.
    void release(uint32_t index);

    uint32_t first_ = kNoNode;
    uint32_t last_ = kNoNode;
    uint32_t spare_ = kNoNode;  // unused nodes, chained through next
    // Nodes are reused, so the storage holds as many as were ever pending at once.
    std::vector<Node> nodes_;
};

#endif
