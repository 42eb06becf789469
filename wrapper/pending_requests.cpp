#include "wrapper/pending_requests.h"

#include <new>

bool PendingRequests::push_back(const WrapperRequest& request, PendingLinks& own) {
    uint32_t index = spare_;
    if (index != kNoNode) {
        spare_ = nodes_[index].next;
    } else {
        if (nodes_.size() >= kNoNode) return false;
        try {
            nodes_.emplace_back();
        } catch (const std::bad_alloc&) {
            return false;
        }
        index = static_cast<uint32_t>(nodes_.size() - 1);
    }
    nodes_[index] = Node{request, &own, kNoNode, kNoNode, own.last, kNoNode};
    link_at_back(index);
    if (own.last != kNoNode) {
        nodes_[own.last].next_own = index;
    } else {
        own.first = index;
    }
    own.last = index;
    return true;
}

WrapperRequest PendingRequests::pop_front() {
    const uint32_t index = first_;
    const WrapperRequest request = nodes_[index].request;
    release(index);
    return request;
}

bool PendingRequests::holds(const PendingLinks& own, int32_t type) const {
    return find(own, type) != kNoNode;
}

bool PendingRequests::keep_one_at_back(PendingLinks& own, int32_t type) {
    const uint32_t kept = find(own, type);
    if (kept == kNoNode) return false;
    for (uint32_t index = nodes_[kept].next_own; index != kNoNode;) {
        const uint32_t next = nodes_[index].next_own;
        if (nodes_[index].request.type == type) release(index);
        index = next;
    }
    if (kept != last_) {
        unlink(kept);
        link_at_back(kept);
    }
    return true;
}

void PendingRequests::remove_all(PendingLinks& own) {
    while (own.first != kNoNode) release(own.first);
}

uint32_t PendingRequests::find(const PendingLinks& own, int32_t type) const {
    for (uint32_t index = own.first; index != kNoNode; index = nodes_[index].next_own) {
        if (nodes_[index].request.type == type) return index;
    }
    return kNoNode;
}

void PendingRequests::link_at_back(uint32_t index) {
    nodes_[index].previous = last_;
    nodes_[index].next = kNoNode;
    (last_ != kNoNode ? nodes_[last_].next : first_) = index;
    last_ = index;
}

void PendingRequests::unlink(uint32_t index) {
    const Node& node = nodes_[index];
    if (index == first_) {
        // The new first node keeps a stale previous link, never read while it is first: the worker
        // taking the oldest request writes nothing of the game's next one.
        first_ = node.next;
        if (node.next == kNoNode) last_ = kNoNode;
        return;
    }
    nodes_[node.previous].next = node.next;
    (node.next != kNoNode ? nodes_[node.next].previous : last_) = node.previous;
}

void PendingRequests::release(uint32_t index) {
    unlink(index);
    Node& node = nodes_[index];
    PendingLinks& own = *node.own;
    (node.previous_own != kNoNode ? nodes_[node.previous_own].next_own : own.first) = node.next_own;
    (node.next_own != kNoNode ? nodes_[node.next_own].previous_own : own.last) = node.previous_own;
    node.own = nullptr;
    node.next = spare_;
    spare_ = index;
}
