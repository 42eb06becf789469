-- The development client script: it delivers generated content to every cell without fetching
-- anything, so that a game host can be tried without a content server. Each selection gets the
-- next content number; content number n is 2048 * n bytes that begin with "BIK".

local generated = {}
local last_content = 0

local function content_of(number)
  local size = 2048 * number
  if generated[size] == nil then
    local bytes = {}
    for i = 0, 255 do bytes[#bytes + 1] = string.char(i) end
    local block = "BIK" .. table.concat(bytes)
    generated[size] = string.sub(string.rep(block, math.ceil(size / #block)), 1, size)
  end
  return generated[size]
end

function orv_start_session()
  last_content = 0
  debug.print(64, "dev client: session " .. sess.session .. " started")
end

function orv_stop_session()
  debug.print(64, "dev client: session stopped")
  return 0
end

function orv_refresh_cache(deadline)
  return 0
end

function orv_select_content(cells)
  for i = 1, cells.n do
    last_content = last_content + 1
    cells[i].content_id = last_content
  end
  return 0
end

function orv_load_content(cells)
  for i = 1, cells.n do
    local cell = cells[i]
    local bytes = content_of(cell.content_id)
    orvcell.alloc_buffer(cell, #bytes)
    orvcell.copy_buffer(cell, bytes, #bytes)
    cell.content_size = #bytes
  end
  return 0
end

function orv_free_content(cells)
  for i = 1, cells.n do
    orvcell.free_buffer(cells[i])
  end
  return 0
end

function orv_track_cell(cell, size, angle)
  debug.print(64, string.format("dev client: content %d seen at %.4f of the screen, angle %g",
                                cell.content_id, size, angle))
  return 0
end

function orv_commit_impressions()
  return 0
end

function orv_send_impressions()
  return 0
end
