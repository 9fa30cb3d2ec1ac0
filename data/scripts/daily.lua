-- The daily level: downloaded from the level server at levelURLbase (set in loadlist.lua, or by
-- the player as settings.levelURLbase), cached by the host for the day. While it downloads,
-- the title screen shows a panel ("loading").

local layout = require("layout")
local texts = require("texts")
local level = require("level")
local play = require("play")

local T = texts.T

local daily = {}

daily.ENTRY = {name = "daily", title = "DAILY_LEVEL"}
local WAIT = 20 -- seconds to wait for the server

-- The server's URL, or nil when there is none.
function daily.server()
  if type(levelURLbase) == "string" and levelURLbase ~= "" then
    return levelURLbase
  end
  if type(settings.levelURLbase) == "string" and settings.levelURLbase ~= "" then
    return settings.levelURLbase
  end
  return nil
end

-- The title screen requires this file, so it is required where it is needed.
local function title()
  return require("title")
end

local function noDailyLevel(why)
  title().show()
  game.dailyFailed = true
  showAlertBox(T("NO_DAILY_LEVEL"), why)
end

function daily.start()
  local server = daily.server()
  if not server then
    noDailyLevel(T("SERVER_NOT_SET"))
    return
  end
  levelURLbase = server
  setPhysicsEnabled(false)
  local ready = level.request(daily.ENTRY.name, os.date("%Y-%m-%d"))
  if ready == nil then
    noDailyLevel(T("SERVER_UNREACHABLE"))
  elseif ready then
    game.dailyFailed = false
    play.begin(daily.ENTRY, nil)
  else
    game.state = "loading"
    game.loadTime = 0
  end
end

-- While the daily level downloads: its end, or giving up on it.
function daily.update(dt)
  game.loadTime = game.loadTime + dt
  local status = getLoadStatus()
  if status.status == 0 and game.loadTime < WAIT then
    return
  end
  if status.status == 3 or status.status == 2 or status.status == 1 then
    game.dailyFailed = false
    play.begin(daily.ENTRY, nil)
  elseif status.status == 0 then
    noDailyLevel(T("SERVER_NO_ANSWER"))
  else
    noDailyLevel(type(status.errorMsg) == "string" and status.errorMsg ~= "" and status.errorMsg:upper():sub(1, 40)
      or T("SERVER_FAILED"))
  end
end

-- The loading screen: the title screen behind a panel, and no buttons.
function daily.layout()
  layout.clearButtons()
end

function daily.draw()
  title().draw()
  local u, ox, oy = layout.scale()
  layout.dialog(u, ox, oy, 190, 180, 610, 300)
  layout.text(T("LOADING_DAILY"), ox + 400 * u, oy + 230 * u, layout.fontSize(2, u), layout.C.ink, "center")
end

return daily
