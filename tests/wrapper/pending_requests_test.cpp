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
        return std::any_of(requests_.begin(), requests_.end(), [&](const WrapperRequest& r) {
            return r.param == param && r.type == type;
        });
    }
    bool keep_one_at_back(uintptr_t param, int32_t type) {
        auto same = [&](const WrapperRequest& r) { return r.param == param && r.type == type; };
        if (std::none_of(requests_.begin(), requests_.end(), same)) return false;
        requests_.remove_if(same);
        requests_.push_back({type, param});
        return true;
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
        auto param_of = [&links](const TakenRequest& taken) { return static_cast<uintptr_t>(taken.links - links.data()); };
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
                    ASSERT_EQ(pending.keep_one_at_back(links[param], type), model.keep_one_at_back(param, type));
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

}  // namespace
