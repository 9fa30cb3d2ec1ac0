-- Level play: a level begins, its towers settle, the player fires shots until every target is
-- knocked out (won) or the shots run out (lost). Blocks lose strength in collisions (the host
-- takes it off them); one below zero breaks. The head-up display shows the score.

local layout = require("layout")
local texts = require("texts")
local state = require("state")
local view = require("view")
local effects = require("effects")
local level = require("level")
local launcher = require("launcher")

local sqrt = math.sqrt
local T = texts.T
local C = layout.C
local PIXELS = view.PIXELS

-- Points.
local BLOCK_BROKEN_POINTS = 500
local TARGET_POINTS = 5000
local SHOT_LEFT_POINTS = 3000

local play = {}

local function setPhase(phase)
  game.phase = phase
  game.phaseTime = 0
  game.quietTime = 0
end

-- Physics runs while a level is on screen and the game has the focus.
function play.updatePhysicsSwitch()
  setPhysicsEnabled(game.state ~= "title" and not game.paused)
end

local function resetLevelState(lv)
  scoreTable.blocks.score = 0
  scoreTable.bonus.score = 0
  game.shotsLeft = lv.counts and lv.counts.shots or 3
  game.shotCount = 0
  game.blocksHit = 0
  game.blocksBroken = 0
  game.aiming = false
  game.press = nil
  game.newBest = false
end

-- The title screen requires this file, so it is required where it is needed.
local function toTitle()
  require("title").show()
end

-- The level of entry ({name, title}; index: its place in levelList, if it has one) in play,
-- from the level requested for it.
function play.begin(entry, index)
  local lv, why = level.take()
  if lv then
    local ok, err = pcall(level.build, lv)
    if not ok then
      lv, why = nil, T("LEVEL_NOT_BUILT")
      game.error = tostring(err)
    end
  end
  if not lv then
    toTitle()
    showAlertBox(T(entry.title), why)
    return
  end
  game.level = lv
  game.entry = entry
  game.levelIndex = index
  game.levelName = entry.name
  game.state = "play"
  resetLevelState(lv)
  setTheme(lv.theme or "meadow")
  view.reset()
  setPhase("settling")
  play.updatePhysicsSwitch()
end

-- The level file of entry, played.
function play.startEntry(entry, index)
  setPhysicsEnabled(false)
  local ready = level.request(entry.name)
  if ready == nil then
    toTitle()
    showAlertBox(T(entry.title), T("LEVEL_MISSING"))
    return
  end
  play.begin(entry, index)
end

-- Level number index of levelList.
function play.startLevel(index)
  local entry = levelList[index]
  if not entry then
    toTitle()
    return
  end
  play.startEntry(entry, index)
end

-- ---------------------------------------------------------------------------------------------
-- Blocks hit and broken

-- A block or target hit for the first time counts as hit; one below zero strength breaks
-- (it is removed after the physics step: bodies cannot change inside it).
function play.checkBlock(name)
  local t = objects.world[name]
  if not t or not t.maxStrength or t.isShot then
    return
  end
  if not t.hit and t.strength < t.maxStrength then
    t.hit = true
    game.blocksHit = game.blocksHit + 1
    state.stats().blocksHit = state.stats().blocksHit + 1
  end
  if t.strength < 0 and not t.doomed then
    t.doomed = true
    game.doomed[#game.doomed + 1] = name
  elseif not t.cracked and not t.isTarget and t.strength < t.maxStrength / 2 then
    t.cracked = true
    setSprite(name, t.sprite .. "_cracked")
  end
end

-- The particles of a block that broke, by its material.
local BREAK_EFFECT = {wood = "woodBreak", rock = "rockBreak", light = "lightBreak"}

-- What broke goes, with its points, particles and sound.
function play.removeDoomed()
  local doomed = game.doomed
  for i = 1, #doomed do
    local name = doomed[i]
    local t = objects.world[name]
    doomed[i] = nil
    if t then
      local w, h = t.outerWidth or 1, t.outerHeight or 1
      local stats = state.stats()
      if t.isTarget then
        game.targetsLeft = game.targetsLeft - 1
        scoreTable.bonus.score = scoreTable.bonus.score + TARGET_POINTS
        stats.targets = stats.targets + 1
        effects.burst("targetPop", t.x, t.y, w, h, 14)
        effects.gain(TARGET_POINTS, t.x, t.y)
        effects.sound("hit_target", 0.9)
      else
        game.blocksBroken = game.blocksBroken + 1
        scoreTable.bonus.score = scoreTable.bonus.score + BLOCK_BROKEN_POINTS
        stats.blocksBroken = stats.blocksBroken + 1
        effects.burst(BREAK_EFFECT[t.material] or "woodBreak", t.x, t.y, w, h, 10)
        effects.gain(BLOCK_BROKEN_POINTS, t.x, t.y)
        effects.sound("break", 0.8)
      end
      removeObject(name)
      objects.world[name] = nil
    end
  end
end

-- Blocks and targets that left the level (fell off its sides) are gone like broken ones.
function play.collectLost()
  for name, t in pairs(objects.world) do
    if t.frozen and not t.isShot and not t.doomed and t.maxStrength then
      t.doomed = true
      game.doomed[#game.doomed + 1] = name
    end
  end
end

-- A shot hit something (inside the physics step); damage: what the host took off it.
function play.shotHit(shotName, otherName, impact, damage)
  local shot = objects.world[shotName]
  if damage > 0 then
    local other = objects.world[otherName]
    if other then
      effects.hit(other.material, impact)
    end
    scoreTable.bonus.score = scoreTable.bonus.score + damage * 10
    if shot then
      effects.burst("dust", shot.x, shot.y, 0.6, 0.6, 6)
      if not game.puffed then
        game.puffed = true
        addPuffToTrajectory(1, shot.x * PIXELS, shot.y * PIXELS)
      end
    end
  end
  play.checkBlock(otherName)
end

-- ---------------------------------------------------------------------------------------------
-- Shots and the end of the level

local function removeShot()
  if game.shot then
    if objects.world[game.shot] then
      removeObject(game.shot)
      objects.world[game.shot] = nil
    end
    game.shot = nil
  end
end

-- The result of the last shot, kept with the settings (the game resumes and reports from it).
local function recordRun()
  settings.lastRun = {
    level = game.levelName,
    score = state.totalScore(),
    shots = game.shotCount,
    shotsLeft = game.shotsLeft,
    blocksHit = game.blocksHit,
    blocksBroken = game.blocksBroken,
    targetsLeft = game.targetsLeft,
  }
  state.saveSettings()
end

local function finishLevel(won)
  local name = game.levelName
  local stats = state.stats()
  if won then
    scoreTable.bonus.score = scoreTable.bonus.score + game.shotsLeft * SHOT_LEFT_POINTS
    stats.wins = stats.wins + 1
    local score = state.totalScore()
    if score > state.bestScore(name) then
      highscores[name] = score
      game.newBest = true
      state.save("highscores.lua", "highscores")
    end
    game.state = "won"
    effects.sound("win", 0.9)
  else
    stats.losses = stats.losses + 1
    game.state = "lost"
    effects.sound("lose", 0.9)
  end
  game.aiming = false
  recordRun()
end

-- The shot's flight ends when it stops, leaves the level or takes too long.
local function updateFlight(dt)
  local t = objects.world[game.shot]
  if not t then
    game.shot = nil
    setPhase("aftermath")
    return
  end
  local speed = sqrt((t.xVel or 0) ^ 2 + (t.yVel or 0) ^ 2)
  if speed < 1 then
    game.quietTime = game.quietTime + dt
  else
    game.quietTime = 0
  end
  if t.frozen or game.quietTime > 0.8 or game.phaseTime > 12 then
    removeShot()
    setPhase("aftermath")
  end
end

local function updatePhase(dt)
  game.phaseTime = game.phaseTime + dt
  play.collectLost()
  play.removeDoomed()
  if game.phase == "settling" then
    -- The towers come to rest before the first shot, and the player has a look at them.
    if (not hasAwakeObjects and game.phaseTime > 1.5) or game.phaseTime > 4 then
      scoreTable.blocks.score = 0
      scoreTable.bonus.score = 0
      setPhase("aim")
      settings.lastLevel = game.levelName
      state.saveSettings()
    end
  elseif game.phase == "aim" then
    if game.targetsLeft <= 0 then
      setPhase("aftermath")
    end
  elseif game.phase == "flight" then
    updateFlight(dt)
  elseif game.phase == "aftermath" then
    -- Wait until the tumbling stops, then judge.
    if hasMovingObjects then
      game.quietTime = 0
    else
      game.quietTime = game.quietTime + dt
    end
    if game.quietTime > 0.6 or game.phaseTime > 6 then
      if game.targetsLeft <= 0 then
        finishLevel(true)
      elseif game.shotsLeft <= 0 then
        finishLevel(false)
      else
        recordRun()
        setPhase("aim")
      end
    end
  end
end

-- After every physics step: the shot in flight leaves a dot of its trail. The dots follow the
-- physics, not the frames, so that a slow frame (several steps at once) leaves no gap.
function play.afterStep()
  if game.phase == "flight" and game.shot and objects.world[game.shot] then
    local x, y = getWorldPoint(game.shot, 0, 0)
    addToTrajectory(1, x * PIXELS, y * PIXELS)
  end
  play.removeDoomed()
end

-- Every frame of a level on screen (also behind its result panel).
function play.update(dt)
  if game.state == "play" and not game.paused then
    updatePhase(dt)
  else
    play.collectLost()
    play.removeDoomed()
  end
  if game.state ~= "title" then
    local shot = game.shot and objects.world[game.shot]
    view.update(dt, shot and shot.x)
  end
end

-- ---------------------------------------------------------------------------------------------
-- The screen: the world, the launcher and the head-up display

function play.layout()
  layout.clearButtons()
  local u = layout.scale()
  local s, m = 44 * u, 8 * u
  layout.setButton("menu", m, m, m + s, m + s)
  layout.setButton("retry", 2 * m + s, m, 2 * m + 2 * s, m + s)
  return u
end

function play.press(id)
  if id == "menu" then
    toTitle()
  elseif id == "retry" then
    play.startEntry(game.entry, game.levelIndex)
  elseif id == "next" then
    play.startLevel(game.levelIndex + 1)
  end
end

-- A touch that is not on a button: on the shot in the launcher it aims, elsewhere it pans.
function play.touchBegan(x, y)
  if game.state ~= "play" then
    return nil
  end
  if launcher.grab(x, y) then
    return "aim"
  end
  game.panFromX = x
  game.panFromCamera = view.camera.x
  return "pan"
end

function play.touchMoved(x, y, press)
  if press == "aim" and game.aiming then
    launcher.pull(x, y)
  elseif press == "pan" then
    view.pan(x, game.panFromX, game.panFromCamera)
  end
end

function play.touchEnded(x, y, press)
  if press == "aim" and launcher.release() then
    state.markTried(game.levelName) -- saved with the shot's result
    setPhase("flight")
  end
end

-- The texts of the head-up display, made again only when what they show changes.
local hud = {score = -1, scoreText = "", best = -1, bestText = "", level = -1, levelText = "", texts = -1}

local function drawHud()
  local u = play.layout()
  local w = layout.screenSize()
  local size = layout.fontSize(3, u)
  local buttons = layout.buttons
  layout.button(buttons.menu, "<", size, game.press == "menu")
  layout.button(buttons.retry, "R", size, game.press == "retry")
  local m = 8 * u
  local score, best = state.totalScore(), state.bestScore(game.levelName)
  if hud.texts ~= texts.changes then
    hud.texts, hud.score, hud.best = texts.changes, -1, -1
  end
  if score ~= hud.score then
    hud.score, hud.scoreText = score, T("SCORE") .. " " .. texts.number(score)
  end
  if best ~= hud.best then
    hud.best, hud.bestText = best, T("BEST") .. " " .. texts.number(best)
  end
  if game.levelIndex ~= hud.level or game.entry.title ~= hud.title then
    hud.title = game.entry.title
    hud.level = game.levelIndex
    hud.levelText = (game.levelIndex and game.levelIndex .. " " or "") .. T(game.entry.title)
  end
  layout.text(hud.scoreText, w - m, m, size, C.white, "right")
  if best > 0 then
    layout.text(hud.bestText, w - m, m + 10 * size, layout.fontSize(2, u), C.white, "right")
  end
  layout.text(hud.levelText, w / 2, m, layout.fontSize(2, u), C.white, "center")
  effects.drawGains(layout.fontSize(2, u))
end

-- The level as the view shows it, with the launcher.
function play.drawWorld()
  level.draw(nil)
  launcher.draw()
end

function play.draw()
  play.drawWorld()
  drawHud()
end

return play
