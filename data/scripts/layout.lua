-- The screens' layout and what the scripts draw on them themselves: texts in the bitmap fonts,
-- panels, buttons and stars. Everything is laid out for 800x480 and scaled to the screen, in
-- the middle of it; texts are asked for by the height of their capitals.
-- The buttons of the screen on show are rectangles in screen pixels, by id, made again every
-- frame by the screen's layout function; a touch is matched against them.

local texts = require("texts")

local floor, min, max = math.floor, math.min, math.max

local layout = {}

layout.DESIGN_W, layout.DESIGN_H = 800, 480

-- Colours (0..1) of what the scripts draw themselves; the rest is sprites.
layout.C = {
  white = {1, 1, 1}, ink = {0.12, 0.14, 0.20}, title = {1.0, 0.84, 0.26}, panel = {0.97, 0.93, 0.82},
  panelEdge = {0.45, 0.31, 0.16}, button = {0.93, 0.62, 0.22}, buttonDown = {0.76, 0.46, 0.12},
  buttonEdge = {0.42, 0.24, 0.08}, buttonOff = {0.70, 0.68, 0.64}, launcher = {0.36, 0.22, 0.10},
  band = {0.30, 0.12, 0.08}, rope = {0.30, 0.24, 0.16}, gain = {1, 1, 1}, dim = {0, 0, 0},
}
local C = layout.C

function layout.clamp(v, lo, hi)
  if v < lo then return lo end
  if v > hi then return hi end
  return v
end

function layout.screenSize()
  local w, h = screenWidth or 0, screenHeight or 0
  if w <= 0 or h <= 0 then
    return layout.DESIGN_W, layout.DESIGN_H -- no surface (a run without a window): the design size
  end
  return w, h
end

-- Scale u and offset (ox, oy) of the design layout on this screen: a design point (x, y) is
-- at (ox + x * u, oy + y * u).
function layout.scale()
  local w, h = layout.screenSize()
  local u = min(w / layout.DESIGN_W, h / layout.DESIGN_H)
  return u, (w - layout.DESIGN_W * u) / 2, (h - layout.DESIGN_H * u) / 2
end

-- A text size (capitals 7 * size pixels high) for a size in the design layout.
function layout.fontSize(design, u)
  return design * u
end

function layout.screenState(s)
  setRenderState(0, 0, s, s, 0, 0, 0)
end

-- ---------------------------------------------------------------------------------------------
-- Texts

local currentFont = nil

-- The font for a colour and a height of capitals (screen pixels).
local function fontFor(color, height)
  local name = color == C.ink and "ink" or color == C.title and "title" or height >= 22 and "big" or "small"
  if name ~= currentFont then
    res.useFont(name)
    currentFont = name
  end
  return height / texts.FONTS[name].cap
end

local ALIGN = {left = "LEFT", center = "HCENTER", right = "RIGHT"}

-- Text whose capitals are 7 * size pixels high, their top at y; align "left" (default),
-- "center" or "right" of x. White texts have a dark outline and read on any background.
function layout.text(text, x, y, size, color, align)
  local height = 7 * size
  local s = fontFor(color, height)
  layout.screenState(s)
  res.drawString(texts.RAW, text, x / s, (y + height) / s, "BASELINE", ALIGN[align] or "LEFT")
end

-- How texts fit their boxes, by font and text (measured once, in font pixels): the width of the
-- whole text, and its best break into two lines (at a space, or after a hyphen, where the wider
-- line is narrowest).
local measured = {}

local function measure(font, text)
  local byText = measured[font]
  if not byText then
    byText = {}
    measured[font] = byText
  end
  local m = byText[text]
  if m then
    return m
  end
  m = {width = res.getStringWidth(text), wider = math.huge}
  local i = 1
  while true do
    local at = text:find("[ %-]", i)
    if not at then
      break
    end
    local first = text:sub(1, text:sub(at, at) == "-" and at or at - 1)
    local second = text:sub(at + 1):match("^ *(.-)$")
    if first ~= "" and second ~= "" then
      local wider = max(res.getStringWidth(first), res.getStringWidth(second))
      if wider < m.wider then
        m.first, m.second, m.wider = first, second, wider
      end
    end
    i = at + 1
  end
  byText[text] = m
  return m
end

-- Text centred on x in a box width pixels wide, in capitals 7 * size pixels high: its first
-- line's top at y, or with middle true the middle of its lines at y. A text too wide for one
-- line is broken into two where lines is 2; only a text that still does not fit is drawn
-- smaller, the last resort. The box is the room inside any margin: nothing is drawn outside it.
function layout.textIn(text, x, y, size, color, width, lines, middle)
  local s = fontFor(color, 7 * size)
  local m = measure(currentFont, text)
  local two = m.width * s > width and lines == 2 and m.first ~= nil
  local wide = (two and m.wider or m.width) * s
  if wide > width then
    local smaller = size * width / wide
    y = y + (middle and 0 or 3.5 * (size - smaller)) -- the same middle line
    size = smaller
  end
  local step = 10.5 * size -- from one line's top to the next
  if middle then
    y = y - 3.5 * size - (two and step / 2 or 0)
  end
  if two then
    layout.text(m.first, x, y, size, color, "center")
    layout.text(m.second, x, y + step, size, color, "center")
  else
    layout.text(text, x, y, size, color, "center")
  end
end

-- ---------------------------------------------------------------------------------------------
-- Panels, buttons and stars

function layout.rect(x0, y0, x1, y1, color, alpha)
  drawRect(color[1], color[2], color[3], alpha or 1, x0, y0, x1, y1, false)
end

function layout.panel(r, fill, edge, border)
  layout.rect(r[1], r[2], r[3], r[4], edge)
  layout.rect(r[1] + border, r[2] + border, r[3] - border, r[4] - border, fill)
end

local dialogRect = {0, 0, 0, 0}

-- A panel over the dimmed screen: x0, y0, x1, y1 in the design layout scaled by u at (ox, oy).
function layout.dialog(u, ox, oy, x0, y0, x1, y1)
  local w, h = layout.screenSize()
  layout.rect(0, 0, w, h, C.dim, 0.4)
  local r = dialogRect
  r[1], r[2], r[3], r[4] = ox + x0 * u, oy + y0 * u, ox + x1 * u, oy + y1 * u
  layout.panel(r, C.panel, C.panelEdge, max(2, floor(5 * u)))
end

-- The frame's width of a button or card of rectangle r.
function layout.border(r)
  return max(1, floor((r[4] - r[2]) / 16))
end

-- A button: rectangle r = {x0, y0, x1, y1}, its label centred, on two lines where lines is 2
-- and it needs them. A label keeps a margin of size * 3 pixels from the frame.
function layout.button(r, label, size, down, enabled, lines)
  local border = layout.border(r)
  local fill = C.button
  if enabled == false then
    fill = C.buttonOff
  elseif down then
    fill = C.buttonDown
  end
  layout.panel(r, fill, C.buttonEdge, border)
  if label ~= "" then
    layout.textIn(label, (r[1] + r[3]) / 2, (r[2] + r[4]) / 2, size, C.ink, r[3] - r[1] - 2 * border - 6 * size,
      lines, true)
  end
end

-- A star of size pixels centred on (cx, cy): gold when won, grey when not.
function layout.star(cx, cy, size, filled)
  local s = size / 32
  layout.screenState(s)
  res.drawSprite(filled and "star" or "star_empty", cx / s, cy / s, "VCENTER", "HCENTER")
end

function layout.stars(cx, cy, size, count)
  for i = 1, 3 do
    layout.star(cx + (i - 2) * size * 1.1, cy, size, i <= count)
  end
end

-- ---------------------------------------------------------------------------------------------
-- The buttons on show

layout.buttons = {}    -- id -> {x0, y0, x1, y1}, rebuilt for the screen on show every frame
local buttonRects = {} -- every rectangle made so far, by id: kept, so that frames make none

function layout.setButton(id, x0, y0, x1, y1)
  local r = buttonRects[id]
  if not r then
    r = {}
    buttonRects[id] = r
  end
  r[1], r[2], r[3], r[4] = floor(x0), floor(y0), floor(x1), floor(y1)
  layout.buttons[id] = r
end

function layout.clearButtons()
  for id in pairs(layout.buttons) do
    layout.buttons[id] = nil
  end
end

-- The id of the button at screen pixel (x, y), or nil.
function layout.buttonAt(x, y)
  for id, r in pairs(layout.buttons) do
    if x >= r[1] and x < r[3] and y >= r[2] and y < r[4] then
      return id
    end
  end
  return nil
end

return layout
