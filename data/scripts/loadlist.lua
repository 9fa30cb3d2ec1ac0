-- Runs first among the game's scripts, with the game API as its globals.

-- The levels, in playing order: the level file below the level directory (also the key of
-- the level's high score and star limits) and its title: the id of a text of
-- texts/TEXTS_BASIC.texts (assets/texts.tsv), or a title shown as written when the texts have no
-- such id. At most 12 letters in every language: the title screen's card holds no more.
levelList = {
  {name = "level1", title = "FIRST_STEPS"},
  {name = "level2", title = "STONE_KEEP"},
  {name = "level3", title = "THE_GALLOWS"},
  {name = "level4", title = "ICE_PALACE"},
  {name = "level5", title = "TWIN_TOWERS"},
  {name = "level6", title = "FORTRESS"},
  -- Locked until an NFC tag (or another running game) is presented on the title screen.
  {name = "bonus", title = "SECRET", bonus = true},
}

-- Where the daily level is asked for: a URL ending so that "date=" can follow, for example
-- "http://levels.example.org/daily?". Without it (or when settings.levelURLbase, which a
-- player can set, is not a string either) the title screen says there is no daily level.
levelURLbase = nil
