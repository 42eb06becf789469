-- The sender thread: every few seconds it ends the views that tracking has left and, unless the
-- game commits by hand, commits the finished ones; it uploads the committed files when there are
-- new ones, when the game asks, and at the stop; a file leaves the queue once the server has
-- accounted for it (delivery.lua). A failed upload is tried again later, or by the next session.

local base = require("base")
local log, session, guard = base.log, base.session, base.guard
local view_clock = require("view_clock")
local impression_queue = require("impression_queue")
local impressions = require("impressions")
local delivery = require("delivery")
local cells = require("cells")

local sender = {
  POLL_MS = 200,
  COMMIT_EVERY_MS = 2000,
  RETRY_MS = 5000,
  UPLOAD_TIMEOUT_SECONDS = 15,
  STOP_WAIT_MS = 5000,
  -- The stop sends at most this many files; the rest wait for the next session, so that the
  -- time a game takes to exit does not grow with what waits.
  STOP_UPLOAD_FILES = 4,
  -- What the thread's long listings pause for, every so often, so that the worker's calls are
  -- not slowed by them.
  GIVE_WAY_MS = 1,
  stopping = false,
  send_requested = false,
}

local WAIT_TIMEOUT = 258

local function manual_commit() return session.get("manual_impression_commit") ~= 0 end

-- The next committed file, under the guard.
local function next_file() return impression_queue.next() end

local function sent(name) impression_queue.take(name) end

-- Uploads queued files in turn, outside the guard, at most limit of them (nil: all); false when
-- one has to wait. A file the server refuses goes behind the others and the round goes on with
-- the next, until every file left has failed in it; a failure of the server or the network ends
-- the round.
local function upload_queue(limit)
  local failed = 0
  for _ = 1, limit or math.huge do
    if failed >= guard.run(impression_queue.count) then return false end
    local name = guard.run(next_file)
    if name == nil then return failed == 0 end
    local done, only_this_file = delivery.upload(name, sender.UPLOAD_TIMEOUT_SECONDS)
    if done then
      guard.run(sent, name)
    elseif only_this_file then
      guard.run(impression_queue.put_back, name)
      failed = failed + 1
    else
      return false
    end
  end
  return failed == 0
end

local function commit_round(now, stopping)
  cells.close_views(now, stopping)
  if stopping or not manual_commit() then return impressions.commit() > 0 end
  return false
end

local function take_request()
  local requested = sender.send_requested
  sender.send_requested = false
  return requested or sender.stopping
end

-- One round of the loop; true when the thread should end.
function sender.round(round)
  local now = view_clock.now()
  local stopping = guard.run(function() return sender.stopping end)
  if stopping or now - round.last_commit >= sender.COMMIT_EVERY_MS then
    round.last_commit = now
    if guard.run(commit_round, now, stopping) then round.send = true end
  end
  if guard.run(take_request) then round.send = true end
  if round.send and not session.offline() and (stopping or now >= round.retry_at) then
    if upload_queue(stopping and sender.STOP_UPLOAD_FILES or nil) then
      round.send = false
    else
      round.retry_at = now + sender.RETRY_MS
    end
  end
  return stopping
end

-- The thread's first work: the files that earlier sessions left are queued, and signed again for
-- a new identity. give_way ends the listing when it returns false.
function sender.take_in_earlier(give_way)
  local queued, listed_all = pcall(impressions.queue_earlier, give_way)
  if not queued then log.failure("sender: %s", tostring(listed_all)) end
  local waiting = guard.run(impression_queue.list)
  local ok, failure = pcall(delivery.resign_waiting, waiting, queued and listed_all == true)
  if not ok then log.failure("sender: %s", tostring(failure)) end
end

-- The thread's body (thread.create_thread runs it by its global name).
function corvane_sender_thread()
  local event = thread.create_event()
  -- A stop ends the listing: what it did not queue waits for the next session.
  local function give_way()
    event:wait(sender.GIVE_WAY_MS)
    return not guard.run(function() return sender.stopping end)
  end
  sender.take_in_earlier(give_way)
  local round = { last_commit = view_clock.now(), retry_at = 0, send = guard.run(impression_queue.count) > 0 }
  while true do
    local ok, result = pcall(sender.round, round)
    if not ok then log.failure("sender: %s", tostring(result)) end
    -- A failing last round still ends the thread: the stop is waiting for it.
    if (ok and result) or (not ok and sender.stopping) then break end
    event:wait(sender.POLL_MS)
  end
  event:delete()
  log.session("sender: ended")
end

function sender.start()
  sender.thread = thread.create_thread("corvane_sender_thread")
end

function sender.request()
  guard.run(function() sender.send_requested = true end)
end

-- Has the thread make its last round and waits for it; an upload that hangs is aborted.
function sender.finish()
  guard.run(function() sender.stopping = true end)
  if sender.thread == nil then return end
  if sender.thread:wait(sender.STOP_WAIT_MS) == WAIT_TIMEOUT then
    log.net_failure("sender: still uploading at the stop: aborted")
    orvhttp.abort()
    sender.thread:wait(sender.STOP_WAIT_MS)
  end
  sender.thread = nil
end

return sender
