-- Scores needed for one, two and three stars, by level name (runs into "starTable").
levels = {
  level1 = {10000, 16000, 22000},
  level2 = {12000, 20000, 28000},
  level3 = {14000, 22000, 30000},
  level4 = {14000, 22000, 30000},
  level5 = {18000, 27000, 36000},
  level6 = {20000, 30000, 40000},
  bonus = {12000, 18000, 24000},
}
