-- The game's state, the score and what is kept between runs (settings.lua, highscores.lua).
-- Every other script requires this one first.

local state = {}

-- "game" is global so that a look from outside (tests, the debugger) finds it.
game = {
  state = "title",   -- the screen on show: "title", "loading", "play", "won", "lost", "editor"
  phase = nil,       -- while playing: "settling" (level start), "aim", "flight", "aftermath"
  paused = false,
  started = false,
  levelIndex = 0,
  level = nil,       -- the loaded level table
  shotsLeft = 0,
  shotCount = 0,
  shot = nil,        -- name of the shot in flight
  targetsLeft = 0,
  blocksHit = 0,
  blocksBroken = 0,
  phaseTime = 0,
  quietTime = 0,
  doomed = {},       -- names to remove after the physics step
  drawList = {},     -- object names in drawing order
  puffed = false,    -- the shot's first hit is marked on its trail
  aiming = false,
  pullX = 0, pullY = 0,
  pressX = 0, pressY = 0, -- where the drag on the launcher started (screen pixels)
  press = nil,       -- what the current touch started on: "aim", "pan", a button id
  panFromX = 0, panFromCamera = 0,
  popup = nil,       -- {title, text} of a message box
  newBest = false,
}

-- The score: the host adds block damage to blocks.score; the game's own points (breaking,
-- knocking out, shots left) go to bonus.score, which the host never overwrites.
scoreTable = {blocks = {score = 0}, bonus = {score = 0}}

function state.totalScore()
  return scoreTable.blocks.score + scoreTable.bonus.score
end

-- Saved tables: a write that fails must not end the game; the next save tries again.
function state.save(file, name)
  pcall(saveLuaFile, file, name, true)
end

function state.saveSettings()
  state.save("settings.lua", "settings")
end

local STATS = {"shots", "blocksHit", "blocksBroken", "targets", "wins", "losses"}

-- The player's totals over all games, kept with the settings.
function state.stats()
  if type(settings.stats) ~= "table" then
    settings.stats = {}
  end
  local s = settings.stats
  for _, key in ipairs(STATS) do
    if type(s[key]) ~= "number" then
      s[key] = 0
    end
  end
  return s
end

function state.bestScore(name)
  local best = highscores[name]
  return type(best) == "number" and best or 0
end

-- Levels played (a shot fired) but not won yet, by name, kept with the settings.
function state.markTried(name)
  if type(settings.tried) ~= "table" then
    settings.tried = {}
  end
  settings.tried[name] = true
end

function state.tried(name)
  return type(settings.tried) == "table" and settings.tried[name] == true
end

-- Stars for a score on the level name: starLimits.lua has the scores for one, two and three.
function state.starsFor(name, score)
  local limits = starTable and starTable.levels and starTable.levels[name]
  local count = 0
  if limits then
    for i = 1, 3 do
      if limits[i] and score >= limits[i] then
        count = i
      end
    end
  end
  return count
end

return state
