// The requests waiting for the worker, oldest first. Each parameter (a cell, or the session for
// parameter 0) owns the entry for one of its requests, so that the common case, a cell with one
// pending track that the game tracks again, touches nothing but that cell and its neighbours in the
// queue; its further requests take spare nodes, linked from its entry, so that superseding and
// releasing touch only the parameter's own requests: the cost of a request does not grow with the
// number of cells. The spare nodes' storage goes back to the heap whenever none of them is in use,
// so that a burst of requests leaves nothing behind. The wrapper's request lock guards every call.
#ifndef CORVANE_WRAPPER_PENDING_REQUESTS_H
#define CORVANE_WRAPPER_PENDING_REQUESTS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "wrapper/wrapper_request.h"

inline constexpr uint32_t kNoSpareNode = UINT32_MAX;

// One request's place in the queue.
struct QueueEntry {
    QueueEntry* previous = nullptr;
    QueueEntry* next = nullptr;
    int32_t type = RequestNone;  // RequestNone: the entry is not queued
    // A parameter's own entry: the first spare node that holds another of its requests. A spare
    // node's entry: kInSpareNode.
    uint32_t others = kNoSpareNode;
};

// A parameter's pending requests; their order is the queue's.
struct PendingLinks {
    QueueEntry entry;
};

// The queue gets from a parameter's own entry back to its links by a cast.
static_assert(std::is_standard_layout_v<PendingLinks> && offsetof(PendingLinks, entry) == 0);

struct TakenRequest {
    int32_t type;
    PendingLinks* links;
};

class PendingRequests {
    struct Node;

public:
    // What take_unused_storage hands back, to be destroyed once the lock is left.
    using Storage = std::vector<std::unique_ptr<Node[]>>;

    bool empty() const { return first_ == nullptr; }
    // False when no room could be had; nothing changes then.
    bool push_back(int32_t type, PendingLinks& links);
    // The oldest request, taken out; the queue must not be empty.
    TakenRequest pop_front();
    bool holds(const PendingLinks& links, int32_t type) const;
    void remove_all(PendingLinks& links);
    // When no spare node holds a request: their storage, taken out (empty otherwise).
    Storage take_unused_storage();
    size_t stored_nodes() const { return node_count_; }

private:
    static constexpr uint32_t kInSpareNode = UINT32_MAX - 1;
    static constexpr uint32_t kNoNode = kNoSpareNode;

    struct alignas(64) Node {
        QueueEntry entry;
        PendingLinks* links;
        uint32_t index;
        // The parameter's other nodes, in no particular order.
        uint32_t previous_other;
        uint32_t next_other;
    };
    // The queue gets from a spare node's entry back to the node by a cast.
    static_assert(std::is_standard_layout_v<Node> && offsetof(Node, entry) == 0);

    static bool in_spare_node(const QueueEntry* entry) { return entry->others == kInSpareNode; }
    static Node& node_of(QueueEntry* entry) { return *reinterpret_cast<Node*>(entry); }
    Node& node(uint32_t index) { return chunks_[index / kChunkNodes][index % kChunkNodes]; }
    const Node& node(uint32_t index) const { return chunks_[index / kChunkNodes][index % kChunkNodes]; }
    // False when no room could be had.
    bool add_node();
    void link_at_back(QueueEntry* entry);
    void unlink(QueueEntry* entry);
    // Takes the node out of the queue and out of its parameter's, and keeps it for a later request.
    void release(Node& node);

    QueueEntry* first_ = nullptr;
    QueueEntry* last_ = nullptr;
    uint32_t spare_ = kNoNode;  // unused nodes, chained through next_other
    // Nodes keep their place when more are added, chunk by chunk; the storage holds as many as
    // were in use at once since it was last empty.
    static constexpr uint32_t kChunkNodes = 64;
    Storage chunks_;
    uint32_t node_count_ = 0;
    uint32_t nodes_in_use_ = 0;
};

#endif
