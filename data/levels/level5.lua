theme = "meadow"
physicsToWorld = 20
counts = {shots = 4}
birdCameraData = {x = 6, y = 14.8}
castleCameraData = {x = 32, y = 14, width = 24}
world = {
  postA1 = {name = "postA1", definition = "wood_post", x = 24.25, y = 16.521, angle = 0},
  postA2 = {name = "postA2", definition = "wood_post", x = 27.75, y = 16.524, angle = 0},
  floorA = {name = "floorA", definition = "wood_beam", x = 26.002, y = 14.826, angle = 0.0013},
  postA3 = {name = "postA3", definition = "wood_post_short", x = 24.257, y = 13.633, angle = 0.0097},
  postA4 = {name = "postA4", definition = "wood_post_short", x = 27.76, y = 13.638, angle = -0.0039},
  roofA = {name = "roofA", definition = "wood_beam", x = 26.012, y = 12.447, angle = 0.0018},
  targetA1 = {name = "targetA1", definition = "target_small", x = 26, y = 17.413, angle = 0},
  targetA2 = {name = "targetA2", definition = "target_small", x = 26.005, y = 14.015, angle = 0.0032},
  targetA3 = {name = "targetA3", definition = "target_small", x = 26.011, y = 11.655, angle = -0.0018},
  postB1 = {name = "postB1", definition = "rock_post", x = 32.5, y = 16.522, angle = 0},
  postB2 = {name = "postB2", definition = "rock_post", x = 35.5, y = 16.522, angle = 0},
  roofB = {name = "roofB", definition = "rock_slab", x = 34, y = 14.567, angle = 0},
  targetB1 = {name = "targetB1", definition = "target_small", x = 34, y = 17.413, angle = 0},
  targetB2 = {name = "targetB2", definition = "target_big", x = 33.997, y = 13.169, angle = -0.0038},
  ledge = {name = "ledge", definition = "ledge", x = 41, y = 17, angle = 0},
  ledgeTarget = {name = "ledgeTarget", definition = "target_small", x = 41, y = 15.413, angle = 0},
}
