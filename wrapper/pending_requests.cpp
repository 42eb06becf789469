#include "wrapper/pending_requests.h"

#include <new>

bool PendingRequests::push_back(int32_t type, PendingLinks& links) {
    QueueEntry& own = links.entry;
    if (own.type == RequestNone) {
        own.type = type;
        link_at_back(&own);
        return true;
    }
    if (spare_ == kNoNode && !add_node()) return false;
    const uint32_t index = spare_;
    Node& node = this->node(index);
    spare_ = node.next_other;
    ++nodes_in_use_;
    node.entry = QueueEntry{nullptr, nullptr, type, kInSpareNode};
    node.links = &links;
    node.previous_other = kNoNode;
    node.next_other = own.others;
    if (own.others != kNoNode) this->node(own.others).previous_other = index;
    own.others = index;
    link_at_back(&node.entry);
    return true;
}

TakenRequest PendingRequests::pop_front() {
    QueueEntry* entry = first_;
    const int32_t type = entry->type;
    if (in_spare_node(entry)) {
        Node& node = node_of(entry);
        PendingLinks* links = node.links;
        release(node);
        return TakenRequest{type, links};
    }
    unlink(entry);
    entry->type = RequestNone;
    // The parameter's own entry is the first member of its links.
    return TakenRequest{type, reinterpret_cast<PendingLinks*>(entry)};
}

bool PendingRequests::holds(const PendingLinks& links, int32_t type) const {
    if (links.entry.type == type) return true;
    for (uint32_t index = links.entry.others; index != kNoNode; index = node(index).next_other) {
        if (node(index).entry.type == type) return true;
    }
    return false;
}

void PendingRequests::remove_all(PendingLinks& links) {
    while (links.entry.others != kNoNode) release(node(links.entry.others));
    if (links.entry.type != RequestNone) {
        unlink(&links.entry);
        links.entry.type = RequestNone;
    }
}

void PendingRequests::link_at_back(QueueEntry* entry) {
    entry->previous = last_;
    entry->next = nullptr;
    (last_ != nullptr ? last_->next : first_) = entry;
    last_ = entry;
}

void PendingRequests::unlink(QueueEntry* entry) {
    if (entry == first_) {
        // The new first entry keeps a stale previous link, never read while it is first: the
        // worker taking the oldest request writes nothing of the game's next one.
        first_ = entry->next;
        if (first_ == nullptr) last_ = nullptr;
        return;
    }
    entry->previous->next = entry->next;
    (entry->next != nullptr ? entry->next->previous : last_) = entry->previous;
}

void PendingRequests::release(Node& node) {
    unlink(&node.entry);
    QueueEntry& own = node.links->entry;
    (node.previous_other != kNoNode ? this->node(node.previous_other).next_other : own.others) =
        node.next_other;
    if (node.next_other != kNoNode) this->node(node.next_other).previous_other = node.previous_other;
    node.entry.type = RequestNone;
    node.links = nullptr;
    node.next_other = spare_;
    spare_ = node.index;
    --nodes_in_use_;
}

PendingRequests::Storage PendingRequests::take_unused_storage() {
    Storage unused;
    if (nodes_in_use_ != 0) return unused;
    unused.swap(chunks_);
    node_count_ = 0;
    spare_ = kNoNode;
    return unused;
}

bool PendingRequests::add_node() {
    if (node_count_ >= kInSpareNode) return false;
    if (node_count_ % kChunkNodes == 0) {
        std::unique_ptr<Node[]> chunk(new (std::nothrow) Node[kChunkNodes]);
        if (chunk == nullptr) return false;
        try {
            chunks_.push_back(std::move(chunk));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    const uint32_t index = node_count_++;
    Node& added = node(index);
    added.index = index;
    added.next_other = spare_;
    spare_ = index;
    return true;
}
