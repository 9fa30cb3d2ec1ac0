-- The demo game: a title screen and levels of towers to knock down with a launcher.
--
-- It runs with the game API's table as its globals (loadlist.lua makes the standard library
-- reachable), so the API's methods and published values ("objects", "cursor", "keyPressed",
-- "settings", ...) are plain globals here. The host calls the functions at the end of this
-- file. The host draws the world from sprites set on the bodies and from the level's theme;
-- everything else that puts pixels on the screen is in the table "draw".

local floor, sqrt, sin, cos, min, max, abs, pi = math.floor, math.sqrt, math.sin, math.cos, math.min, math.max,
  math.abs, math.pi
local random = math.random
local format = string.format
local pairs, ipairs, type, pcall = pairs, ipairs, type, pcall
local sort = table.sort

local PIXELS = 20          -- pixels per world unit at world scale 1 (the levels' physicsToWorld)
-- The ground's surface is at world y 0, as the host has it: theme layers hang from that line,
-- and particles below it (y > 0) are gone while the physics runs.
local GROUND_TOP = 0       -- world y of the ground's surface
local VIEW_BOTTOM = 2.5    -- the lowest world y the view shows
local VIEW_HEIGHT = 20     -- world units from the top to the bottom of the screen at zoom 1
local MIN_ZOOM, MAX_ZOOM, OVERVIEW_ZOOM = 0.5, 2, 0.6
local MAX_PULL = 3         -- how far the launcher's band stretches, world units
local MIN_PULL = 0.4       -- a shorter pull is let go without a shot
local LAUNCH_SPEED = 10    -- launch speed per unit of pull, world units per second
local DESIGN_W, DESIGN_H = 800, 480 -- the screens are laid out for this size, then scaled

-- Points.
local BLOCK_BROKEN_POINTS = 500
local TARGET_POINTS = 5000
local SHOT_LEFT_POINTS = 3000

-- Colours (0..1) of what the scripts draw themselves; the rest is sprites.
local C = {
  white = {1, 1, 1}, ink = {0.12, 0.14, 0.20}, title = {1.0, 0.84, 0.26}, panel = {0.97, 0.93, 0.82},
  panelEdge = {0.45, 0.31, 0.16}, button = {0.93, 0.62, 0.22}, buttonDown = {0.76, 0.46, 0.12},
  buttonEdge = {0.42, 0.24, 0.08}, buttonOff = {0.70, 0.68, 0.64}, launcher = {0.36, 0.22, 0.10},
  band = {0.30, 0.12, 0.08}, rope = {0.30, 0.24, 0.16}, gain = {1, 1, 1}, dim = {0, 0, 0},
}

-- ---------------------------------------------------------------------------------------------
-- Small helpers

local function clamp(v, lo, hi)
  if v < lo then return lo end
  if v > hi then return hi end
  return v
end

local function screenSize()
  local w, h = screenWidth or 0, screenHeight or 0
  if w <= 0 or h <= 0 then
    return DESIGN_W, DESIGN_H -- no surface (a run without a window): the design size
  end
  return w, h
end

-- Scale and offset of the design layout on this screen.
local function layoutScale()
  local w, h = screenSize()
  local u = min(w / DESIGN_W, h / DESIGN_H)
  return u, (w - DESIGN_W * u) / 2, (h - DESIGN_H * u) / 2
end

-- A text size (capitals 7 * size pixels high) for a size in the design layout.
local function fontSize(design, u)
  return design * u
end

local function inside(x, y, r)
  return x >= r[1] and x < r[3] and y >= r[2] and y < r[4]
end

local function number(n)
  return format("%d", floor(n + 0.5))
end

-- Saved tables: a write that fails must not end the game; the next save tries again.
local function save(file, name)
  pcall(saveLuaFile, file, name, true)
end

-- ---------------------------------------------------------------------------------------------
-- The view: which part of the world the screen shows. x, y: top-left in world units;
-- scale: the world scale (screen pixels per world pixel).

local camera = {x = 0, y = 0, scale = 1, base = 1, targetX = 0, smooth = 4, panned = false}

-- ---------------------------------------------------------------------------------------------
-- Drawing. The host draws the world from the level's theme and the sprites set on the bodies
-- (drawBackgroundNative, drawGameNative, drawForegroundNative); this table draws the rest:
-- texts in the bitmap fonts, the launcher, the targets' faces, stars, panels and buttons. The
-- pictures, fonts and texts are made from assets/ by scripts/make-assets.sh.

local draw = {}

-- The fonts and the height of a capital letter in each (font pixels): texts are asked for by
-- the height of their capitals on the screen and scaled to it.
local FONTS = {
  small = {file = "fonts/small.font", cap = 13},
  ink = {file = "fonts/ink.font", cap = 13},
  big = {file = "fonts/big.font", cap = 29},
  title = {file = "fonts/title.font", cap = 47},
}
local TEXTS = "TEXTS_BASIC" -- the texts' set: the host picks its language from the desktop's
local RAW = ""              -- no set has this key: drawString draws the text as given

-- A text of the current language (a text the set has no id for comes back as it is).
local function T(id)
  return res.getString(TEXTS, id)
end

-- Render state for drawing in the world: the view's translation and scale, turned by angle
-- around (ox, oy) from the drawing position.
local function worldState(angle, ox, oy)
  setRenderState(-camera.x * PIXELS, -camera.y * PIXELS, camera.scale, camera.scale, angle, ox, oy)
end

local function screenState(s)
  setRenderState(0, 0, s, s, 0, 0, 0)
end

local currentFont = nil

-- The font for a colour and a height of capitals (screen pixels).
local function fontFor(color, height)
  local name = color == C.ink and "ink" or color == C.title and "title" or height >= 22 and "big" or "small"
  if name ~= currentFont then
    res.useFont(name)
    currentFont = name
  end
  return height / FONTS[name].cap
end

local ALIGN = {left = "LEFT", center = "HCENTER", right = "RIGHT"}

-- Text whose capitals are 7 * size pixels high, their top at y; align "left" (default),
-- "center" or "right" of x. White texts have a dark outline and read on any background.
function draw.text(text, x, y, size, color, align)
  local height = 7 * size
  local s = fontFor(color, height)
  screenState(s)
  res.drawString(RAW, text, x / s, (y + height) / s, "BASELINE", ALIGN[align] or "LEFT")
end

-- The same, made smaller where it would be wider than width (a translation may be longer than
-- the card or button it was laid out for).
function draw.fittedText(text, x, y, size, color, align, width)
  local s = fontFor(color, 7 * size)
  local w = res.getStringWidth(text) * s
  if w > width then
    local smaller = size * width / w
    y = y + 3.5 * (size - smaller) -- the same middle line
    size = smaller
  end
  draw.text(text, x, y, size, color, align)
end

function draw.rect(x0, y0, x1, y1, color, alpha)
  drawRect(color[1], color[2], color[3], alpha or 1, x0, y0, x1, y1, false)
end

function draw.panel(r, fill, edge, border)
  draw.rect(r[1], r[2], r[3], r[4], edge)
  draw.rect(r[1] + border, r[2] + border, r[3] - border, r[4] - border, fill)
end

local dialogRect = {0, 0, 0, 0}

-- A panel over the dimmed screen: x0, y0, x1, y1 in the design layout scaled by u at (ox, oy).
function draw.dialog(u, ox, oy, x0, y0, x1, y1)
  local w, h = screenSize()
  draw.rect(0, 0, w, h, C.dim, 0.4)
  local r = dialogRect
  r[1], r[2], r[3], r[4] = ox + x0 * u, oy + y0 * u, ox + x1 * u, oy + y1 * u
  draw.panel(r, C.panel, C.panelEdge, max(2, floor(5 * u)))
end

-- A button: rectangle r = {x0, y0, x1, y1}, its label centred.
function draw.button(r, label, size, down, enabled)
  local border = max(1, floor((r[4] - r[2]) / 16))
  local fill = C.button
  if enabled == false then
    fill = C.buttonOff
  elseif down then
    fill = C.buttonDown
  end
  draw.panel(r, fill, C.buttonEdge, border)
  draw.fittedText(label, (r[1] + r[3]) / 2, (r[2] + r[4]) / 2 - 3.5 * size, size, C.ink, "center",
    r[3] - r[1] - 4 * border)
end

-- A star of size pixels centred on (cx, cy): gold when won, grey when not.
function draw.star(cx, cy, size, filled)
  local s = size / 32
  screenState(s)
  res.drawSprite(filled and "star" or "star_empty", cx / s, cy / s, "VCENTER", "HCENTER")
end

function draw.stars(cx, cy, size, count)
  for i = 1, 3 do
    draw.star(cx + (i - 2) * size * 1.1, cy, size, i <= count)
  end
end

-- A sprite with its pivot at the world point (x, y) (world units).
function draw.worldSprite(name, x, y)
  worldState(0, 0, 0)
  res.drawSprite(name, x * PIXELS, y * PIXELS, "VPIVOT", "HPIVOT")
end

-- A frame of outer size w x h centred on (x, y), turned by angle: the editor's mark.
function draw.frame(x, y, w, h, angle, color)
  local pw, ph = w * PIXELS, h * PIXELS
  local px, py = x * PIXELS - pw / 2, y * PIXELS - ph / 2
  worldState(angle, pw / 2, ph / 2)
  drawRect(color[1], color[2], color[3], 0.8, px, py, px + pw, py + ph, true)
end

-- The targets' faces, over their bodies and turning with them: they look worried once hit.
function draw.faces(drawList)
  local world = objects.world
  for i = 1, #drawList do
    local name = drawList[i]
    local t = world[name]
    if t and t.face then
      worldState(getAngle(name), 0, 0)
      res.drawCompoSprite(t.hit and t.hurtFace or t.face, t.x * PIXELS, t.y * PIXELS, "VPIVOT", "HPIVOT")
    end
  end
end

-- The joints of objects.joints: ropes for distance joints, pins for the others.
function draw.joints()
  local joints = objects.joints
  if not joints then
    return
  end
  local world = objects.world
  for _, j in pairs(joints) do
    if world[j.end1] and world[j.end2] then
      local x1, y1, x2, y2 = j.x1, j.y1, j.x2, j.y2
      if j.coordType == 2 then
        x1, y1 = getWorldPoint(j.end1, j.x1, j.y1)
        x2, y2 = getWorldPoint(j.end2, j.x2, j.y2)
      end
      worldState(0, 0, 0)
      if j.type == 1 then
        drawLine2D(x1 * PIXELS, y1 * PIXELS, x2 * PIXELS, y2 * PIXELS, 3, C.rope[1] * 255, C.rope[2] * 255,
          C.rope[3] * 255, 255)
      elseif j.type == 3 then
        draw.worldSprite("TRAIL_WHITE_1", x1, y1)
      end
    end
  end
end

-- The launcher at (x, y) (where the shot sits); pull: where the shot is held, or nil.
function draw.launcher(x, y, loaded, pullX, pullY)
  worldState(0, 0, 0)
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
  draw.worldSprite("pebble", sx, sy)
  if pullX then
    worldState(0, 0, 0)
    drawLine2D((x + 0.7) * PIXELS, (y - 0.5) * PIXELS, sx * PIXELS, sy * PIXELS, 4, b[1] * 255, b[2] * 255,
      b[3] * 255, 255)
  end
end

-- Where a shot fired from (x, y) with velocity (vx, vy) goes in its first second.
function draw.aim(x, y, vx, vy)
  for i = 1, 12 do
    local t = i * 0.08
    draw.worldSprite(i < 5 and "TRAIL_WHITE_1" or i < 9 and "TRAIL_WHITE_2" or "TRAIL_WHITE_3", x + vx * t,
      y + vy * t + 10 * t * t)
  end
end

-- The shots still to fire, in a row on the ground behind the launcher.
function draw.shotsLeft(x, count, radius)
  for i = 1, count do
    draw.worldSprite("pebble", x - 1.2 - (i - 1) * 1.1, GROUND_TOP - radius)
  end
end

-- Points won, rising from where they were won.
function draw.gains(list, size)
  for i = 1, #list do
    local g = list[i]
    local sx = (g.x - camera.x) * PIXELS * camera.scale
    local sy = (g.y - camera.y) * PIXELS * camera.scale - g.age * 30
    draw.text(g.text, sx, sy, size, C.gain, "center")
  end
end

-- ---------------------------------------------------------------------------------------------
-- Effects: particle bursts (particles.lua defines them; the host moves and draws them in the
-- world), and the points won, rising.

local effects = {gains = {}}

-- count particles of the effect name over the rectangle w x h (world units) centred on (x, y).
function effects.burst(name, x, y, w, h, count)
  particles.addParticles(name, count, x * PIXELS, y * PIXELS, w * PIXELS, h * PIXELS, 0, false, true)
end

function effects.gain(points, x, y)
  local gains = effects.gains
  if #gains < 20 then
    gains[#gains + 1] = {text = "+" .. number(points), x = x, y = y, age = 0}
  end
end

function effects.update(dt)
  local gains = effects.gains
  local i = 1
  while i <= #gains do
    local g = gains[i]
    g.age = g.age + dt
    if g.age > 1.2 then
      table.remove(gains, i)
    else
      i = i + 1
    end
  end
end

-- With the world: the particles, the points and both groups of trails (the last shots' marks).
function effects.clear()
  clearParticlesNative()
  startNewTrajectory()
  startNewTrajectory()
  effects.gains = {}
end

-- ---------------------------------------------------------------------------------------------
-- Game state. "game" is global so that a look from outside (tests, the debugger) finds it.

-- The score: the host adds block damage to blocks.score; the game's own points (breaking,
-- knocking out, shots left) go to bonus.score, which the host never overwrites.
scoreTable = {blocks = {score = 0}, bonus = {score = 0}}

game = {
  state = "title",   -- "title", "play", "won", "lost"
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
  trailClock = 0,    -- time since the last point of the shot's trail
  puffed = false,    -- the shot's first hit is marked on its trail
  aiming = false,
  pullX = 0, pullY = 0,
  pressX = 0, pressY = 0, -- where the drag on the launcher started (screen pixels)
  press = nil,       -- what the current touch started on: "aim", "pan", a button id
  panFromX = 0, panFromCamera = 0,
  popup = nil,       -- {title, text} of a message box
  newBest = false,
}

local function totalScore()
  return scoreTable.blocks.score + scoreTable.bonus.score
end

local STATS = {"shots", "blocksHit", "blocksBroken", "targets", "wins", "losses"}

-- The player's totals over all games, kept with the settings.
local function stats()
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

local function bestScore(name)
  local best = highscores[name]
  return type(best) == "number" and best or 0
end

local function starsFor(name, score)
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

local function currentTheme()
  local themes = blockTable and blockTable.themes
  return themes and game.level and themes[game.level.theme or "meadow"] or nil
end

-- ---------------------------------------------------------------------------------------------
-- The view in a level

local function levelBounds(level)
  level = level or game.level
  local bird = level.birdCameraData
  local castle = level.castleCameraData
  return bird.x - 5, castle.x + castle.width / 2 + 2
end

local function visibleSize()
  local w, h = screenSize()
  return w / (PIXELS * camera.scale), h / (PIXELS * camera.scale)
end

local function clampCamera(x)
  local left, right = levelBounds()
  local visibleW = visibleSize()
  return clamp(x, left, max(left, right - visibleW))
end

-- World scale s, agreed with the host (which also hears the pinch through it).
local function setScale(s)
  camera.scale = clamp(s, camera.base * MIN_ZOOM, camera.base * MAX_ZOOM)
  zoomLevel = camera.scale
  setWorldScale(camera.scale)
end

local function resetView()
  local _, h = screenSize()
  camera.base = h / (VIEW_HEIGHT * PIXELS)
  setScale(camera.base)
  -- The level opens on its towers; the view goes to the launcher once they stand still.
  camera.targetX = clampCamera(1e6)
  camera.x = camera.targetX
  camera.panned = false
end

local function updateView(dt)
  local _, h = screenSize()
  local base = h / (VIEW_HEIGHT * PIXELS)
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

  local visibleW, visibleH = visibleSize()
  camera.y = VIEW_BOTTOM - visibleH
  if game.aiming then
    camera.targetX = camera.x -- the launcher stays where the player holds it
  elseif not camera.panned then
    local shot = game.shot and objects.world[game.shot]
    if shot then
      camera.targetX = shot.x - visibleW * 0.35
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

local function toScreen(x, y)
  return (x - camera.x) * PIXELS * camera.scale, (y - camera.y) * PIXELS * camera.scale
end

-- ---------------------------------------------------------------------------------------------
-- Levels: reading a level file and building its world

local function clearWorld()
  for name in pairs(objects.world or {}) do
    removeObject(name)
  end
  objects.world = {}
  objects.joints = {}
  game.drawList = {}
  game.doomed = {}
  game.shot = nil
  effects.clear()
end

-- Asks for the level file levels/<name>.lua (or, failing that, the download of date). True
-- when it is ready for takeLevel, false while a download runs, nil when every source failed.
local function requestLevel(name, date)
  loadLevelFile(levelPath .. "/" .. name, date or "")
  local status = getLoadStatus().status
  if status == 0 then
    return false
  end
  return status == 1 or status == 2 or status == 3 or nil
end

-- The level table of the level requested last, or nil and why not.
local function takeLevel()
  loadedObjects = nil
  loadLevel("")
  if type(loadedObjects) ~= "table" or type(loadedObjects.world) ~= "table" then
    return nil, T("LEVEL_NO_WORLD")
  end
  return loadedObjects
end

local Z_ORDER = {immovable = 1, wood = 2, rock = 2, light = 2, target = 3}
local OCTAGON_CORNER = 1 / cos(pi / 8) -- corner distance of an octagon per face distance
local ledgeTexture = "tex_stone"       -- what fixed ledges are filled with, by the level's theme

local function createBlock(name, entry)
  local def = blockTable.blocks[entry.definition]
  if not def then
    error("unknown block definition " .. tostring(entry.definition) .. " of " .. name)
  end
  local material = blockTable.materials[def.material]
  local skin = blockTable.boxSkin
  local z = Z_ORDER[def.material] or 2
  if def.shape == "circle" then
    createCircle(name, "", entry.x, entry.y, def.radius, material.density, material.friction, material.restitution,
      false, z)
  elseif def.shape == "octagon" then
    clearVertices()
    local corner = (def.radius - skin) * OCTAGON_CORNER
    for i = 0, 7 do
      local a = pi / 8 + i * pi / 4
      addVertex(corner * cos(a), corner * sin(a))
    end
    createPolygon(name, "", entry.x, entry.y, 2 * def.radius, 2 * def.radius, material.density, material.friction,
      material.restitution, true, false, z)
  else
    createBox(name, "", entry.x, entry.y, def.width - 2 * skin, def.height - 2 * skin, material.density,
      material.friction, material.restitution, true, false, z)
  end
  local t = objects.world[name]
  t.definition = entry.definition
  t.material = def.material
  -- The sprites are named after the definitions (scripts/make-assets.sh makes one for each).
  t.sprite = entry.definition
  setSprite(name, t.sprite)
  if def.material == "immovable" then
    setTexture(name, ledgeTexture)
  end
  if def.target then
    local big = def.radius > 0.75
    t.face, t.hurtFace = big and "FACE_BIG" or "FACE_SMALL", big and "FACE_BIG_HURT" or "FACE_SMALL_HURT"
  end
  t.outerWidth, t.outerHeight = def.width or 2 * def.radius, def.height or 2 * def.radius
  t.isTarget = def.target or false
  t.defence = material.defence
  t.strength = entry.strength or def.strength or material.strength
  t.maxStrength = t.strength
  setMaterial(name, def.material)
  if entry.angle and entry.angle ~= 0 then
    setRotation(name, entry.angle)
  end
  return t
end

local function sortedKeys(t)
  local keys = {}
  for k in pairs(t) do
    keys[#keys + 1] = k
  end
  sort(keys)
  return keys
end

local function buildWorld(level)
  clearWorld()
  local theme = blockTable.themes[level.theme or "meadow"]
  ledgeTexture = theme and theme.ledgeTexture or "tex_stone"
  local skin = blockTable.boxSkin
  createBox("ground", "", 40, GROUND_TOP + 2, 120 - 2 * skin, 4 - 2 * skin, 0, 0.9, 0, true, false, 0)
  local ground = objects.world.ground
  ground.material = "immovable"
  ground.isGround = true

  local targets = 0
  local drawList = {}
  for _, name in ipairs(sortedKeys(level.world)) do
    local t = createBlock(name, level.world[name])
    drawList[#drawList + 1] = name
    if t.isTarget then
      targets = targets + 1
    end
  end
  for _, name in ipairs(sortedKeys(level.joints or {})) do
    createJoint(level.joints[name])
  end
  sort(drawList, function(a, b)
    local za, zb = objects.world[a].z_order, objects.world[b].z_order
    if za ~= zb then
      return za < zb
    end
    return a < b
  end)
  game.drawList = drawList
  game.targetsLeft = targets
  local left, right = levelBounds(level)
  setLevelLimits(left - 6, 0, right + 12)
end

local function resetLevelState(level)
  scoreTable.blocks.score = 0
  scoreTable.bonus.score = 0
  game.shotsLeft = level.counts and level.counts.shots or 3
  game.shotCount = 0
  game.blocksHit = 0
  game.blocksBroken = 0
  game.aiming = false
  game.press = nil
  game.newBest = false
end

local function setPhase(phase)
  game.phase = phase
  game.phaseTime = 0
  game.quietTime = 0
end

-- Physics runs while a level is on screen and the game has the focus.
local function updatePhysicsSwitch()
  setPhysicsEnabled(game.state ~= "title" and not game.paused)
end

local CARDS_PER_PAGE = 3

local function toTitle()
  clearWorld()
  setTheme("meadow")
  if game.levelIndex then
    game.page = floor((game.levelIndex - 1) / CARDS_PER_PAGE) + 1 -- the page of the level left
  end
  game.state = "title"
  game.phase = nil
  game.level = nil
  game.press = nil
  game.aiming = false
  updatePhysicsSwitch()
end

-- The level of entry ({name, title}; index: its place in levelList, if it has one) in play,
-- from the level requested for it.
local function beginLevel(entry, index)
  local level, why = takeLevel()
  if level then
    local ok, err = pcall(buildWorld, level)
    if not ok then
      level, why = nil, T("LEVEL_NOT_BUILT")
      game.error = tostring(err)
    end
  end
  if not level then
    toTitle()
    showAlertBox(T(entry.title), why)
    return
  end
  game.level = level
  game.entry = entry
  game.levelIndex = index
  game.levelName = entry.name
  game.state = "play"
  resetLevelState(level)
  setTheme(level.theme or "meadow")
  resetView()
  setPhase("settling")
  updatePhysicsSwitch()
end

local function startEntry(entry, index)
  setPhysicsEnabled(false)
  local ready = requestLevel(entry.name)
  if ready == nil then
    toTitle()
    showAlertBox(T(entry.title), T("LEVEL_MISSING"))
    return
  end
  beginLevel(entry, index)
end

local function startLevel(index)
  local entry = levelList[index]
  if not entry then
    toTitle()
    return
  end
  startEntry(entry, index)
end

-- ---------------------------------------------------------------------------------------------
-- The daily level: downloaded from the level server at levelURLbase (set in loadlist.lua, or by
-- the player as settings.levelURLbase), cached by the host for the day.

local DAILY = {name = "daily", title = "DAILY_LEVEL"}
local DAILY_WAIT = 20 -- seconds to wait for the server

local function dailyServer()
  if type(levelURLbase) == "string" and levelURLbase ~= "" then
    return levelURLbase
  end
  if type(settings.levelURLbase) == "string" and settings.levelURLbase ~= "" then
    return settings.levelURLbase
  end
  return nil
end

local function noDailyLevel(why)
  toTitle()
  game.dailyFailed = true
  showAlertBox(T("NO_DAILY_LEVEL"), why)
end

local function startDaily()
  local server = dailyServer()
  if not server then
    noDailyLevel(T("SERVER_NOT_SET"))
    return
  end
  levelURLbase = server
  setPhysicsEnabled(false)
  local ready = requestLevel(DAILY.name, os.date("%Y-%m-%d"))
  if ready == nil then
    noDailyLevel(T("SERVER_UNREACHABLE"))
  elseif ready then
    game.dailyFailed = false
    beginLevel(DAILY, nil)
  else
    game.state = "loading"
    game.loadTime = 0
  end
end

-- While the daily level downloads: its end, or giving up on it.
local function updateLoading(dt)
  game.loadTime = game.loadTime + dt
  local status = getLoadStatus()
  if status.status == 0 and game.loadTime < DAILY_WAIT then
    return
  end
  if status.status == 3 or status.status == 2 or status.status == 1 then
    game.dailyFailed = false
    beginLevel(DAILY, nil)
  elseif status.status == 0 then
    noDailyLevel(T("SERVER_NO_ANSWER"))
  else
    noDailyLevel(type(status.errorMsg) == "string" and status.errorMsg ~= "" and status.errorMsg:upper():sub(1, 40)
      or T("SERVER_FAILED"))
  end
end

-- ---------------------------------------------------------------------------------------------
-- Play

local EDITOR_BIRD = {x = 6, y = -3.2} -- where the launcher of a level built in the editor stands

local function launcherPoint()
  local bird = game.level and game.level.birdCameraData or EDITOR_BIRD
  return bird.x, bird.y
end

-- Velocity of a shot let go with the current pull.
local function launchVelocity()
  local x, y = launcherPoint()
  return (x - game.pullX) * LAUNCH_SPEED, (y - game.pullY) * LAUNCH_SPEED
end

-- An effect on the effects track, while sound is on.
local function playSound(name, volume)
  if settings.audioEnabled then
    res.playAudio(name, volume, false, 1)
  end
end

local function fire()
  local x, y = launcherPoint()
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
  -- a new trail; the previous shot's stays until the next one
  startNewTrajectory()
  game.trailClock = 0
  game.puffed = false
  playSound("launch", 0.7)
  camera.panned = false
  stats().shots = stats().shots + 1
  setPhase("flight")
end

-- A block or target hit for the first time counts as hit; one below zero strength breaks
-- (it is removed after the physics step: bodies cannot change inside it).
local function checkBlock(name)
  local t = objects.world[name]
  if not t or not t.maxStrength or t.isShot then
    return
  end
  if not t.hit and t.strength < t.maxStrength then
    t.hit = true
    game.blocksHit = game.blocksHit + 1
    stats().blocksHit = stats().blocksHit + 1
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

local function removeDoomed()
  local doomed = game.doomed
  for i = 1, #doomed do
    local name = doomed[i]
    local t = objects.world[name]
    doomed[i] = nil
    if t then
      local w, h = t.outerWidth or 1, t.outerHeight or 1
      if t.isTarget then
        game.targetsLeft = game.targetsLeft - 1
        scoreTable.bonus.score = scoreTable.bonus.score + TARGET_POINTS
        stats().targets = stats().targets + 1
        effects.burst("targetPop", t.x, t.y, w, h, 14)
        effects.gain(TARGET_POINTS, t.x, t.y)
        playSound("hit_target", 0.9)
      else
        game.blocksBroken = game.blocksBroken + 1
        scoreTable.bonus.score = scoreTable.bonus.score + BLOCK_BROKEN_POINTS
        stats().blocksBroken = stats().blocksBroken + 1
        effects.burst(BREAK_EFFECT[t.material] or "woodBreak", t.x, t.y, w, h, 10)
        effects.gain(BLOCK_BROKEN_POINTS, t.x, t.y)
        playSound("break", 0.8)
      end
      removeObject(name)
      objects.world[name] = nil
    end
  end
end

-- Blocks and targets that left the level (fell off its sides) are gone like broken ones.
local function collectLost()
  for name, t in pairs(objects.world) do
    if t.frozen and not t.isShot and not t.doomed and t.maxStrength then
      t.doomed = true
      game.doomed[#game.doomed + 1] = name
    end
  end
end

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
    score = totalScore(),
    shots = game.shotCount,
    shotsLeft = game.shotsLeft,
    blocksHit = game.blocksHit,
    blocksBroken = game.blocksBroken,
    targetsLeft = game.targetsLeft,
  }
  save("settings.lua", "settings")
end

local function finishLevel(won)
  local name = game.levelName
  if won then
    scoreTable.bonus.score = scoreTable.bonus.score + game.shotsLeft * SHOT_LEFT_POINTS
    stats().wins = stats().wins + 1
    local score = totalScore()
    if score > bestScore(name) then
      highscores[name] = score
      game.newBest = true
      save("highscores.lua", "highscores")
    end
    game.state = "won"
    playSound("win", 0.9)
  else
    stats().losses = stats().losses + 1
    game.state = "lost"
    playSound("lose", 0.9)
  end
  game.aiming = false
  recordRun()
end

local function updateFlight(dt)
  local t = objects.world[game.shot]
  if not t then
    game.shot = nil
    setPhase("aftermath")
    return
  end
  game.trailClock = game.trailClock + dt
  if game.trailClock >= 0.04 then
    game.trailClock = 0
    addToTrajectory(1, t.x * PIXELS, t.y * PIXELS)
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

local function updatePlay(dt)
  game.phaseTime = game.phaseTime + dt
  collectLost()
  removeDoomed()
  local moving = hasMovingObjects
  if game.phase == "settling" then
    -- The towers come to rest before the first shot, and the player has a look at them.
    if (not hasAwakeObjects and game.phaseTime > 1.5) or game.phaseTime > 4 then
      scoreTable.blocks.score = 0
      scoreTable.bonus.score = 0
      setPhase("aim")
      settings.lastLevel = game.levelName
      save("settings.lua", "settings")
    end
  elseif game.phase == "aim" then
    if game.targetsLeft <= 0 then
      setPhase("aftermath")
    end
  elseif game.phase == "flight" then
    updateFlight(dt)
  elseif game.phase == "aftermath" then
    -- Wait until the tumbling stops, then judge.
    if moving then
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

-- ---------------------------------------------------------------------------------------------
-- Screens: their buttons (rectangles in screen pixels) and what a touch does on them

local buttons = {}  -- id -> {x0, y0, x1, y1}, rebuilt for the screen on show every frame
local buttonRects = {} -- every rectangle made so far, by id: kept, so that frames make none

local function setButton(id, x0, y0, x1, y1)
  local r = buttonRects[id]
  if not r then
    r = {}
    buttonRects[id] = r
  end
  r[1], r[2], r[3], r[4] = floor(x0), floor(y0), floor(x1), floor(y1)
  buttons[id] = r
end

local function clearButtons()
  for id in pairs(buttons) do
    buttons[id] = nil
  end
end

-- The title screen's cards, three to a page: the levels in playing order, then the daily level
-- and the editor.
local cards = {}

local function buildCards()
  cards = {}
  for i, entry in ipairs(levelList) do
    cards[#cards + 1] = {kind = entry.bonus and "bonus" or "level", index = i, entry = entry}
  end
  cards[#cards + 1] = {kind = "daily"}
  cards[#cards + 1] = {kind = "editor"}
end

local function pageCount()
  return floor((#cards + CARDS_PER_PAGE - 1) / CARDS_PER_PAGE)
end

local function bonusOpen()
  return settings.bonusUnlocked == true
end

-- A level of the list can be played: the bonus level only once unlocked.
local function playable(entry)
  return entry ~= nil and (not entry.bonus or bonusOpen())
end

local function titleLayout()
  clearButtons()
  local u, ox, oy = layoutScale()
  game.page = clamp(game.page or 1, 1, max(1, pageCount()))
  local first = (game.page - 1) * CARDS_PER_PAGE
  for slot = 1, CARDS_PER_PAGE do
    if cards[first + slot] then
      local cx = ox + (400 + (slot - 2) * 180) * u
      setButton("card" .. (first + slot), cx - 76 * u, oy + 190 * u, cx + 76 * u, oy + 330 * u)
    end
  end
  if game.page > 1 then
    setButton("pageLeft", ox + 30 * u, oy + 230 * u, ox + 90 * u, oy + 290 * u)
  end
  if game.page < pageCount() then
    setButton("pageRight", ox + 710 * u, oy + 230 * u, ox + 770 * u, oy + 290 * u)
  end
  setButton("sound", ox + 170 * u, oy + 372 * u, ox + 390 * u, oy + 416 * u)
  setButton("language", ox + 410 * u, oy + 372 * u, ox + 630 * u, oy + 416 * u)
  return u, ox, oy
end

local function hudLayout()
  clearButtons()
  local u = layoutScale()
  local s, m = 44 * u, 8 * u
  setButton("menu", m, m, m + s, m + s)
  setButton("retry", 2 * m + s, m, 2 * m + 2 * s, m + s)
  return u
end

local function resultLayout()
  clearButtons()
  local u, ox, oy = layoutScale()
  local hasNext = game.state == "won" and game.levelIndex ~= nil and playable(levelList[game.levelIndex + 1])
  local ids = hasNext and {"menu", "retry", "next"} or {"menu", "retry"}
  local width = 130 * u
  local gap = 20 * u
  local total = #ids * width + (#ids - 1) * gap
  local x = ox + 400 * u - total / 2
  for _, id in ipairs(ids) do
    setButton(id, x, oy + 318 * u, x + width, oy + 362 * u)
    x = x + width + gap
  end
  return u, ox, oy
end

local function popupLayout()
  clearButtons()
  local u, ox, oy = layoutScale()
  setButton("ok", ox + 340 * u, oy + 300 * u, ox + 460 * u, oy + 344 * u)
  return u, ox, oy
end

-- ---------------------------------------------------------------------------------------------
-- The level editor: blocks placed, moved, turned and removed on an empty field with the physics
-- stopped, saved with saveLevel as levels/custom.lua and played from there.

local CUSTOM = {name = "custom", title = "MY_LEVEL"}
local EDIT_LEFT = 2        -- world x of the editor view's left edge
local EDIT_SNAP = 0.25     -- positions snap to this grid, world units
local EDIT_TURN = pi / 12  -- one press of ROTATE

editor = {kinds = {}, kind = 1, selected = nil, count = 0, grabX = 0, grabY = 0}

local function editorView()
  local _, h = screenSize()
  camera.base = h / (VIEW_HEIGHT * PIXELS)
  setScale(camera.base)
  local _, visibleH = visibleSize()
  camera.x, camera.y = EDIT_LEFT, VIEW_BOTTOM - visibleH
  setTopLeft(camera.x * PIXELS, camera.y * PIXELS)
end

local function snap(v)
  return floor(v / EDIT_SNAP + 0.5) * EDIT_SNAP
end

-- A block moved to (x, y): snapped, and not into the ground.
local function editorMove(name, x, y)
  local t = objects.world[name]
  setPosition(name, snap(x), min(snap(y), GROUND_TOP - t.outerHeight / 2))
end

local function editorPlace(definition, x, y, angle)
  editor.count = editor.count + 1
  local name = "block" .. editor.count
  while objects.world[name] do
    editor.count = editor.count + 1
    name = "block" .. editor.count
  end
  local t = createBlock(name, {definition = definition, x = x, y = y, angle = angle or 0})
  t.name = name
  t.angle = angle or 0
  game.drawList[#game.drawList + 1] = name
  return name
end

-- The block under the world point (x, y), the one drawn last first.
local function editorBlockAt(x, y)
  for i = #game.drawList, 1, -1 do
    local name = game.drawList[i]
    local t = objects.world[name]
    local angle = getAngle(name)
    local c, s = cos(angle), sin(angle)
    local dx, dy = x - t.x, y - t.y
    local lx, ly = dx * c + dy * s, -dx * s + dy * c
    if abs(lx) <= t.outerWidth / 2 and abs(ly) <= t.outerHeight / 2 then
      return name
    end
  end
  return nil
end

local function editorRemove(name)
  removeObject(name)
  objects.world[name] = nil
  for i = #game.drawList, 1, -1 do
    if game.drawList[i] == name then
      table.remove(game.drawList, i)
    end
  end
  if editor.selected == name then
    editor.selected = nil
  end
end

local function startEditor()
  setPhysicsEnabled(false)
  ledgeTexture = "tex_stone"
  -- The level built last comes back to be changed; loading also runs blocks.lua.
  local ready = requestLevel(CUSTOM.name)
  local level = ready and takeLevel() or nil
  if not ready then
    loadLevel("")
  end
  clearWorld()
  editor.kinds = sortedKeys(blockTable.blocks)
  editor.kind = clamp(editor.kind, 1, #editor.kinds)
  editor.selected = nil
  editor.count = 0
  if level then
    for _, name in ipairs(sortedKeys(level.world)) do
      local e = level.world[name]
      if blockTable.blocks[e.definition] then
        editorPlace(e.definition, e.x, e.y, e.angle)
      end
    end
  end
  game.state = "editor"
  game.shotsLeft = 0
  setTheme("meadow")
  game.entry = CUSTOM
  game.levelIndex = nil
  game.level = nil
  game.press = nil
  editorView()
end

-- Writes the blocks as levels/custom.lua; false when the data folder cannot be written.
local function editorSave()
  local left, right = math.huge, -math.huge
  for name, t in pairs(objects.world) do
    t.name = name
    t.angle = getAngle(name)
    left, right = min(left, t.x), max(right, t.x)
  end
  if left > right then
    left, right = 20, 30
  end
  objects.theme = "meadow"
  objects.physicsToWorld = PIXELS
  objects.counts = {shots = 3}
  objects.birdCameraData = {x = EDITOR_BIRD.x, y = EDITOR_BIRD.y}
  objects.castleCameraData = {x = (left + right) / 2, y = -4, width = max(12, right - left + 6)}
  objects.joints = {}
  return (pcall(saveLevel, levelPath .. "/" .. CUSTOM.name))
end

local EDITOR_TOOLS = {"kind", "rotate", "delete", "save", "play"}
local EDITOR_LABELS = {rotate = "ROTATE", delete = "DELETE", save = "SAVE", play = "PLAY"}

local function editorLayout()
  clearButtons()
  local u = layoutScale()
  local s, m = 44 * u, 8 * u
  setButton("menu", m, m, m + s, m + s)
  local x = 2 * m + s
  for _, id in ipairs(EDITOR_TOOLS) do
    local width = (id == "kind" and 220 or 96) * u
    setButton(id, x, m, x + width, m + s)
    x = x + width + m
  end
  return u
end

local function editorButton(id)
  local selected = editor.selected
  if id == "menu" then
    toTitle()
  elseif id == "kind" then
    editor.kind = editor.kind % #editor.kinds + 1
  elseif id == "rotate" and selected then
    setRotation(selected, getAngle(selected) + EDIT_TURN)
  elseif id == "delete" and selected then
    editorRemove(selected)
  elseif id == "save" or id == "play" then
    if not editorSave() then
      showAlertBox(T("NOT_SAVED"), T("FOLDER_NOT_WRITABLE"))
    elseif id == "play" then
      startEntry(CUSTOM, nil)
    else
      game.saved = 1.5
    end
  end
end

-- A touch in the editor's field: on a block it picks the block up, elsewhere it places a new one.
local function editorTouch(x, y, pressed, held)
  local wx = camera.x + x / (PIXELS * camera.scale)
  local wy = camera.y + y / (PIXELS * camera.scale)
  if pressed then
    local name = editorBlockAt(wx, wy)
    if not name then
      name = editorPlace(editor.kinds[editor.kind], snap(wx), snap(wy), 0)
      editorMove(name, wx, wy)
    end
    local t = objects.world[name]
    editor.selected = name
    editor.grabX, editor.grabY = t.x - wx, t.y - wy
  elseif held and editor.selected then
    editorMove(editor.selected, wx + editor.grabX, wy + editor.grabY)
  end
end

local function showPopup(title, text)
  game.popup = {title = title, text = text}
end

-- A card of the title screen touched.
local function openCard(card)
  if card.kind == "daily" then
    startDaily()
  elseif card.kind == "editor" then
    startEditor()
  elseif playable(card.entry) then
    startLevel(card.index)
  else
    showPopup(T("LOCKED"), T("PRESENT_TAG"))
  end
end

local function buttonAt(x, y)
  for id, r in pairs(buttons) do
    if inside(x, y, r) then
      return id
    end
  end
  return nil
end

local function toggleSound()
  settings.audioEnabled = not settings.audioEnabled
  if not settings.audioEnabled then
    res.stopAudioOutput() -- the host starts it again when sound is back on
  end
  save("settings.lua", "settings")
end

-- The texts of the head-up display, made again only when what they show changes.
local hud = {score = -1, scoreText = "", best = -1, bestText = "", level = -1, levelText = ""}

-- The languages of the texts, in the order the title screen's button goes through them. The
-- host starts in the desktop's language; a choice made here is kept with the settings.
local LANGUAGES = {"en_EN", "fi_FI", "de_DE"}

local function useLanguage(language)
  if language == res.getLocale() or not pcall(res.loadLocale, TEXTS, language) then
    return
  end
  res.useLocale(language)
  hud.score, hud.best = -1, -1
end

local function nextLanguage()
  local current, k = res.getLocale(), 0
  for i, language in ipairs(LANGUAGES) do
    if language == current then
      k = i
    end
  end
  local language = LANGUAGES[k % #LANGUAGES + 1]
  useLanguage(language)
  settings.language = language
  save("settings.lua", "settings")
end

local function pressButton(id)
  if game.popup then
    if id == "ok" then
      game.popup = nil
    end
    return
  end
  if game.state == "title" then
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
      nextLanguage()
    end
    return
  end
  if game.state == "editor" then
    editorButton(id)
    return
  end
  if id == "menu" then
    toTitle()
  elseif id == "retry" then
    startEntry(game.entry, game.levelIndex)
  elseif id == "next" then
    startLevel(game.levelIndex + 1)
  end
end

local function layoutButtons()
  if game.popup then
    popupLayout()
  elseif game.state == "title" then
    titleLayout()
  elseif game.state == "editor" then
    editorLayout()
  elseif game.state == "loading" then
    clearButtons()
  elseif game.state == "play" then
    hudLayout()
  else
    resultLayout()
  end
end

-- The primary touch: a press starts aiming (on the launcher), pressing a button, or panning
-- the view; moving pulls or pans; letting go fires, presses or ends the pan.
local function handleTouch()
  local x, y = cursor.x or 0, cursor.y or 0
  layoutButtons()
  if keyPressed.LBUTTON then
    game.press = buttonAt(x, y)
    if not game.press and game.state == "play" and not game.popup then
      local lx, ly = launcherPoint()
      local sx, sy = toScreen(lx, ly)
      local grab = max(28, 1.6 * PIXELS * camera.scale)
      if game.phase == "aim" and game.shotsLeft > 0 and (x - sx) ^ 2 + (y - sy) ^ 2 <= grab * grab then
        game.press = "aim"
        game.aiming = true
        game.pullX, game.pullY = lx, ly
        game.pressX, game.pressY = x, y
        camera.panned = false
      else
        game.press = "pan"
        game.panFromX = x
        game.panFromCamera = camera.x
      end
    elseif not game.press and game.state == "editor" and not game.popup then
      game.press = "edit"
      editorTouch(x, y, true, false)
    end
  elseif game.press == "edit" and (keyHold.LBUTTON or keyReleased.LBUTTON) then
    editorTouch(x, y, false, true)
  end
  if game.press == "aim" and game.aiming then
    -- The shot follows the drag from where it was picked up.
    local lx, ly = launcherPoint()
    local dx, dy = (x - game.pressX) / (PIXELS * camera.scale), (y - game.pressY) / (PIXELS * camera.scale)
    local length = sqrt(dx * dx + dy * dy)
    if length > MAX_PULL then
      dx, dy = dx * MAX_PULL / length, dy * MAX_PULL / length
    end
    game.pullX, game.pullY = lx + dx, ly + dy
  elseif game.press == "pan" and (keyHold.LBUTTON or keyReleased.LBUTTON) then
    camera.panned = true
    camera.targetX = game.panFromCamera - (x - game.panFromX) / (PIXELS * camera.scale)
    camera.x = clampCamera(camera.targetX)
  end
  if keyReleased.LBUTTON then
    local press = game.press
    game.press = nil
    if press == "aim" then
      game.aiming = false
      local lx, ly = launcherPoint()
      local pull = sqrt((game.pullX - lx) ^ 2 + (game.pullY - ly) ^ 2)
      if pull >= MIN_PULL and game.phase == "aim" then
        fire()
      end
    elseif press and press ~= "pan" and buttonAt(x, y) == press then
      pressButton(press)
    end
  end
end

local function handleKeys()
  if not keyPressed.KEY_BACK then
    return
  end
  if game.popup then
    game.popup = nil
  elseif game.state == "title" then
    requestExit()
  else
    toTitle()
  end
end

-- ---------------------------------------------------------------------------------------------
-- Drawing of the screens

local function drawTitle()
  local u, ox, oy = titleLayout()
  local w, h = screenSize()
  -- The meadow drifts by behind the menu.
  local ws = h / (VIEW_HEIGHT * PIXELS)
  setWorldScale(ws)
  setTopLeft(sessionTime * 12, GROUND_TOP * PIXELS - (oy + 430 * u) / ws)
  drawBackgroundNative()
  drawForegroundNative()

  local mascot = 1.1 * u
  screenState(mascot)
  res.drawCompoSprite("MASCOT", (ox + 80 * u) / mascot, (oy + 92 * u) / mascot, "VPIVOT", "HPIVOT")
  draw.text(T("TITLE"), ox + 400 * u, oy + 40 * u, fontSize(10, u), C.title, "center")
  draw.text(T("SUBTITLE"), ox + 400 * u, oy + 140 * u, fontSize(3, u), C.white, "center")

  local small = fontSize(2, u)
  local first = (game.page - 1) * CARDS_PER_PAGE
  for k = first + 1, min(#cards, first + CARDS_PER_PAGE) do
    local card = cards[k]
    local r = buttons["card" .. k]
    local cx = (r[1] + r[3]) / 2
    local open = card.kind ~= "bonus" or bonusOpen()
    draw.button(r, "", 1, game.press == "card" .. k, open)
    local mark, line1, line2
    if card.kind == "daily" then
      mark, line1 = "D", T("DAILY")
      line2 = (not dailyServer() or game.dailyFailed) and T("NO_DAILY_LEVEL") or T("TODAYS_LEVEL")
    elseif card.kind == "editor" then
      mark, line1, line2 = "E", T("EDITOR"), T("BUILD_A_LEVEL")
    elseif not open then
      mark, line1, line2 = "?", T("LOCKED"), T("NFC_OPENS")
    else
      local entry = card.entry
      local best = bestScore(entry.name)
      mark, line1 = entry.bonus and "B" or tostring(card.index), T(entry.title)
      line2 = best > 0 and (T("BEST") .. " " .. number(best)) or T("NOT_PLAYED")
      draw.stars(cx, r[2] + 120 * u, 26 * u, starsFor(entry.name, best))
    end
    draw.text(mark, cx, r[2] + 14 * u, fontSize(6, u), C.white, "center")
    draw.fittedText(line1, cx, r[2] + 72 * u, fontSize(1.7, u), C.ink, "center", r[3] - r[1] - 12 * u)
    draw.fittedText(line2, cx, r[2] + 90 * u, fontSize(1.7, u), C.ink, "center", r[3] - r[1] - 12 * u)
  end
  if buttons.pageLeft then
    draw.button(buttons.pageLeft, "<", fontSize(4, u), game.press == "pageLeft")
  end
  if buttons.pageRight then
    draw.button(buttons.pageRight, ">", fontSize(4, u), game.press == "pageRight")
  end
  draw.text(game.page .. "/" .. pageCount(), ox + 400 * u, oy + 342 * u, small, C.white, "center")

  draw.button(buttons.sound, settings.audioEnabled and T("SOUND_ON") or T("SOUND_OFF"), fontSize(2.5, u),
    game.press == "sound", settings.audioEnabled ~= false)
  draw.button(buttons.language, T("LANGUAGE"), fontSize(2.5, u), game.press == "language")
  local volume = type(settings.volume) == "number" and settings.volume or 1
  draw.text(T("VOLUME") .. " " .. number(volume * 100) .. "%  + / -", ox + 400 * u, oy + 432 * u, small, C.white,
    "center")
  draw.text(T("ESC_QUITS"), ox + 12 * u, h - 18 * u, small, C.white)
end

local function drawWorld()
  drawBackgroundNative()
  draw.joints()
  local t = game.state == "editor" and editor.selected and objects.world[editor.selected]
  if t then
    draw.frame(t.x, t.y, t.outerWidth + 0.3, t.outerHeight + 0.3, getAngle(editor.selected), C.white)
  end
  drawGameNative()
  draw.faces(game.drawList)
  drawForegroundNative()
  local x, y = launcherPoint()
  draw.shotsLeft(x, game.shotsLeft - ((game.phase == "aim" and game.shotsLeft > 0) and 1 or 0),
    blockTable.projectiles.pebble.radius)
  local loaded = game.state == "play" and game.phase == "aim" and game.shotsLeft > 0
  if game.aiming then
    draw.aim(x, y, launchVelocity())
    draw.launcher(x, y, loaded, game.pullX, game.pullY)
  else
    draw.launcher(x, y, loaded)
  end
end

local function drawHud()
  local u = hudLayout()
  local w = screenSize()
  local size = fontSize(3, u)
  draw.button(buttons.menu, "<", size, game.press == "menu")
  draw.button(buttons.retry, "R", size, game.press == "retry")
  local m = 8 * u
  local score, best = totalScore(), bestScore(game.levelName)
  if score ~= hud.score then
    hud.score, hud.scoreText = score, T("SCORE") .. " " .. number(score)
  end
  if best ~= hud.best then
    hud.best, hud.bestText = best, T("BEST") .. " " .. number(best)
  end
  if game.levelIndex ~= hud.level or game.entry.title ~= hud.title then
    hud.title = game.entry.title
    hud.level = game.levelIndex
    hud.levelText = (game.levelIndex and game.levelIndex .. " " or "") .. T(game.entry.title)
  end
  draw.text(hud.scoreText, w - m, m, size, C.white, "right")
  if best > 0 then
    draw.text(hud.bestText, w - m, m + 10 * size, fontSize(2, u), C.white, "right")
  end
  draw.text(hud.levelText, w / 2, m, fontSize(2, u), C.white, "center")
  draw.gains(effects.gains, fontSize(2, u))
end

local RESULT_LABELS = {menu = "MENU", retry = "RETRY", next = "NEXT"}

local function drawResult()
  local u, ox, oy = resultLayout()
  draw.dialog(u, ox, oy, 190, 80, 610, 380)
  local won = game.state == "won"
  draw.text(won and T("LEVEL_CLEARED") or T("OUT_OF_SHOTS"), ox + 400 * u, oy + 105 * u, fontSize(4, u), C.ink,
    "center")
  local score = totalScore()
  draw.text(T("SCORE") .. " " .. number(score), ox + 400 * u, oy + 170 * u, fontSize(4, u), C.ink, "center")
  if won then
    draw.stars(ox + 400 * u, oy + 240 * u, 56 * u, starsFor(game.levelName, score))
    local best = game.newBest and T("NEW_BEST") or (T("BEST") .. " " .. number(bestScore(game.levelName)))
    draw.text(best, ox + 400 * u, oy + 280 * u, fontSize(2, u), C.ink, "center")
  else
    draw.text(T("TARGETS_LEFT") .. " " .. game.targetsLeft, ox + 400 * u, oy + 230 * u, fontSize(3, u), C.ink,
      "center")
  end
  for id, label in pairs(RESULT_LABELS) do
    if buttons[id] then
      draw.button(buttons[id], T(label), fontSize(2.5, u), game.press == id)
    end
  end
end

local function drawPopup()
  local u, ox, oy = popupLayout()
  draw.dialog(u, ox, oy, 140, 140, 660, 360)
  draw.text(game.popup.title, ox + 400 * u, oy + 170 * u, fontSize(4, u), C.ink, "center")
  draw.text(game.popup.text, ox + 400 * u, oy + 230 * u, fontSize(2, u), C.ink, "center")
  draw.button(buttons.ok, T("OK"), fontSize(3, u), game.press == "ok")
end

local function drawEditor()
  local u = editorLayout()
  draw.button(buttons.menu, "<", fontSize(3, u), game.press == "menu")
  local label = (editor.kinds[editor.kind] or ""):gsub("_", " "):upper()
  draw.button(buttons.kind, label, fontSize(2, u), game.press == "kind")
  for id, text in pairs(EDITOR_LABELS) do
    local usable = editor.selected ~= nil or (id ~= "rotate" and id ~= "delete")
    draw.button(buttons[id], T(text), fontSize(2, u), game.press == id, usable)
  end
  local w = screenSize()
  local hint = (game.saved or 0) > 0 and T("SAVED") or T("EDITOR_HINT")
  draw.text(hint, w / 2, 64 * u, fontSize(2, u), C.white, "center")
end

local function drawFrame()
  if game.state == "title" then
    drawTitle()
  elseif game.state == "loading" then
    drawTitle()
    local u, ox, oy = layoutScale()
    draw.dialog(u, ox, oy, 190, 180, 610, 300)
    draw.text(T("LOADING_DAILY"), ox + 400 * u, oy + 230 * u, fontSize(2, u), C.ink, "center")
  elseif game.state == "editor" then
    drawWorld()
    drawEditor()
  else
    drawWorld()
    if game.state == "play" then
      drawHud()
    else
      drawResult()
    end
  end
  if game.popup then
    drawPopup()
  end
end

-- ---------------------------------------------------------------------------------------------
-- Start-up

local function startUp()
  game.started = true
  for _, language in ipairs(LANGUAGES) do
    if settings.language == language then
      useLanguage(language)
    end
  end
  -- Tags and other games unlock the bonus level (on the title screen).
  pcall(toggleNFC, true)
  -- A game left in a level (the program ended there) goes back to it.
  local resume = settings.resumeLevel
  settings.resumeLevel = nil
  if type(resume) == "string" then
    for i, entry in ipairs(levelList) do
      if entry.name == resume then
        startLevel(i)
        return
      end
    end
  end
  toTitle()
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
  stats()
  buildCards()
  game.page = 1
  objects.world = {}
  objects.joints = {}
end

-- Once at start-up, before the host picks the texts' language: the pictures, fonts, texts and
-- sounds. The rolling sounds are played by the host for rolling bodies of their material.
local SHEETS = {"blocks", "particles", "themes", "tex_stone", "tex_ice"}
local SOUNDS = {"launch", "hit_wood", "hit_rock", "hit_light", "hit_target", "break", "win", "lose", "wood_rolling",
  "rock_rolling", "light_rolling", "snowball_rolling"}

function createStartUpAssets()
  for _, name in ipairs(SHEETS) do
    res.createSpriteSheet("sprites/" .. name .. ".sheet")
  end
  res.createCompoSpriteSet("sprites/faces.compo")
  for _, font in pairs(FONTS) do
    res.createBitmapFont(font.file)
  end
  res.createTextGroupSet("texts/" .. TEXTS .. ".texts")
  res.createAudioOutput(2, 16, 44100)
  for _, name in ipairs(SOUNDS) do
    res.createAudio(audioPath .. "/" .. name .. ".wav", name, false)
  end
  res.createAudio(audioPath .. "/music.mp3", "music")
end

-- The title music loops while sound is on; it starts once the output is open.
local function updateMusic()
  local wanted = settings.audioEnabled and game.state == "title"
  if wanted and not res.isAudioPlaying("music") then
    res.playAudio("music", 0.35, true, 0)
  elseif not wanted and res.isAudioPlaying("music") then
    res.stopAudio("music")
  end
end

function update(dt)
  sessionTime = sessionTime + dt
  if not game.started then
    startUp()
  end
  handleKeys()
  handleTouch()
  updateMusic()
  if game.saved then
    game.saved = game.saved - dt
  end
  if NFCBlinkTimer > 0 then
    NFCBlinkTimer = max(0, NFCBlinkTimer - dt)
  end
  if NFCFailBlinkTimer > 0 then
    NFCFailBlinkTimer = max(0, NFCFailBlinkTimer - dt)
  end
  if game.state == "loading" then
    updateLoading(dt)
  elseif game.state == "editor" then
    editorView()
  elseif game.state ~= "title" then
    if game.state == "play" and not game.paused then
      updatePlay(dt)
    else
      collectLost()
      removeDoomed()
    end
    if game.state ~= "title" then
      updateView(dt)
    end
  end
  effects.update(dt)
  drawFrame()
end

-- After every physics step: what broke goes.
function removeBlocks()
  if game.state ~= "title" then
    removeDoomed()
  end
end

function gamePaused()
  game.paused = true
  updatePhysicsSwitch()
end

function gameResumed()
  game.paused = false
  updatePhysicsSwitch()
end

-- Once at exit, before "settings.lua" is saved.
function calculatePlaytime()
  settings.playtime = (type(settings.playtime) == "number" and settings.playtime or 0) + sessionTime
  -- Only the levels of the list are taken up again (not the daily level or one of the editor).
  if (game.state == "play" or game.state == "won" or game.state == "lost") and game.levelIndex then
    settings.resumeLevel = game.levelName
  end
end

-- The impact sound of each material; at most one impact is heard per HIT_GAP seconds.
local HIT_SOUND = {wood = "hit_wood", rock = "hit_rock", light = "hit_light", target = "hit_target",
  immovable = "hit_rock"}
local HIT_GAP = 0.07
local lastHit = -1

local function hitSound(name, impact)
  local t = objects.world[name]
  if t and sessionTime - lastHit >= HIT_GAP then
    lastHit = sessionTime
    playSound(HIT_SOUND[t.material] or "hit_rock", clamp(0.3 + impact * 0.05, 0.3, 1))
  end
end

-- Two blocks met (inside the physics step): the host has lowered their strength.
function blockCollision(nameA, nameB, impact, damaged)
  if damaged then
    hitSound(nameA, impact)
    checkBlock(nameA)
    checkBlock(nameB)
  end
end

-- A shot hit something (inside the physics step); damage: what the host took off it.
function birdCollision(shotName, otherName, impact, damage)
  local shot = objects.world[shotName]
  if damage > 0 then
    hitSound(otherName, impact)
    scoreTable.bonus.score = scoreTable.bonus.score + damage * 10
    if shot then
      effects.burst("dust", shot.x, shot.y, 0.6, 0.6, 6)
      if not game.puffed then
        game.puffed = true
        addPuffToTrajectory(1, shot.x * PIXELS, shot.y * PIXELS)
      end
    end
  end
  checkBlock(otherName)
end

-- A message for the player when the platform has no message box of its own.
-- NFC: identifiers count on the title screen only; a new one opens the bonus level.
NFCBlinkTimer, NFCFailBlinkTimer = 0, 0
allowNFCUnlock = false

function checkNFCStatus()
  allowNFCUnlock = game.state == "title" and game.popup == nil
end

function unlockNFCLevels(isNew)
  if isNew then
    NFCBlinkTimer = 1.5
    if not settings.bonusUnlocked then
      settings.bonusUnlocked = true
      save("settings.lua", "settings")
      for k, card in ipairs(cards) do
        if card.kind == "bonus" then
          game.page = floor((k - 1) / CARDS_PER_PAGE) + 1 -- show where it is
        end
      end
    end
    game.popup = {title = T("BONUS_OPEN"), text = T("BONUS_OPEN_TEXT")}
  else
    NFCFailBlinkTimer = 1.5
    game.popup = {title = T("TAG_USED"), text = T("TAG_USED_TEXT")}
  end
end

function showSystemPopup(title, text)
  game.popup = {title = tostring(title), text = tostring(text)}
end
