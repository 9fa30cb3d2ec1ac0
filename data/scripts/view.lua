-- The view: which part of the world the screen shows. The host draws the world from the
-- top-left corner set with setTopLeft (world pixels) at the world scale set with setWorldScale
-- (screen pixels per world pixel); a pinch changes "zoomLevel", which the view takes up.

local layout = require("layout")

local min, max = math.min, math.max
local clamp = layout.clamp

local view = {}

view.PIXELS = 20     -- pixels per world unit at world scale 1 (the levels' physicsToWorld)
-- The ground's surface is at world y 0, as the host has it: theme layers hang from that line,
-- and particles below it (y > 0) are gone while the physics runs.
view.GROUND_TOP = 0  -- world y of the ground's surface
local PIXELS = view.PIXELS
local VIEW_BOTTOM = 1.5    -- the lowest world y the view shows: a strip of ground below the grass
local HEADROOM = 5         -- world units of sky over a level's highest block, for the shots' arcs
local VIEW_HEIGHT = 20     -- world units from the top to the bottom of the screen: the title, the editor
local EDITOR_BOTTOM = 2.5  -- the editor's lowest world y: room below the ground to grab blocks
local MIN_ZOOM, MAX_ZOOM, OVERVIEW_ZOOM = 0.5, 2, 0.6

-- x, y: the top-left corner in world units; scale: the world scale; base: the scale at zoom 1;
-- targetX: where the view is going; panned: the player moved it (it stays there); frameW,
-- frameH: the part of the level that zoom 1 fits to the screen (world units).
local camera = {x = 0, y = 0, scale = 1, base = 1, targetX = 0, smooth = 4, panned = false, frameW = 1,
  frameH = VIEW_HEIGHT}
view.camera = camera

-- Render state for drawing in the world: the view's translation and scale, turned by angle
-- around (ox, oy) from the drawing position.
function view.worldState(angle, ox, oy)
  setRenderState(-camera.x * PIXELS, -camera.y * PIXELS, camera.scale, camera.scale, angle, ox, oy)
end

-- A sprite with its pivot at the world point (x, y) (world units).
function view.sprite(name, x, y)
  view.worldState(0, 0, 0)
  res.drawSprite(name, x * PIXELS, y * PIXELS, "VPIVOT", "HPIVOT")
end

function view.toScreen(x, y)
  return (x - camera.x) * PIXELS * camera.scale, (y - camera.y) * PIXELS * camera.scale
end

function view.toWorld(x, y)
  return camera.x + x / (PIXELS * camera.scale), camera.y + y / (PIXELS * camera.scale)
end

-- The level's left and right edge: from behind the launcher to beyond the towers.
function view.levelBounds(level)
  level = level or game.level
  local bird = level.birdCameraData
  local castle = level.castleCameraData
  return bird.x - 5, castle.x + castle.width / 2 + 2
end

-- The size of the view in world units.
function view.visibleSize()
  local w, h = layout.screenSize()
  return w / (PIXELS * camera.scale), h / (PIXELS * camera.scale)
end

local function clampCamera(x)
  local left, right = view.levelBounds()
  local visibleW = view.visibleSize()
  return clamp(x, left, max(left, right - visibleW))
end

-- World scale s, agreed with the host (which also hears the pinch through it).
local function setScale(s)
  camera.scale = clamp(s, camera.base * MIN_ZOOM, camera.base * MAX_ZOOM)
  zoomLevel = camera.scale
  setWorldScale(camera.scale)
end

-- Zoom 1 of a level: its towers fill the screen, from a strip of ground at the bottom to some sky
-- over the highest block, and from one side of the towers to the other (castleCameraData.width),
-- whichever is the larger part of the world. The screen's size counts: every size gets its
-- frame.
local function baseScale()
  local w, h = layout.screenSize()
  return min(h / (camera.frameH * PIXELS), w / (camera.frameW * PIXELS))
end

-- A level begins (its bodies are built): it opens on its towers; the view goes to the launcher
-- once they stand still.
function view.reset()
  local top = view.GROUND_TOP
  for _, t in pairs(objects.world) do
    if t.outerHeight then
      top = min(top, t.y - t.outerHeight / 2)
    end
  end
  camera.frameH = VIEW_BOTTOM - top + HEADROOM
  camera.frameW = game.level.castleCameraData.width
  camera.base = baseScale()
  setScale(camera.base)
  camera.targetX = clampCamera(1e6)
  camera.x = camera.targetX
  camera.panned = false
end

-- Every frame of a level: the zoom, and the view going where the play is (shotX: the shot in
-- flight, or nil).
function view.update(dt, shotX)
  local base = baseScale()
  if base ~= camera.base then
    local zoom = camera.scale / camera.base
    camera.base = base
    setScale(base * zoom)
  end
  -- A pinch moves "zoomLevel"; take it up.
  if zoomLevel ~= camera.scale then
    setScale(zoomLevel)
  end
  if keyPressed.KEY_MENU then
    setScale(camera.scale > camera.base * (1 + OVERVIEW_ZOOM) / 2 and camera.base * OVERVIEW_ZOOM or camera.base)
  end

  local visibleW, visibleH = view.visibleSize()
  camera.y = VIEW_BOTTOM - visibleH
  if game.aiming then
    camera.targetX = camera.x -- the launcher stays where the player holds it
  elseif not camera.panned then
    if shotX then
      camera.targetX = shotX - visibleW * 0.35
    elseif game.phase == "settling" then
      camera.targetX = 1e6 -- the towers
    elseif game.phase == "aim" then
      camera.targetX = -1e6 -- the launcher
    end
  end
  camera.targetX = clampCamera(camera.targetX)
  camera.x = clampCamera(camera.x + (camera.targetX - camera.x) * min(1, dt * camera.smooth))
  setTopLeft(camera.x * PIXELS, camera.y * PIXELS)
end

-- The player drags the view: x is where the drag is now, fromX where it began (screen pixels),
-- fromCamera the view's left edge then.
function view.pan(x, fromX, fromCamera)
  camera.panned = true
  camera.targetX = fromCamera - (x - fromX) / (PIXELS * camera.scale)
  camera.x = clampCamera(camera.targetX)
end

-- The editor's view: zoom 1, its left edge at world x left, the ground at the bottom.
function view.fixed(left)
  local _, h = layout.screenSize()
  camera.base = h / (VIEW_HEIGHT * PIXELS)
  setScale(camera.base)
  local _, visibleH = view.visibleSize()
  camera.x, camera.y = left, EDITOR_BOTTOM - visibleH
  setTopLeft(camera.x * PIXELS, camera.y * PIXELS)
end

-- The title screen's meadow: drifting by, the ground's surface at screen row groundY.
function view.title(groundY)
  local _, h = layout.screenSize()
  local ws = h / (VIEW_HEIGHT * PIXELS)
  setWorldScale(ws)
  setTopLeft(sessionTime * 12, view.GROUND_TOP * PIXELS - groundY / ws)
end

return view
