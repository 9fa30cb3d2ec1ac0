-- Texts and fonts: every text the game shows is an id of texts/TEXTS_BASIC.texts (made from
-- assets/texts.tsv), in the language the player chose; the fonts are made from DejaVu Sans Bold
-- with just the characters the texts use (scripts/make-assets.sh makes both).

local state = require("state")

local texts = {}

texts.SET = "TEXTS_BASIC" -- the texts' set: the host picks its language from the desktop's
texts.RAW = ""            -- no set has this key: res.drawString draws the text as given

-- The fonts and the height of a capital letter in each (font pixels): texts are asked for by
-- the height of their capitals on the screen and scaled to it.
texts.FONTS = {
  small = {file = "fonts/small.font", cap = 13},
  ink = {file = "fonts/ink.font", cap = 13},
  big = {file = "fonts/big.font", cap = 29},
  title = {file = "fonts/title.font", cap = 47},
}

-- The languages of the texts, in the order the title screen's button goes through them. The
-- host starts in the desktop's language; a choice made here is kept with the settings.
texts.LANGUAGES = {"en_EN", "fi_FI", "de_DE"}

-- Grows by one with every change of language: texts made earlier are made again.
texts.changes = 0

-- A text of the current language (a text the set has no id for comes back as it is).
function texts.T(id)
  return res.getString(texts.SET, id)
end

-- A whole number as text.
function texts.number(n)
  return string.format("%d", math.floor(n + 0.5))
end

-- At start-up: the fonts and the texts in every language.
function texts.load()
  for _, font in pairs(texts.FONTS) do
    res.createBitmapFont(font.file)
  end
  res.createTextGroupSet("texts/" .. texts.SET .. ".texts")
end

function texts.useLanguage(language)
  if language == res.getLocale() or not pcall(res.loadLocale, texts.SET, language) then
    return
  end
  res.useLocale(language)
  texts.changes = texts.changes + 1
end

-- The language saved with the settings, if the texts have it.
function texts.useSavedLanguage()
  for _, language in ipairs(texts.LANGUAGES) do
    if settings.language == language then
      texts.useLanguage(language)
    end
  end
end

-- The title screen's language button: the next language, kept with the settings.
function texts.nextLanguage()
  local current, k = res.getLocale(), 0
  for i, language in ipairs(texts.LANGUAGES) do
    if language == current then
      k = i
    end
  end
  local language = texts.LANGUAGES[k % #texts.LANGUAGES + 1]
  texts.useLanguage(language)
  settings.language = language
  state.saveSettings()
end

return texts
