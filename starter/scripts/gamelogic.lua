-- A starter game: a title, a crate that falls on the ground, a thud and a puff of dust where it
-- lands, in the desktop's language. Change it into your own game; docs/api.md (installed as
-- /usr/share/doc/skyfowl/api.md) describes every function used here.
--
-- This file runs with the game API as its globals: createBox, res, particles, objects,
-- settings... are plain globals, and the standard library (math, string, print) is reachable.
-- The host calls the functions at the end of this file. Run the game with: skyfowl THIS_FOLDER

local PIXELS = 20      -- the host draws 20 pixels per world unit (at world scale 1)
local VIEW_HEIGHT = 24 -- world units from the top of the window to its bottom
local GROUND_TOP = 0   -- world y of the ground's surface (y points down; particles below 0 vanish)
-- Box2D keeps a skin of 0.1 units around boxes, so resting boxes would float 3 to 4 pixels
-- above what they stand on: each box is made smaller than its picture by the skin.
local SKIN = 0.1
local TEXTS = "TEXTS_BASIC" -- the text set whose language the host takes from the desktop

-- The host's world tables start empty: bodies need objects.world, joints objects.joints.
objects.world = {}
objects.joints = {}
-- Once bodies touch, the host's damage rules read these two tables (see docs/api.md).
blockTable = {}
scoreTable = {blocks = {score = 0}}

local landed = false
local started = false

-- A body with a sprite: the picture's size is the body's size (pictures in assets/art).
local function box(name, sprite, x, y, width, height, density)
  createBox(name, sprite, x, y, width - 2 * SKIN, height - 2 * SKIN, density, 0.8, 0.1, true, false, 1)
end

-- The scene: a static ground (density 0) and a crate above it.
local function buildScene()
  box("ground", "ground", 0, GROUND_TOP + 2, 60, 4, 0)
  box("crate", "crate", 0, GROUND_TOP - 8, 2, 2, 1)
  setPhysicsEnabled(true)
end

-- The view: world x 0 in the middle, the ground near the bottom, whatever the window's size.
local function placeView()
  local scale = screenHeight / (VIEW_HEIGHT * PIXELS)
  setWorldScale(scale)
  setTopLeft(-screenWidth / scale / 2, (GROUND_TOP - VIEW_HEIGHT * 0.8) * PIXELS)
end

-- Texts on the screen: no translation, scale 1, no rotation.
local function drawTexts()
  setRenderState(0, 0, 1, 1, 0, 0, 0)
  res.drawString(TEXTS, "TITLE", screenWidth / 2, 16, "TOP", "HCENTER")
  res.drawString(TEXTS, "LANGUAGE", screenWidth / 2, 48, "TOP", "HCENTER")
  if landed then
    res.drawString(TEXTS, "LANDED", screenWidth / 2, 80, "TOP", "HCENTER")
  end
end

-- ---- called by the host ----

-- Once at start, before createStartUpAssets.
function updateValues()
  settings.runs = (settings.runs or 0) + 1 -- settings.lua is saved when the game ends
end

-- Once at start: load what the game shows and plays (made by make-assets.sh), then build the
-- scene (bodies find their sprites when they are made).
function createStartUpAssets()
  res.createSpriteSheet("sprites/starter.sheet")
  res.createBitmapFont("fonts/text.font")
  res.useFont("text")
  res.createTextGroupSet("texts/" .. TEXTS .. ".texts")
  res.createAudioOutput(2, 16, 44100)
  res.createAudio("audio/thud.wav", "thud", false)
  setBGColor(120, 180, 230)
  buildScene()
end

-- Every frame: input, then drawing.
function update(dt)
  if not started then
    started = true
    -- The host chose the language after createStartUpAssets.
    print("starter: running in " .. res.getLocale() .. ", run " .. settings.runs)
  end
  if keyPressed.BACK then -- Escape
    requestExit()
  end
  placeView()
  drawGameNative() -- the bodies' sprites and the particles
  drawTexts()
end

-- Inside a physics step, when two bodies start touching: a sound and a puff of dust. Bodies
-- must not be made or removed here (do that in removeBlocks).
function blockCollision(nameA, nameB, impact, damaged)
  if impact < 0.5 then
    return
  end
  res.playAudio("thud", math.min(1, impact / 5))
  local crate = objects.world.crate
  particles.addParticles("dust", 16, crate.x * PIXELS, GROUND_TOP * PIXELS - 2, 40, 0, 0, false, true)
  if not landed then
    landed = true
    print("starter: the crate landed")
  end
end

-- The window lost or regained the focus.
function gamePaused()
  setPhysicsEnabled(false)
end

function gameResumed()
  setPhysicsEnabled(true)
end
