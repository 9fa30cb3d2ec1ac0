-- Runs first among the game's scripts, with the game API as its globals: the standard library
-- stays reachable through the real global table.
_G.setmetatable(this, {__index = _G})
