// A client script that, over one session, works every host module the way a real client does:
// it fetches a content file and an XML answer from the session's own server, hands the content to
// the cells, writes an impression file and uploads it, and along the way checks what each module
// answers. Every check reports itself through debug.print as "check <name>: ok" or
// "check <name>: failed: <why>", so the log callback carries the whole outcome to the host.
//
// Set by the host before the calls: reg_name (a registry value name of the run's own) and
// host_beacon (the address of a beacon record whose user_data the host filled).
#ifndef CORVANE_TESTS_SESSION_ALL_MODULES_SCRIPT_H
#define CORVANE_TESTS_SESSION_ALL_MODULES_SCRIPT_H

namespace session_test {

inline constexpr char kAllModulesScript[] = R"lua(
local function check(name, body)
  local ok, why = pcall(body)
  if ok then
    debug.print(64, "check " .. name .. ": ok")
  else
    debug.print(64, "check " .. name .. ": failed: " .. tostring(why))
  end
end

local function expect(actual, wanted, what)
  if actual ~= wanted then
    error(what .. ": got " .. tostring(actual) .. ", wanted " .. tostring(wanted), 0)
  end
end

-- Light values share one metatable, which every cell call resets, so the session is always read
-- through its module rather than by indexing "sess".
local function session(key) return orvsession.get(sess, key) end

local function server_url(path)
  return "http://" .. session("server") .. ":" .. session("port") .. "/" .. path
end

local function read_file(name)
  local file = assert(io.open(name, "rb"))
  local bytes = file:read("*a")
  file:close()
  return bytes
end

local function hex_of(bytes)
  return (bytes:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

-- A fresh string of the given size for the in-place functions to write over.
local function room(size) return string.rep("\0", size) end

local content_name = "content.bik"
local impression_name = "imp/impressions.txt"
local section

function orv_start_session()
  check("session fields", function()
    expect(session("app_id"), 7, "app_id")
    expect(session("session"), "all-modules", "session")
    expect(session("impression_server"), "127.0.0.1", "impression_server")
    -- The session counts as running only once this start has returned.
    expect(session("sdk_state"), 0, "sdk_state")
  end)
  check("socket", function()
    expect(type(socket), "table", "socket")
    expect(type(socket.tcp), "function", "socket.tcp")
  end)
  check("bit", function()
    expect(bit.band(0xF0F0, 0xFF00), 0xF000, "band")
    expect(bit.bor(1, 2, 4), 7, "bor")
    expect(bit.bxor(5, 3), 6, "bxor")
    expect(bit.bnot(0), -1, "bnot")
    expect(bit.lshift(3, 30), -1073741824, "lshift")
    expect(bit.rshift(-1, 28), 15, "rshift")
    expect(bit.arshift(-8, 1), -4, "arshift")
    expect(bit.cast(4294967295), -1, "cast")
  end)
  check("debug run_bytes", function()
    local chunk = string.dump(function()
      function added_by_chunk() chunk_ran = "yes" end
    end)
    debug.run_bytes(chunk, "added_by_chunk")
    expect(chunk_ran, "yes", "the chunk's global ran")
  end)
  section = thread.create_critical_section()
end

function orv_refresh_cache(deadline)
  check("refresh", function()
    expect(session("sdk_state"), 1, "sdk_state")
    if deadline <= os.time() then error("deadline " .. deadline .. " is not ahead", 0) end
  end)
  check("orvhttp get_file", function()
    local result, info = orvhttp.get_file(server_url(content_name), content_name)
    expect(result, 0, "result")
    expect(info.retcode, 200, "retcode")
  end)
  check("fs", function()
    fs.mkdir("imp")
    local stat = fs.file_stat(content_name)
    expect(type(stat), "table", "stat of the download")
    expect(stat.size, #read_file(content_name), "size")
    expect(fs.file_stat("missing.bin"), nil, "stat of a missing file")
    local found = {}
    local entries = fs.dir_open("*")
    for entry in function() return entries:next_entry() end do
      found[entry.filename] = entry.type
    end
    entries:close()
    expect(found["imp"], 1, "the new directory's type")
    expect(found[content_name], 2, "the download's type")
  end)
  check("io and os", function()
    local file = assert(io.open("scratch.txt", "wb"))
    file:write("line one\n", "line two\n")
    file:close()
    expect(read_file("scratch.txt"), "line one\nline two\n", "read back")
    expect(io.open("../outside.txt", "wb"), nil, "a name outside the cache")
    expect(os.remove("scratch.txt"), true, "remove")
    expect(fs.file_stat("scratch.txt"), nil, "stat after remove")
  end)
  orv_notifycache()
  return 0
end

function orv_select_content(cells)
  check("orvhttp get_buffer and xml", function()
    local buffer = room(512)
    local result, info = orvhttp.get_buffer(server_url("ad.xml"), buffer)
    expect(result, 0, "result")
    local length = tonumber(info.kvl["Content-Length"])
    local document = xml.parse(buffer:sub(1, length))
    local ad = document[1]
    expect(ad.name, "ad", "root")
    local placement = ad[1]
    expect(placement.name, "placement", "nested element")
    expect(placement.attr.file, content_name, "nested attribute")
    expect(placement[1], "fills every cell", "nested text")
  end)
  for i = 1, cells.n do
    cells[i].content_id = 100 + i
    cells[i].content_filename = content_name
  end
  return 0
end

function orv_load_content(cells)
  local content = read_file(content_name)
  for i = 1, cells.n do
    orvcell.alloc_buffer(cells[i], #content)
    orvcell.copy_buffer(cells[i], content, #content)
    cells[i].content_size = #content
  end
  return 0
end

function orv_track_cell(cell, size, angle)
  local file = assert(io.open(impression_name, "ab"))
  file:write(string.format("cell %d size %.2f angle %.1f\n", cell.cell_id, size, angle))
  file:close()
  return 0
end

function crunch_in_thread()
  section:enter()
  thread_sum = bit.bxor(0x1234, 0x00FF)
  section:leave()
end

function orv_commit_impressions()
  check("thread", function()
    local worker = thread.create_thread("crunch_in_thread")
    expect(worker:wait(60000), 0, "wait for the thread's end")
    section:enter()
    local seen = thread_sum
    section:leave()
    expect(seen, 0x12CB, "the thread's result")
    local event = thread.create_event()
    expect(select("#", event:wait(1)), 0, "values of an event wait")
    event:delete()
  end)
  check("crypt", function()
    local context = crypt.md5_start()
    context:update("a")
    crypt.md5_update(context, "bc")
    local digest = crypt.md5_finish(context)
    local bytes = {}
    for i = 0, 15 do bytes[#bytes + 1] = string.char(digest[i]) end
    expect(hex_of(table.concat(bytes)), "900150983cd24fb0d6963f7d28e17f72", "md5 of abc")

    -- Built from its bytes: a constant of the same text would be the very string written over.
    local data = string.char(0x50, 0x6c, 0x61, 0x69, 0x6e, 0x74, 0x65, 0x78, 0x74)
    crypt.rc4_start("Key"):update(data)
    expect(hex_of(data), "bbf316e8d940af0ad3", "rc4 ciphertext")
    crypt.rc4_update(crypt.rc4_start("4B6579", 1), data)
    expect(hex_of(data), "506c61696e74657874", "rc4 round trip with a hex key")

    -- Strings written in place are compared through copies, which are ordinary strings again.
    local encoded = room(9)
    crypt.b64_encode("hello", encoded)
    expect(encoded:sub(1), "aGVsbG8=\0", "base64 text and its zero byte")
    local decoded = room(6)
    crypt.b64_decode(encoded, decoded)
    expect(decoded:sub(1, 5), "hello", "base64 decoded")

    expect(crypt.adler_crc("Wikipedia"), 300286872, "adler32")
  end)
  check("reg", function()
    reg.set_string(reg_name, "kept across sessions")
    expect(reg.get_string(reg_name, "default"), "kept across sessions", "text")
    reg.set_int(reg_name .. "-count", -3)
    expect(reg.get_int(reg_name .. "-count", 5), -3, "number")
  end)
  check("orvbeacon", function()
    local beacon = orvbeacon.convert(host_beacon)
    expect(orvbeacon.get(beacon, "user_data"), "from the host", "user_data")
    orvbeacon.set(beacon, "beacon_id", 41)
    beacon.data_size = 12
  end)
  return 0
end

function orv_send_impressions()
  local result, sent, size
  check("orvhttp send_chunked_file", function()
    fs.set_file_attributes(impression_name, 0x80)
    local entries = fs.dir_open("imp/*.txt")
    expect(entries:next_entry().filename, "impressions.txt", "the impression file listed")
    entries:close()
    local status, reply
    result, sent, size, status, reply = orvhttp.send_chunked_file("/impressions?session=" .. session("session"),
                                                                  impression_name)
    expect(result, 0, "result")
    expect(status, 200, "reply status")
    expect(reply, "stored=2&duplicates=0", "reply body")
    expect(sent, size, "bytes sent")
    expect(size, fs.file_stat(impression_name).size, "file size")
  end)
  orv_notifyprogress(sent or -1, size or -1)
  os.remove(impression_name)
  return result or -1
end

function orv_free_content(cells)
  for i = 1, cells.n do orvcell.free_buffer(cells[i]) end
  return 0
end

function orv_stop_session()
  section:delete()
  return 0
end
)lua";

}  // namespace session_test

#endif
