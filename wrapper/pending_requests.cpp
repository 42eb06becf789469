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
    nodes_[index] = Node{request, &own, last_, kNoNode, own.last, kNoNode};
    if (last_ != kNoNode) {
        nodes_[last_].next = index;
    } else {
        first_ = index;
    }
    last_ = index;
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
    for (uint32_t index = own.first; index != kNoNode; index = nodes_[index].next_own) {
        if (nodes_[index].request.type == type) return true;
    }
    return false;
}

void PendingRequests::remove(PendingLinks& own, int32_t type) {
    remove_if(own, [type](const WrapperRequest& request) { return request.type == type; });
}

void PendingRequests::remove_all(PendingLinks& own) {
    remove_if(own, [](const WrapperRequest&) { return true; });
}

template <typename Wanted>
void PendingRequests::remove_if(PendingLinks& own, Wanted wanted) {
    for (uint32_t index = own.first; index != kNoNode;) {
        const uint32_t next = nodes_[index].next_own;
        if (wanted(nodes_[index].request)) release(index);
        index = next;
    }
}

void PendingRequests::release(uint32_t index) {
    Node& node = nodes_[index];
    (node.previous != kNoNode ? nodes_[node.previous].next : first_) = node.next;
    (node.next != kNoNode ? nodes_[node.next].previous : last_) = node.previous;
    PendingLinks& own = *node.own;
    (node.previous_own != kNoNode ? nodes_[node.previous_own].next_own : own.first) = node.next_own;
    (node.next_own != kNoNode ? nodes_[node.next_own].previous_own : own.last) = node.previous_own;
    node.own = nullptr;
    node.next = spare_;
    spare_ = index;
}
