-- The panels over a screen: the result of a level (won or lost, over the level) and a message
-- for the player (over any screen, until OK).

local layout = require("layout")
local texts = require("texts")
local state = require("state")
local play = require("play")

local T, number = texts.T, texts.number
local C = layout.C

local results = {}

-- A level of the list can be played: the bonus level only once unlocked.
function results.playable(entry)
  return entry ~= nil and (not entry.bonus or settings.bonusUnlocked == true)
end

function results.layout()
  layout.clearButtons()
  local u, ox, oy = layout.scale()
  local hasNext = game.state == "won" and game.levelIndex ~= nil and results.playable(levelList[game.levelIndex + 1])
  local ids = hasNext and {"menu", "retry", "next"} or {"menu", "retry"}
  local width = 154 * u
  local gap = 10 * u
  local total = #ids * width + (#ids - 1) * gap
  local x = ox + 400 * u - total / 2
  for _, id in ipairs(ids) do
    layout.setButton(id, x, oy + 318 * u, x + width, oy + 362 * u)
    x = x + width + gap
  end
  return u, ox, oy
end

-- The buttons lead where the head-up display's do, and to the next level.
results.press = play.press
results.update = play.update

local RESULT_LABELS = {menu = "MENU", retry = "RETRY", next = "NEXT"}

-- The panel: what happened, the score, the stars won (none for a level lost), and the best
-- score or how many targets still stand.
function results.draw()
  play.drawWorld()
  local u, ox, oy = results.layout()
  layout.dialog(u, ox, oy, 150, 80, 650, 380)
  local x, width = ox + 400 * u, 470 * u
  local won = game.state == "won"
  local score = state.totalScore()
  layout.textIn(won and T("LEVEL_CLEARED") or T("OUT_OF_SHOTS"), x, oy + 105 * u, layout.fontSize(4, u), C.ink,
    width, 1)
  layout.textIn(T("SCORE") .. " " .. number(score), x, oy + 170 * u, layout.fontSize(4, u), C.ink, width, 1)
  layout.stars(x, oy + 240 * u, 56 * u, won and state.starsFor(game.levelName, score) or 0)
  if won then
    local best = game.newBest and T("NEW_BEST") or (T("BEST") .. " " .. number(state.bestScore(game.levelName)))
    layout.textIn(best, x, oy + 280 * u, layout.fontSize(2, u), C.ink, width, 1)
  else
    layout.textIn(T("TARGETS_LEFT") .. " " .. game.targetsLeft, x, oy + 278 * u, layout.fontSize(2.5, u), C.ink,
      width, 1)
  end
  for id, label in pairs(RESULT_LABELS) do
    if layout.buttons[id] then
      layout.button(layout.buttons[id], T(label), layout.fontSize(2.2, u), game.press == id)
    end
  end
end

-- ---------------------------------------------------------------------------------------------
-- A message: game.popup = {title, text}

function results.showMessage(title, text)
  game.popup = {title = title, text = text}
end

function results.messageLayout()
  layout.clearButtons()
  local u, ox, oy = layout.scale()
  layout.setButton("ok", ox + 340 * u, oy + 300 * u, ox + 460 * u, oy + 344 * u)
  return u, ox, oy
end

function results.messagePress(id)
  if id == "ok" then
    game.popup = nil
  end
end

function results.drawMessage()
  local u, ox, oy = results.messageLayout()
  layout.dialog(u, ox, oy, 140, 140, 660, 360)
  local x, width = ox + 400 * u, 490 * u
  layout.textIn(game.popup.title, x, oy + 170 * u, layout.fontSize(4, u), C.ink, width, 1)
  layout.textIn(game.popup.text, x, oy + 240 * u, layout.fontSize(2, u), C.ink, width, 2, true)
  layout.button(layout.buttons.ok, T("OK"), layout.fontSize(3, u), game.press == "ok")
end

return results
