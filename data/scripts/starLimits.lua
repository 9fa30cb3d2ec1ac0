-- Scores needed for one, two and three stars, by level name.
levels = {}
