-- The client script's parts are modules: the build registers each part in package.preload under
-- its file's name, and a part is loaded once, by the first require that names it, as Lua's own
-- require loads a preloaded module. The host opens no package library, so the script brings the
-- little of it that it needs. This runs before the host registers its libraries: it calls none.
package = { preload = {}, loaded = {} }

local LOADING = {}

function require(name)
  local loaded = package.loaded[name]
  if loaded == LOADING then error("part " .. name .. " requires itself", 2) end
  if loaded ~= nil then return loaded end
  local loader = package.preload[name]
  if loader == nil then error("no part " .. name, 2) end
  package.loaded[name] = LOADING
  local value = loader(name)
  if value == nil then value = true end
  package.loaded[name] = value
  return value
end
