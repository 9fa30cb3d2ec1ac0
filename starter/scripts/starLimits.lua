-- Runs into starTable: the demo game keeps each level's scores for one, two and three stars here.
-- The host does not read it.
levels = {}
