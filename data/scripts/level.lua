-- A level's world: reading a level file, building its bodies from the building kit of
-- blocks.lua, and drawing it. The host draws the theme's layers and the bodies with the sprites
-- set on them; the scripts add the ropes, the targets' faces and the editor's mark.

local layout = require("layout")
local texts = require("texts")
local view = require("view")
local effects = require("effects")

local cos, sin, pi = math.cos, math.sin, math.pi
local sort = table.sort
local PIXELS, GROUND_TOP = view.PIXELS, view.GROUND_TOP

local level = {}

-- Removes every body and joint, and what was left of the last shots.
function level.clear()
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
-- when it is ready for level.take, false while a download runs, nil when every source failed.
function level.request(name, date)
  loadLevelFile(levelPath .. "/" .. name, date or "")
  local status = getLoadStatus().status
  if status == 0 then
    return false
  end
  return status == 1 or status == 2 or status == 3 or nil
end

-- The level table of the level requested last, or nil and why not.
function level.take()
  loadedObjects = nil
  loadLevel("")
  if type(loadedObjects) ~= "table" or type(loadedObjects.world) ~= "table" then
    return nil, texts.T("LEVEL_NO_WORLD")
  end
  return loadedObjects
end

-- The keys of t, sorted: bodies are made in the same order on every run.
function level.sortedKeys(t)
  local keys = {}
  for k in pairs(t) do
    keys[#keys + 1] = k
  end
  sort(keys)
  return keys
end

local Z_ORDER = {immovable = 1, wood = 2, rock = 2, light = 2, target = 3}
local OCTAGON_CORNER = 1 / cos(pi / 8) -- corner distance of an octagon per face distance
local ledgeTexture = "tex_stone"       -- what fixed ledges are filled with, by the level's theme

-- The body name of the level's entry {definition, x, y, angle, strength}.
function level.createBlock(name, entry)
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

-- An empty field in a theme of blocks.lua: the ground, and the look of the ledges.
function level.clearField(theme)
  level.clear()
  setTheme(theme)
  local look = blockTable.themes[theme]
  ledgeTexture = look and look.ledgeTexture or "tex_stone"
end

-- The bodies and joints of the level table lv, its targets counted.
function level.build(lv)
  level.clear()
  local theme = blockTable.themes[lv.theme or "meadow"]
  ledgeTexture = theme and theme.ledgeTexture or "tex_stone"
  local skin = blockTable.boxSkin
  createBox("ground", "", 40, GROUND_TOP + 2, 120 - 2 * skin, 4 - 2 * skin, 0, 0.9, 0, true, false, 0)
  local ground = objects.world.ground
  ground.material = "immovable"
  ground.isGround = true

  local targets = 0
  local drawList = {}
  for _, name in ipairs(level.sortedKeys(lv.world)) do
    local t = level.createBlock(name, lv.world[name])
    drawList[#drawList + 1] = name
    if t.isTarget then
      targets = targets + 1
    end
  end
  for _, name in ipairs(level.sortedKeys(lv.joints or {})) do
    createJoint(lv.joints[name])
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
  local left, right = view.levelBounds(lv)
  setLevelLimits(left - 6, 0, right + 12)
end

-- ---------------------------------------------------------------------------------------------
-- Drawing

-- The targets' faces, over their bodies and turning with them: they look worried once hit.
local function drawFaces(drawList)
  local world = objects.world
  for i = 1, #drawList do
    local name = drawList[i]
    local t = world[name]
    if t and t.face then
      view.worldState(getAngle(name), 0, 0)
      res.drawCompoSprite(t.hit and t.hurtFace or t.face, t.x * PIXELS, t.y * PIXELS, "VPIVOT", "HPIVOT")
    end
  end
end

-- The joints of objects.joints: ropes for distance joints, pins for the others.
local function drawJoints()
  local joints = objects.joints
  if not joints then
    return
  end
  local world = objects.world
  local rope = layout.C.rope
  for _, j in pairs(joints) do
    if world[j.end1] and world[j.end2] then
      local x1, y1, x2, y2 = j.x1, j.y1, j.x2, j.y2
      if j.coordType == 2 then
        x1, y1 = getWorldPoint(j.end1, j.x1, j.y1)
        x2, y2 = getWorldPoint(j.end2, j.x2, j.y2)
      end
      view.worldState(0, 0, 0)
      if j.type == 1 then
        drawLine2D(x1 * PIXELS, y1 * PIXELS, x2 * PIXELS, y2 * PIXELS, 3, rope[1] * 255, rope[2] * 255,
          rope[3] * 255, 255)
      elseif j.type == 3 then
        view.sprite("TRAIL_WHITE_1", x1, y1)
      end
    end
  end
end

-- A frame of outer size w x h centred on (x, y), turned by angle: the editor's mark.
local function drawFrame(x, y, w, h, angle, color)
  local pw, ph = w * PIXELS, h * PIXELS
  local px, py = x * PIXELS - pw / 2, y * PIXELS - ph / 2
  view.worldState(angle, pw / 2, ph / 2)
  drawRect(color[1], color[2], color[3], 0.8, px, py, px + pw, py + ph, true)
end

-- The world as the view shows it; selected: a body to mark (the editor's), or nil. The theme's
-- front layer (the grass and the ground below it) is drawn before the bodies: what stands on the
-- ground is seen whole, with the grass behind its feet.
function level.draw(selected)
  drawBackgroundNative()
  drawForegroundNative()
  drawJoints()
  local t = selected and objects.world[selected]
  if t then
    drawFrame(t.x, t.y, t.outerWidth + 0.3, t.outerHeight + 0.3, getAngle(selected), layout.C.white)
  end
  drawGameNative()
  drawFaces(game.drawList)
end

return level
