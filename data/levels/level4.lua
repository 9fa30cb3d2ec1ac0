theme = "frost"
physicsToWorld = 20
counts = {shots = 3}
birdCameraData = {x = 6, y = -3.2}
castleCameraData = {x = 32, y = -4, width = 18}
world = {
  paneA1 = {name = "paneA1", definition = "light_pane", x = 25.75, y = -0.987, angle = 0},
  paneA2 = {name = "paneA2", definition = "light_pane", x = 29.25, y = -0.987, angle = 0},
  slabA = {name = "slabA", definition = "light_slab", x = 27.5, y = -2.188, angle = 0},
  targetA1 = {name = "targetA1", definition = "target_small", x = 27.5, y = -0.587, angle = 0},
  targetA2 = {name = "targetA2", definition = "target_small", x = 27.5, y = -2.988, angle = 0},
  footB1 = {name = "footB1", definition = "rock_square", x = 33, y = -0.478, angle = 0},
  footB2 = {name = "footB2", definition = "rock_square", x = 36, y = -0.478, angle = 0},
  beamB = {name = "beamB", definition = "wood_beam", x = 34.5, y = -1.179, angle = 0},
  cubeB = {name = "cubeB", definition = "light_square", x = 34.5, y = -1.865, angle = 0.0007},
  targetB = {name = "targetB", definition = "target_big", x = 34.501, y = -3.201, angle = 0.0006},
  yardTarget = {name = "yardTarget", definition = "target_small", x = 39.5, y = -0.587, angle = 0},
}
