theme = "meadow"
physicsToWorld = 20
counts = {shots = 4}
birdCameraData = {x = 6, y = -3.2}
castleCameraData = {x = 32, y = -4, width = 24}
world = {
  postA1 = {name = "postA1", definition = "wood_post", x = 24.25, y = -1.479, angle = 0},
  postA2 = {name = "postA2", definition = "wood_post", x = 27.75, y = -1.476, angle = 0},
  floorA = {name = "floorA", definition = "wood_beam", x = 26.002, y = -3.174, angle = 0.0013},
  postA3 = {name = "postA3", definition = "wood_post_short", x = 24.257, y = -4.367, angle = 0.0097},
  postA4 = {name = "postA4", definition = "wood_post_short", x = 27.76, y = -4.362, angle = -0.0039},
  roofA = {name = "roofA", definition = "wood_beam", x = 26.012, y = -5.553, angle = 0.0018},
  targetA1 = {name = "targetA1", definition = "target_small", x = 26, y = -0.587, angle = 0},
  targetA2 = {name = "targetA2", definition = "target_small", x = 26.005, y = -3.985, angle = 0.0032},
  targetA3 = {name = "targetA3", definition = "target_small", x = 26.011, y = -6.345, angle = -0.0018},
  postB1 = {name = "postB1", definition = "rock_post", x = 32.5, y = -1.478, angle = 0},
  postB2 = {name = "postB2", definition = "rock_post", x = 35.5, y = -1.478, angle = 0},
  roofB = {name = "roofB", definition = "rock_slab", x = 34, y = -3.433, angle = 0},
  targetB1 = {name = "targetB1", definition = "target_small", x = 34, y = -0.587, angle = 0},
  targetB2 = {name = "targetB2", definition = "target_big", x = 33.997, y = -4.831, angle = -0.0038},
  ledge = {name = "ledge", definition = "ledge", x = 41, y = -1, angle = 0},
  ledgeTarget = {name = "ledgeTarget", definition = "target_small", x = 41, y = -2.587, angle = 0},
}
