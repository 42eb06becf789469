// The pending requests against the plainest model of them, a list scanned from end to end, under
// long random mixes of what the game and the worker do: the order and every parameter's own
// requests must agree after every step, whatever the nodes' reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <list>
#include <random>
#include <vector>

#include "wrapper/pending_requests.h"

namespace {

constexpr size_t kParams = 5;

class Model {
public:
    void push_back(const WrapperRequest& request) { requests_.push_back(request); }
    WrapperRequest pop_front() {
        const WrapperRequest request = requests_.front();
        requests_.pop_front();
        return request;
    }
    bool holds(uintptr_t param, int32_t type) const {
        return std::any_of(requests_.begin(), requests_.end(),
                           [&](const WrapperRequest& r) { return r.param == param && r.type == type; });
    }
    void remove_all(uintptr_t param) {
        requests_.remove_if([param](const WrapperRequest& r) { return r.param == param; });
    }
    bool empty() const { return requests_.empty(); }

private:
    std::list<WrapperRequest> requests_;
};

TEST(PendingRequests, AgreeWithAScannedListThroughRandomMixes) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        PendingRequests pending;
        std::array<PendingLinks, kParams> links;
        auto param_of = [&links](const TakenRequest& taken) {
            return static_cast<uintptr_t>(taken.links - links.data());
        };
        Model model;
        for (int step = 0; step < 2000; ++step) {
            const uintptr_t param = random() % kParams;
            const auto type = static_cast<int32_t>(random() % 3 + RequestLoad);
            switch (random() % 5) {
                case 0:
                case 1:
                    ASSERT_TRUE(pending.push_back(type, links[param]));
                    model.push_back({type, param});
                    break;
                case 2:
                    ASSERT_EQ(pending.holds(links[param], type), model.holds(param, type));
                    break;
                case 3:
                    pending.remove_all(links[param]);
                    model.remove_all(param);
                    break;
                default:
                    ASSERT_EQ(pending.empty(), model.empty());
                    if (!model.empty()) {
                        const TakenRequest ours = pending.pop_front();
                        const WrapperRequest expected = model.pop_front();
                        ASSERT_EQ(ours.type, expected.type);
                        ASSERT_EQ(param_of(ours), expected.param);
                    }
                    break;
            }
            for (uintptr_t p = 0; p < kParams; ++p) {
                for (int32_t t = RequestLoad; t <= RequestFree; ++t) {
                    ASSERT_EQ(pending.holds(links[p], t), model.holds(p, t)) << "step " << step;
                }
            }
        }
        while (!model.empty()) {
            const WrapperRequest expected = model.pop_front();
            ASSERT_EQ(param_of(pending.pop_front()), expected.param);
        }
        EXPECT_TRUE(pending.empty());
        for (const PendingLinks& own : links) {
            EXPECT_EQ(own.entry.type, RequestNone);
            EXPECT_EQ(own.entry.others, kNoSpareNode);
        }
    }
}

// A cell's track behind its load takes a spare node: a burst of new cells takes as many.
TEST(PendingRequests, GiveTheSpareNodesStorageBackOnceNoneIsInUse) {
    PendingRequests pending;
    std::vector<PendingLinks> links(1000);
    for (PendingLinks& own : links) {
        ASSERT_TRUE(pending.push_back(RequestLoad, own));
        ASSERT_TRUE(pending.push_back(RequestTrack, own));
    }
    EXPECT_GE(pending.stored_nodes(), links.size());
    // The loads and all but the last track are served; that track still holds its node.
    for (size_t served = 0; served + 1 < 2 * links.size(); ++served) pending.pop_front();
    EXPECT_TRUE(pending.take_unused_storage().empty());
    EXPECT_GE(pending.stored_nodes(), links.size());
    const TakenRequest last = pending.pop_front();
    EXPECT_EQ(last.type, RequestTrack);
    EXPECT_EQ(last.links, &links.back());
    EXPECT_FALSE(pending.take_unused_storage().empty());
    EXPECT_EQ(pending.stored_nodes(), 0u);
    // And takes room again for the next burst.
    ASSERT_TRUE(pending.push_back(RequestLoad, links[0]));
    ASSERT_TRUE(pending.push_back(RequestTrack, links[0]));
    EXPECT_EQ(pending.pop_front().type, RequestLoad);
    EXPECT_EQ(pending.pop_front().type, RequestTrack);
    EXPECT_TRUE(pending.empty());
}

}  // namespace
