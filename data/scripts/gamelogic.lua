-- The demo game: a title screen and levels of towers to knock down with a launcher.
--
-- The host runs this file after loadlist.lua, with the game API's table as its globals (the
-- standard library is reachable through them), so the API's methods and published values
-- ("objects", "cursor", "keyPressed", "settings", ...) are plain globals here. It then calls
-- the functions at the end of this file; each one it calls is optional but update.
--
-- The game is split into scripts by subject, each loaded once with require("name") from
-- scripts/name.lua (with the same globals) and returning its table of functions. A script
-- requires the ones it uses; the list below is in that order, from the ground up:
--   state     the game's state ("game"), the score, what is saved
--   texts     the texts in the player's language, the fonts
--   layout    the 800x480 layout scaled to the screen: texts, panels, buttons, stars
--   view      which part of the world the screen shows (the camera)
--   effects   particles, the points won, sounds and music
--   level     a level's bodies from its file and the building kit (blocks.lua), its drawing
--   launcher  aiming, firing and the launcher's drawing
--   play      a level played: shots, breaking, winning and losing, the head-up display
--   results   the result panel and the messages for the player
--   daily     the daily level from the level server
--   editor    the level editor
--   title     the title screen with the levels' cards
-- Each screen ("title", "loading", "play", "won", "lost", "editor") is a table with layout
-- (its buttons), draw and press (a button let go), and, where it has them, update and the
-- touches that are not on a button (touchBegan, touchMoved, touchEnded). This file hands the
-- frame and the input to the screen on show.

local state = require("state")
local texts = require("texts")
local layout = require("layout")
local effects = require("effects")
local play = require("play")
local results = require("results")
local daily = require("daily")
local editor = require("editor")
local title = require("title")

local max = math.max

local screens = {title = title, loading = daily, play = play, won = results, lost = results, editor = editor}

local function screen()
  return screens[game.state] or title
end

-- The buttons of what is on show: a message in front of everything, or the screen's.
local function layoutButtons()
  if game.popup then
    results.messageLayout()
  else
    screen().layout()
  end
end

local function pressButton(id)
  if game.popup then
    results.messagePress(id)
  else
    screen().press(id)
  end
end

-- The primary touch: a press on a button is let go on it to count; elsewhere the screen takes
-- it (aiming, panning, placing blocks) until it is let go. game.press is what the touch
-- started on: a button's id, or what the screen's touchBegan made of it ("aim", "pan", "edit").
local function handleTouch()
  local x, y = cursor.x or 0, cursor.y or 0
  layoutButtons()
  local s = screen()
  if keyPressed.LBUTTON then
    game.press = layout.buttonAt(x, y)
    if not game.press and not game.popup and s.touchBegan then
      game.press = s.touchBegan(x, y)
    end
  elseif game.press and (keyHold.LBUTTON or keyReleased.LBUTTON) and s.touchMoved then
    s.touchMoved(x, y, game.press)
  end
  if keyReleased.LBUTTON then
    local press = game.press
    game.press = nil
    if press and layout.buttons[press] then
      if layout.buttonAt(x, y) == press then
        pressButton(press)
      end
    elseif press and s.touchEnded then
      s.touchEnded(x, y, press)
    end
  end
end

-- Back: closes a message, leaves a screen for the title, and from the title quits.
local function handleKeys()
  if not keyPressed.KEY_BACK then
    return
  end
  if game.popup then
    game.popup = nil
  elseif game.state == "title" then
    requestExit()
  else
    title.show()
  end
end

-- The first frame: the language the player chose, NFC, and the level the game ended in.
local function startUp()
  game.started = true
  texts.useSavedLanguage()
  -- Tags and other games unlock the bonus level (on the title screen).
  pcall(toggleNFC, true)
  -- A game left in a level (the program ended there) goes back to it.
  local resume = settings.resumeLevel
  settings.resumeLevel = nil
  if type(resume) == "string" then
    for i, entry in ipairs(levelList) do
      if entry.name == resume then
        play.startLevel(i)
        return
      end
    end
  end
  title.show()
end

-- ---------------------------------------------------------------------------------------------
-- Called by the host

-- After this script has run.
function updateValues()
  sessionTime = 0
  zoomLevel = 1
  if type(settings.audioEnabled) ~= "boolean" then
    settings.audioEnabled = true
  end
  state.stats()
  title.buildCards()
  objects.world = {}
  objects.joints = {}
end

-- Once at start-up, before the host picks the texts' language: the pictures, fonts, texts and
-- sounds.
local SHEETS = {"blocks", "particles", "themes", "tex_stone", "tex_ice"}

function createStartUpAssets()
  for _, name in ipairs(SHEETS) do
    res.createSpriteSheet("sprites/" .. name .. ".sheet")
  end
  res.createCompoSpriteSet("sprites/faces.compo")
  texts.load()
  effects.loadSounds()
end

function update(dt)
  sessionTime = sessionTime + dt
  if not game.started then
    startUp()
  end
  handleKeys()
  handleTouch()
  effects.music(game.state == "title")
  if NFCBlinkTimer > 0 then
    NFCBlinkTimer = max(0, NFCBlinkTimer - dt)
  end
  if NFCFailBlinkTimer > 0 then
    NFCFailBlinkTimer = max(0, NFCFailBlinkTimer - dt)
  end
  local s = screen()
  if s.update then
    s.update(dt)
  end
  effects.update(dt)
  screen().draw()
  if game.popup then
    results.drawMessage()
  end
end

-- After every physics step: what broke goes, and the shot's trail grows.
function removeBlocks()
  if game.state ~= "title" then
    play.afterStep()
  end
end

-- The game lost the focus (the physics stops) and got it back.
function gamePaused()
  game.paused = true
  play.updatePhysicsSwitch()
end

function gameResumed()
  game.paused = false
  play.updatePhysicsSwitch()
end

-- Once at exit, before "settings.lua" is saved.
function calculatePlaytime()
  settings.playtime = (type(settings.playtime) == "number" and settings.playtime or 0) + sessionTime
  -- Only the levels of the list are taken up again (not the daily level or one of the editor).
  if (game.state == "play" or game.state == "won" or game.state == "lost") and game.levelIndex then
    settings.resumeLevel = game.levelName
  end
end

-- Two blocks met (inside the physics step): the host has lowered their strength.
function blockCollision(nameA, nameB, impact, damaged)
  if damaged then
    local a = objects.world[nameA]
    if a then
      effects.hit(a.material, impact)
    end
    play.checkBlock(nameA)
    play.checkBlock(nameB)
  end
end

-- A shot hit something (inside the physics step); damage: what the host took off it.
function birdCollision(shotName, otherName, impact, damage)
  play.shotHit(shotName, otherName, impact, damage)
end

-- A message for the player when the platform has no message box of its own.
function showSystemPopup(title, text)
  results.showMessage(tostring(title), tostring(text))
end

-- NFC: identifiers count on the title screen only; a new one opens the bonus level. While a
-- blink timer runs, the host takes no other identifier.
NFCBlinkTimer, NFCFailBlinkTimer = 0, 0
allowNFCUnlock = false

function checkNFCStatus()
  allowNFCUnlock = game.state == "title" and game.popup == nil
end

function unlockNFCLevels(isNew)
  local T = texts.T
  if isNew then
    NFCBlinkTimer = 1.5
    if not settings.bonusUnlocked then
      settings.bonusUnlocked = true
      state.saveSettings()
      title.showBonus() -- show where it is
    end
    results.showMessage(T("BONUS_OPEN"), T("BONUS_OPEN_TEXT"))
  else
    NFCFailBlinkTimer = 1.5
    results.showMessage(T("TAG_USED"), T("TAG_USED_TEXT"))
  end
end
