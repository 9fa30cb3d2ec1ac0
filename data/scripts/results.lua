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
  local width = 130 * u
  local gap = 20 * u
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

function results.draw()
  play.drawWorld()
  local u, ox, oy = results.layout()
  layout.dialog(u, ox, oy, 190, 80, 610, 380)
  local won = game.state == "won"
  layout.text(won and T("LEVEL_CLEARED") or T("OUT_OF_SHOTS"), ox + 400 * u, oy + 105 * u, layout.fontSize(4, u),
    C.ink, "center")
  local score = state.totalScore()
  layout.text(T("SCORE") .. " " .. number(score), ox + 400 * u, oy + 170 * u, layout.fontSize(4, u), C.ink, "center")
  if won then
    layout.stars(ox + 400 * u, oy + 240 * u, 56 * u, state.starsFor(game.levelName, score))
    local best = game.newBest and T("NEW_BEST") or (T("BEST") .. " " .. number(state.bestScore(game.levelName)))
    layout.text(best, ox + 400 * u, oy + 280 * u, layout.fontSize(2, u), C.ink, "center")
  else
    layout.text(T("TARGETS_LEFT") .. " " .. game.targetsLeft, ox + 400 * u, oy + 230 * u, layout.fontSize(3, u),
      C.ink, "center")
  end
  for id, label in pairs(RESULT_LABELS) do
    if layout.buttons[id] then
      layout.button(layout.buttons[id], T(label), layout.fontSize(2.5, u), game.press == id)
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
  layout.text(game.popup.title, ox + 400 * u, oy + 170 * u, layout.fontSize(4, u), C.ink, "center")
  layout.text(game.popup.text, ox + 400 * u, oy + 230 * u, layout.fontSize(2, u), C.ink, "center")
  layout.button(layout.buttons.ok, T("OK"), layout.fontSize(3, u), game.press == "ok")
end

return results
