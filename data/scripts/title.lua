-- The title screen: the game's name over the drifting meadow, the cards of the levels (three to
-- a page: the levels in playing order, then the daily level and the editor), the sound and
-- language buttons.

local layout = require("layout")
local texts = require("texts")
local state = require("state")
local view = require("view")
local level = require("level")
local play = require("play")
local results = require("results")
local daily = require("daily")
local editor = require("editor")

local floor, min, max = math.floor, math.min, math.max
local T, number = texts.T, texts.number
local C = layout.C
local fontSize = layout.fontSize

local title = {}

local CARDS_PER_PAGE = 3

local cards = {}

-- The cards in their order, once the level list is known.
function title.buildCards()
  cards = {}
  for i, entry in ipairs(levelList) do
    cards[#cards + 1] = {kind = entry.bonus and "bonus" or "level", index = i, entry = entry}
  end
  cards[#cards + 1] = {kind = "daily"}
  cards[#cards + 1] = {kind = "editor"}
  game.page = 1
end

local function pageCount()
  return floor((#cards + CARDS_PER_PAGE - 1) / CARDS_PER_PAGE)
end

-- The page that shows card number k.
local function pageOf(k)
  return floor((k - 1) / CARDS_PER_PAGE) + 1
end

-- Back to the title screen, on the page of the level left.
function title.show()
  level.clear()
  setTheme("meadow")
  if game.levelIndex then
    game.page = pageOf(game.levelIndex)
  end
  game.state = "title"
  game.phase = nil
  game.level = nil
  game.press = nil
  game.aiming = false
  play.updatePhysicsSwitch()
end

-- The bonus level's card, turned to (it was just unlocked).
function title.showBonus()
  for k, card in ipairs(cards) do
    if card.kind == "bonus" then
      game.page = pageOf(k)
    end
  end
end

function title.layout()
  layout.clearButtons()
  local u, ox, oy = layout.scale()
  game.page = layout.clamp(game.page or 1, 1, max(1, pageCount()))
  local first = (game.page - 1) * CARDS_PER_PAGE
  for slot = 1, CARDS_PER_PAGE do
    if cards[first + slot] then
      local cx = ox + (400 + (slot - 2) * 180) * u
      layout.setButton("card" .. (first + slot), cx - 82 * u, oy + 190 * u, cx + 82 * u, oy + 330 * u)
    end
  end
  if game.page > 1 then
    layout.setButton("pageLeft", ox + 30 * u, oy + 230 * u, ox + 90 * u, oy + 290 * u)
  end
  if game.page < pageCount() then
    layout.setButton("pageRight", ox + 710 * u, oy + 230 * u, ox + 770 * u, oy + 290 * u)
  end
  layout.setButton("sound", ox + 170 * u, oy + 372 * u, ox + 390 * u, oy + 416 * u)
  layout.setButton("language", ox + 410 * u, oy + 372 * u, ox + 630 * u, oy + 416 * u)
  return u, ox, oy
end

local function toggleSound()
  settings.audioEnabled = not settings.audioEnabled
  if not settings.audioEnabled then
    res.stopAudioOutput() -- the host starts it again when sound is back on
  end
  state.saveSettings()
end

-- A card touched: its level, the daily level or the editor.
local function openCard(card)
  if card.kind == "daily" then
    daily.start()
  elseif card.kind == "editor" then
    editor.start()
  elseif results.playable(card.entry) then
    play.startLevel(card.index)
  else
    results.showMessage(T("LOCKED"), T("PRESENT_TAG"))
  end
end

function title.press(id)
  local k = id:match("^card(%d+)$")
  local card = k and cards[tonumber(k)]
  if card then
    openCard(card)
  elseif id == "pageLeft" then
    game.page = game.page - 1
  elseif id == "pageRight" then
    game.page = game.page + 1
  elseif id == "sound" then
    toggleSound()
  elseif id == "language" then
    texts.nextLanguage()
  end
end

-- Card k in its rectangle r: a big mark, two lines of text and, for a level, its stars. Where
-- there are no stars, the second text may take two lines.
local function drawCard(k, r, u)
  local card = cards[k]
  local cx = (r[1] + r[3]) / 2
  local open = card.kind ~= "bonus" or results.playable(card.entry)
  layout.button(r, "", 1, game.press == "card" .. k, open)
  local mark, line1, line2
  local lines = 2
  if card.kind == "daily" then
    mark, line1 = "D", T("DAILY")
    line2 = (not daily.server() or game.dailyFailed) and T("NO_DAILY_CARD") or T("TODAYS_LEVEL")
  elseif card.kind == "editor" then
    mark, line1, line2 = "E", T("EDITOR"), T("BUILD_A_LEVEL")
  elseif not open then
    mark, line1, line2 = "?", T("LOCKED"), T("NFC_OPENS")
  else
    local entry = card.entry
    local best = state.bestScore(entry.name)
    mark, line1 = entry.bonus and "B" or tostring(card.index), T(entry.title)
    if best > 0 then
      line2 = T("BEST") .. " " .. number(best)
    else
      line2 = state.tried(entry.name) and T("NOT_CLEARED") or T("NOT_PLAYED")
    end
    layout.stars(cx, r[2] + 120 * u, 26 * u, state.starsFor(entry.name, best))
    lines = 1
  end
  local width = r[3] - r[1] - 2 * layout.border(r) - 12 * u
  layout.text(mark, cx, r[2] + 14 * u, fontSize(6, u), C.white, "center")
  layout.textIn(line1, cx, r[2] + 72 * u, fontSize(1.7, u), C.ink, width, 1)
  layout.textIn(line2, cx, r[2] + 90 * u, fontSize(1.7, u), C.ink, width, lines)
end

function title.draw()
  local u, ox, oy = title.layout()
  local _, h = layout.screenSize()
  -- The meadow drifts by behind the menu.
  view.title(oy + 430 * u)
  drawBackgroundNative()
  drawForegroundNative()

  local mascot = 1.1 * u
  layout.screenState(mascot)
  res.drawCompoSprite("MASCOT", (ox + 80 * u) / mascot, (oy + 92 * u) / mascot, "VPIVOT", "HPIVOT")
  layout.text(T("TITLE"), ox + 400 * u, oy + 40 * u, fontSize(10, u), C.title, "center")
  layout.text(T("SUBTITLE"), ox + 400 * u, oy + 140 * u, fontSize(3, u), C.white, "center")

  local small = fontSize(2, u)
  local buttons = layout.buttons
  local first = (game.page - 1) * CARDS_PER_PAGE
  for k = first + 1, min(#cards, first + CARDS_PER_PAGE) do
    drawCard(k, buttons["card" .. k], u)
  end
  if buttons.pageLeft then
    layout.button(buttons.pageLeft, "<", fontSize(4, u), game.press == "pageLeft")
  end
  if buttons.pageRight then
    layout.button(buttons.pageRight, ">", fontSize(4, u), game.press == "pageRight")
  end
  layout.text(game.page .. "/" .. pageCount(), ox + 400 * u, oy + 342 * u, small, C.white, "center")

  layout.button(buttons.sound, settings.audioEnabled and T("SOUND_ON") or T("SOUND_OFF"), fontSize(2.5, u),
    game.press == "sound", settings.audioEnabled ~= false)
  layout.button(buttons.language, T("LANGUAGE"), fontSize(2.5, u), game.press == "language")
  local volume = type(settings.volume) == "number" and settings.volume or 1
  layout.text(T("VOLUME") .. " " .. number(volume * 100) .. "%  + / -", ox + 400 * u, oy + 432 * u, small, C.white,
    "center")
  layout.text(T("ESC_QUITS"), ox + 12 * u, h - 18 * u, small, C.white)
end

return title
