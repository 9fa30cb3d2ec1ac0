-- The level editor: blocks placed, moved, turned and removed on an empty field with the physics
-- stopped, saved with saveLevel as levels/custom.lua and played from there.

local layout = require("layout")
local texts = require("texts")
local view = require("view")
local level = require("level")
local launcher = require("launcher")
local play = require("play")

local floor, min, max, abs, sin, cos, pi = math.floor, math.min, math.max, math.abs, math.sin, math.cos, math.pi
local T = texts.T
local PIXELS, GROUND_TOP = view.PIXELS, view.GROUND_TOP

local CUSTOM = {name = "custom", title = "MY_LEVEL"}
local EDIT_LEFT = 2        -- world x of the editor view's left edge
local EDIT_SNAP = 0.25     -- positions snap to this grid, world units
local EDIT_TURN = pi / 12  -- one press of ROTATE

-- Global, so that a look from outside (tests, the debugger) finds it: the block definitions by
-- name (kinds) and the one the block button chose (kind), the block in hand (selected).
editor = {kinds = {}, kind = 1, selected = nil, count = 0, grabX = 0, grabY = 0}

local function snap(v)
  return floor(v / EDIT_SNAP + 0.5) * EDIT_SNAP
end

-- A block moved to (x, y): snapped, and not into the ground.
local function move(name, x, y)
  local t = objects.world[name]
  setPosition(name, snap(x), min(snap(y), GROUND_TOP - t.outerHeight / 2))
end

local function place(definition, x, y, angle)
  editor.count = editor.count + 1
  local name = "block" .. editor.count
  while objects.world[name] do
    editor.count = editor.count + 1
    name = "block" .. editor.count
  end
  local t = level.createBlock(name, {definition = definition, x = x, y = y, angle = angle or 0})
  t.name = name
  t.angle = angle or 0
  game.drawList[#game.drawList + 1] = name
  return name
end

-- The block under the world point (x, y), the one drawn last first.
local function blockAt(x, y)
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

local function remove(name)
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

function editor.start()
  setPhysicsEnabled(false)
  -- The level built last comes back to be changed; loading also runs blocks.lua.
  local ready = level.request(CUSTOM.name)
  local lv = ready and level.take() or nil
  if not ready then
    loadLevel("")
  end
  level.clearField("meadow")
  editor.kinds = level.sortedKeys(blockTable.blocks)
  editor.kind = layout.clamp(editor.kind, 1, #editor.kinds)
  editor.selected = nil
  editor.count = 0
  if lv then
    for _, name in ipairs(level.sortedKeys(lv.world)) do
      local e = lv.world[name]
      if blockTable.blocks[e.definition] then
        place(e.definition, e.x, e.y, e.angle)
      end
    end
  end
  game.state = "editor"
  game.shotsLeft = 0
  game.entry = CUSTOM
  game.levelIndex = nil
  game.level = nil
  game.press = nil
  game.saved = nil
  view.fixed(EDIT_LEFT)
end

-- Writes the blocks as levels/custom.lua; false when the data folder cannot be written.
local function save()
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
  objects.birdCameraData = {x = launcher.EDITOR_POINT.x, y = launcher.EDITOR_POINT.y}
  objects.castleCameraData = {x = (left + right) / 2, y = -4, width = max(12, right - left + 6)}
  objects.joints = {}
  return (pcall(saveLevel, levelPath .. "/" .. CUSTOM.name))
end

function editor.update(dt)
  view.fixed(EDIT_LEFT)
  if game.saved then
    game.saved = game.saved - dt
  end
end

-- ---------------------------------------------------------------------------------------------
-- The screen: the field and a row of tools

local TOOLS = {"kind", "rotate", "delete", "save", "play"}
local LABELS = {rotate = "ROTATE", delete = "DELETE", save = "SAVE", play = "PLAY"}

function editor.layout()
  layout.clearButtons()
  local u = layout.scale()
  local s, m = 44 * u, 8 * u
  layout.setButton("menu", m, m, m + s, m + s)
  local x = 2 * m + s
  for _, id in ipairs(TOOLS) do
    local width = (id == "kind" and 184 or 124) * u
    layout.setButton(id, x, m, x + width, m + s)
    x = x + width + m
  end
  return u
end

function editor.press(id)
  local selected = editor.selected
  if id == "menu" then
    require("title").show() -- required here: the title screen requires this file
  elseif id == "kind" then
    editor.kind = editor.kind % #editor.kinds + 1
  elseif id == "rotate" and selected then
    setRotation(selected, getAngle(selected) + EDIT_TURN)
  elseif id == "delete" and selected then
    remove(selected)
  elseif id == "save" or id == "play" then
    if not save() then
      showAlertBox(T("NOT_SAVED"), T("FOLDER_NOT_WRITABLE"))
    elseif id == "play" then
      play.startEntry(CUSTOM, nil)
    else
      game.saved = 1.5
    end
  end
end

-- A touch in the field: on a block it picks the block up, elsewhere it places a new one.
function editor.touchBegan(x, y)
  local wx, wy = view.toWorld(x, y)
  local name = blockAt(wx, wy)
  if not name then
    name = place(editor.kinds[editor.kind], snap(wx), snap(wy), 0)
    move(name, wx, wy)
  end
  local t = objects.world[name]
  editor.selected = name
  editor.grabX, editor.grabY = t.x - wx, t.y - wy
  return "edit"
end

-- Held: the block in hand follows.
function editor.touchMoved(x, y, press)
  if press == "edit" and editor.selected then
    local wx, wy = view.toWorld(x, y)
    move(editor.selected, wx + editor.grabX, wy + editor.grabY)
  end
end

-- The name of a block definition in the player's language: the text BLOCK_<DEFINITION>, or for
-- a definition the texts do not name (one added to blocks.lua), the definition itself.
local blockNames = {}

local function blockName(definition)
  local id = blockNames[definition]
  if not id then
    id = "BLOCK_" .. definition:upper()
    blockNames[definition] = id
  end
  local name = T(id)
  if name == id then
    name = definition:gsub("_", " "):upper()
  end
  return name
end

function editor.draw()
  level.draw(editor.selected)
  launcher.draw()
  local u = editor.layout()
  local buttons = layout.buttons
  layout.button(buttons.menu, "<", layout.fontSize(3, u), game.press == "menu")
  local size = layout.fontSize(1.8, u)
  layout.button(buttons.kind, blockName(editor.kinds[editor.kind] or ""), size, game.press == "kind", true, 2)
  for id, text in pairs(LABELS) do
    local usable = editor.selected ~= nil or (id ~= "rotate" and id ~= "delete")
    layout.button(buttons[id], T(text), size, game.press == id, usable)
  end
  local w = layout.screenSize()
  local hint = (game.saved or 0) > 0 and T("SAVED") or T("EDITOR_HINT")
  layout.text(hint, w / 2, 64 * u, layout.fontSize(2, u), layout.C.white, "center")
end

return editor
