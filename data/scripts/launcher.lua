-- The launcher: pulled back with a touch, it fires the shot when let go. While the player pulls,
-- dots show where the shot will fly; in flight, the shot leaves a trail that the host draws.

local layout = require("layout")
local state = require("state")
local view = require("view")
local effects = require("effects")

local sqrt, max = math.sqrt, math.max
local PIXELS, GROUND_TOP = view.PIXELS, view.GROUND_TOP
local C = layout.C

local MAX_PULL = 3         -- how far the launcher's band stretches, world units
local MIN_PULL = 0.4       -- a shorter pull is let go without a shot
local LAUNCH_SPEED = 10    -- launch speed per unit of pull, world units per second

local launcher = {}

launcher.EDITOR_POINT = {x = 6, y = -3.2} -- where the launcher of a level built in the editor stands

-- Where the shot sits in the launcher (world units).
function launcher.point()
  local bird = game.level and game.level.birdCameraData or launcher.EDITOR_POINT
  return bird.x, bird.y
end

-- Velocity of a shot let go with the current pull.
local function launchVelocity()
  local x, y = launcher.point()
  return (x - game.pullX) * LAUNCH_SPEED, (y - game.pullY) * LAUNCH_SPEED
end

local function fire()
  local x, y = launcher.point()
  local vx, vy = launchVelocity()
  local kind = blockTable.projectiles.pebble
  game.shotCount = game.shotCount + 1
  local name = "shot" .. game.shotCount
  createCircle(name, "", x, y, kind.radius, kind.density, kind.friction, kind.restitution, true, 5)
  local t = objects.world[name]
  t.material = "shot"
  t.damageFactors = kind.damageFactors
  t.isShot = true
  setSprite(name, "pebble")
  setVelocity(name, vx, vy)
  game.drawList[#game.drawList + 1] = name
  game.shot = name
  game.shotsLeft = game.shotsLeft - 1
  -- a new trail from the launcher (play.afterStep adds its dots); the previous shot's stays
  -- until the next one
  startNewTrajectory()
  addToTrajectory(1, x * PIXELS, y * PIXELS)
  game.puffed = false
  effects.sound("launch", 0.7)
  view.camera.panned = false
  state.stats().shots = state.stats().shots + 1
end

-- A touch pressed at screen pixel (x, y): true when it picked up the shot in the launcher.
function launcher.grab(x, y)
  local lx, ly = launcher.point()
  local sx, sy = view.toScreen(lx, ly)
  local grab = max(28, 1.6 * PIXELS * view.camera.scale)
  if game.phase == "aim" and game.shotsLeft > 0 and (x - sx) ^ 2 + (y - sy) ^ 2 <= grab * grab then
    game.aiming = true
    game.pullX, game.pullY = lx, ly
    game.pressX, game.pressY = x, y
    view.camera.panned = false
    return true
  end
  return false
end

-- The shot follows the drag from where it was picked up, as far as the band stretches.
function launcher.pull(x, y)
  local lx, ly = launcher.point()
  local scale = PIXELS * view.camera.scale
  local dx, dy = (x - game.pressX) / scale, (y - game.pressY) / scale
  local length = sqrt(dx * dx + dy * dy)
  if length > MAX_PULL then
    dx, dy = dx * MAX_PULL / length, dy * MAX_PULL / length
  end
  game.pullX, game.pullY = lx + dx, ly + dy
end

-- Let go: true when the pull was long enough to fire.
function launcher.release()
  game.aiming = false
  local lx, ly = launcher.point()
  local pull = sqrt((game.pullX - lx) ^ 2 + (game.pullY - ly) ^ 2)
  if pull >= MIN_PULL and game.phase == "aim" then
    fire()
    return true
  end
  return false
end

-- ---------------------------------------------------------------------------------------------
-- Drawing

-- The launcher at (x, y) (where the shot sits); pull: where the shot is held, or nil.
local function drawLauncher(x, y, loaded, pullX, pullY)
  view.worldState(0, 0, 0)
  local l = C.launcher
  local r8, g8, b8 = l[1] * 255, l[2] * 255, l[3] * 255
  local fork = y + 1.2
  drawLine2D(x * PIXELS, GROUND_TOP * PIXELS, x * PIXELS, fork * PIXELS, 9, r8, g8, b8, 255)
  drawLine2D(x * PIXELS, fork * PIXELS, (x - 0.7) * PIXELS, (y - 0.5) * PIXELS, 7, r8, g8, b8, 255)
  drawLine2D(x * PIXELS, fork * PIXELS, (x + 0.7) * PIXELS, (y - 0.5) * PIXELS, 7, r8, g8, b8, 255)
  if not loaded then
    return
  end
  local sx, sy = pullX or x, pullY or y
  local b = C.band
  if pullX then
    drawLine2D((x - 0.7) * PIXELS, (y - 0.5) * PIXELS, sx * PIXELS, sy * PIXELS, 4, b[1] * 255, b[2] * 255,
      b[3] * 255, 255)
  end
  view.sprite("pebble", sx, sy)
  if pullX then
    view.worldState(0, 0, 0)
    drawLine2D((x + 0.7) * PIXELS, (y - 0.5) * PIXELS, sx * PIXELS, sy * PIXELS, 4, b[1] * 255, b[2] * 255,
      b[3] * 255, 255)
  end
end

-- Where a shot fired from (x, y) with velocity (vx, vy) goes in its first second.
local function drawAim(x, y, vx, vy)
  for i = 1, 12 do
    local t = i * 0.08
    view.sprite(i < 5 and "TRAIL_WHITE_1" or i < 9 and "TRAIL_WHITE_2" or "TRAIL_WHITE_3", x + vx * t,
      y + vy * t + 10 * t * t)
  end
end

-- The shots still to fire, in a row on the ground behind the launcher.
local function drawShotsLeft(x, count, radius)
  for i = 1, count do
    view.sprite("pebble", x - 1.2 - (i - 1) * 1.1, GROUND_TOP - radius)
  end
end

-- The launcher, the shot in it (pulled back while the player aims) and the shots left.
function launcher.draw()
  local x, y = launcher.point()
  local loaded = game.state == "play" and game.phase == "aim" and game.shotsLeft > 0
  drawShotsLeft(x, game.shotsLeft - (loaded and 1 or 0), blockTable.projectiles.pebble.radius)
  if game.aiming then
    drawAim(x, y, launchVelocity())
    drawLauncher(x, y, loaded, game.pullX, game.pullY)
  else
    drawLauncher(x, y, loaded)
  end
end

return launcher
