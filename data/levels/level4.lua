theme = "frost"
physicsToWorld = 20
counts = {shots = 3}
birdCameraData = {x = 6, y = 14.8}
castleCameraData = {x = 32, y = 14, width = 18}
world = {
  paneA1 = {name = "paneA1", definition = "light_pane", x = 25.75, y = 17.013, angle = 0},
  paneA2 = {name = "paneA2", definition = "light_pane", x = 29.25, y = 17.013, angle = 0},
  slabA = {name = "slabA", definition = "light_slab", x = 27.5, y = 15.812, angle = 0},
  targetA1 = {name = "targetA1", definition = "target_small", x = 27.5, y = 17.413, angle = 0},
  targetA2 = {name = "targetA2", definition = "target_small", x = 27.5, y = 15.012, angle = 0},
  footB1 = {name = "footB1", definition = "rock_square", x = 33, y = 17.522, angle = 0},
  footB2 = {name = "footB2", definition = "rock_square", x = 36, y = 17.522, angle = 0},
  beamB = {name = "beamB", definition = "wood_beam", x = 34.5, y = 16.821, angle = 0},
  cubeB = {name = "cubeB", definition = "light_square", x = 34.5, y = 16.135, angle = 0.0007},
  targetB = {name = "targetB", definition = "target_big", x = 34.501, y = 14.799, angle = 0.0006},
  yardTarget = {name = "yardTarget", definition = "target_small", x = 39.5, y = 17.413, angle = 0},
}
