-- Effects: particle bursts (particles.lua defines them; the host moves and draws them in the
-- world), the points won, rising from where they were won, and the sounds.

local layout = require("layout")
local texts = require("texts")
local view = require("view")

local PIXELS = view.PIXELS

local effects = {gains = {}}

-- count particles of the effect name over the rectangle w x h (world units) centred on (x, y).
function effects.burst(name, x, y, w, h, count)
  particles.addParticles(name, count, x * PIXELS, y * PIXELS, w * PIXELS, h * PIXELS, 0, false, true)
end

function effects.gain(points, x, y)
  local gains = effects.gains
  if #gains < 20 then
    gains[#gains + 1] = {text = "+" .. texts.number(points), x = x, y = y, age = 0}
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

-- The points rising, in capitals of 7 * size pixels.
function effects.drawGains(size)
  local gains = effects.gains
  for i = 1, #gains do
    local g = gains[i]
    local x, y = view.toScreen(g.x, g.y)
    layout.text(g.text, x, y - g.age * 30, size, layout.C.gain, "center")
  end
end

-- With the world: the particles, the points and both groups of trails (the last shots' marks).
function effects.clear()
  clearParticlesNative()
  startNewTrajectory()
  startNewTrajectory()
  effects.gains = {}
end

-- The sounds loaded at start-up; the rolling sounds are played by the host for rolling bodies
-- of their material.
local SOUNDS = {"launch", "hit_wood", "hit_rock", "hit_light", "hit_target", "break", "win", "lose", "wood_rolling",
  "rock_rolling", "light_rolling", "snowball_rolling"}

function effects.loadSounds()
  res.createAudioOutput(2, 16, 44100)
  for _, name in ipairs(SOUNDS) do
    res.createAudio(audioPath .. "/" .. name .. ".wav", name, false)
  end
  res.createAudio(audioPath .. "/music.mp3", "music")
end

-- An effect on the effects track, while sound is on.
function effects.sound(name, volume)
  if settings.audioEnabled then
    res.playAudio(name, volume, false, 1)
  end
end

-- The title music loops while sound is on (wanted); it starts once the output is open.
function effects.music(wanted)
  wanted = wanted and settings.audioEnabled
  if wanted and not res.isAudioPlaying("music") then
    res.playAudio("music", 0.35, true, 0)
  elseif not wanted and res.isAudioPlaying("music") then
    res.stopAudio("music")
  end
end

-- The impact sound of each material; at most one impact is heard per HIT_GAP seconds.
local HIT_SOUND = {wood = "hit_wood", rock = "hit_rock", light = "hit_light", target = "hit_target",
  immovable = "hit_rock"}
local HIT_GAP = 0.07
local lastHit = -1

function effects.hit(material, impact)
  if sessionTime - lastHit >= HIT_GAP then
    lastHit = sessionTime
    effects.sound(HIT_SOUND[material] or "hit_rock", layout.clamp(0.3 + impact * 0.05, 0.3, 1))
  end
end

return effects
