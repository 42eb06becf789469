// What the reference client script keeps of an identity from one session to the next: with a
// lasting one, its numbering in the registry and the files waiting for it; without one, nothing:
// the numbering starts at 1 in memory, and every file written for another identity (a lasting
// one, or another session's) is deleted unsent, its records reported as dropped, and the lasting
// numbering is reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/client_script_host.h"
#include "core/identity_consent.h"
#include "platform/registry_sandbox.h"
#include "script/runtime_session.h"

namespace {

// Leaves one file of a lasting identity (two records, reporting three dropped before them) and
// one of a session without one, with the registry's numbering at 40; starts as a session does and
// queues what the sender thread would, and commits one record. Returns the waiting files the start kept,
// the drops to report, the file the commit wrote, its record id, the registry's numbering then and whether
// its signer is gone.
constexpr char kDriver[] = R"lua(
function use_registry_names()
  impression_queue.DROPPED_KEY = impression_queue.DROPPED_KEY .. input
  impressions.SEQUENCE_KEY = impressions.SEQUENCE_KEY .. input
  delivery.SIGNER_KEY = delivery.SIGNER_KEY .. input
end

local function record(sequence)
  return { sequence = sequence, campaign = 5, content = "a.bik", cell = 1, served = 1798100000, viewable = true,
           in_view_ms = 1200 }
end

function identity_case()
  fs.mkdir("ads")
  for _, path in ipairs(files.list("ads", "")) do os.remove(path) end
  reg.set_int(impression_queue.DROPPED_KEY, 0)
  reg.set_int(impressions.SEQUENCE_KEY, 40)
  files.replace("ads/i-0000000039.imp",
                impressions.file_text({ user = 23, session = "s1", app = 1, dropped = 3 }, { record(39), record(40) }, "k"))
  files.replace("ads/s-0000000001.imp", impressions.file_text({ user = 24, session = "s2", app = 1 }, { record(1) }, "k"))
  reg.set_string(delivery.SIGNER_KEY, "an earlier key's")
  impressions.start()
  -- What the sender thread does first.
  sender.take_in_earlier()
  local kept = table.concat(impression_queue.list(), " ")
  local drops = impression_queue.unreported_drops()
  impressions.add(record(nil))
  impressions.commit()
  local queued = impression_queue.list()
  local written = queued[#queued]
  return kept, drops, written, string.match(files.read(written) or "", "\nid=([^&]+)"),
         reg.get_int(impressions.SEQUENCE_KEY, 0), reg.get_string(delivery.SIGNER_KEY, "") == ""
end

-- One file of the lasting identity signed with the key it had before; a session takes in what
-- waits as the sender thread does, stopped once its listing has paused "input" times ("never":
-- not stopped), and the next session does the same unstopped. Whether the file is then signed
-- with the key the identity has now.
function stopped_listing_case()
  fs.mkdir("ads")
  for _, path in ipairs(files.list("ads", "")) do os.remove(path) end
  reg.set_int(impressions.SEQUENCE_KEY, 40)
  files.replace("ads/i-0000000039.imp",
                impressions.file_text({ user = 23, session = "s1", app = 1 }, { record(39), record(40) }, "k"))
  reg.set_string(delivery.SIGNER_KEY, "an earlier key's")
  local pace, pauses_left = files.PACE, tonumber(input)
  -- A pause after every file listed.
  files.PACE = 1
  impressions.start()
  sender.take_in_earlier(function()
    if pauses_left == nil then return true end
    pauses_left = pauses_left - 1
    return pauses_left >= 0
  end)
  files.PACE = pace
  impressions.start()
  sender.take_in_earlier()
  local file = delivery.read("ads/i-0000000039.imp")
  return file ~= nil and digest.hmac_md5_hex(session.get("client_key"), file.signed) == file.signature
end
)lua";

struct IdentityCase {
    const char* name;
    bool kept;
    const char* result;
};

template <typename Case>
class IdentitySession : public testing::TestWithParam<Case> {
protected:
    void start_session(bool kept) {
        ORVSESSION& session = host_.runtime.session;
        session.impression_size = 10;
        session.internal->target_id = 23;
        std::strcpy(session.internal->session, "s3");
        std::strcpy(session.internal->client_key, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
        set_identity_kept(kept);
        host_.call("use_registry_names", registry_.unique(""));
    }
    void TearDown() override { set_identity_kept(true); }

    RegistrySandbox registry_;
    client_test::ClientScriptHost host_{kDriver};
};

class SessionIdentity : public IdentitySession<IdentityCase> {
protected:
    void SetUp() override { start_session(GetParam().kept); }
};

TEST_P(SessionIdentity, KeepsAndSendsOnlyWhatTheSessionsIdentityAllows) {
    EXPECT_EQ(host_.call("identity_case"), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionIdentity,
    testing::Values(
        // The other session's file goes even so: it would be signed again for this identity.
        IdentityCase{"lasting", true, "ads/i-0000000039.imp,1,ads/i-0000000041.imp,23-41,41,false"},
        IdentityCase{"this_session_only", false, ",6,ads/s-0000000001.imp,23-1,0,true"}),
    ByCaseName());

struct StoppedListingCase {
    const char* name;
    const char* pauses_before_the_stop;
};

class StoppedListing : public IdentitySession<StoppedListingCase> {
protected:
    void SetUp() override { start_session(true); }
};

// A stop may end the sender's listing of earlier files at any pause: the files it did not reach
// are still signed again by a later session, never sent as forged under the old key.
TEST_P(StoppedListing, LeavesTheFilesItDidNotReachToBeSignedAgain) {
    EXPECT_EQ(host_.call("stopped_listing_case", GetParam().pauses_before_the_stop), "true");
}

INSTANTIATE_TEST_SUITE_P(Cases, StoppedListing,
                         testing::Values(StoppedListingCase{"before_the_listing", "0"},
                                         StoppedListingCase{"while_listing_the_folder", "1"},
                                         StoppedListingCase{"while_sorting_the_files_listed", "2"},
                                         StoppedListingCase{"not_stopped", "never"}),
                         ByCaseName());

}  // namespace
