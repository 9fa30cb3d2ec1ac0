-- The demo game's main script. The native side calls the functions below; everything else the
-- game does grows from here.

function updateValues()
  sessionTime = 0
  if settings.audioEnabled == nil then
    settings.audioEnabled = true
  end
  setBGColor(46, 90, 136)
end

function createStartUpAssets()
end

function update(dt)
  sessionTime = sessionTime + dt
  if keyReleased.KEY_BACK then
    requestExit()
  end
end

function removeBlocks()
end

function gamePaused()
end

function gameResumed()
end

-- Called once at exit, before "settings.lua" is saved.
function calculatePlaytime()
  settings.playtime = (settings.playtime or 0) + sessionTime
end
