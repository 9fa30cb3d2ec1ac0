theme = "meadow"
physicsToWorld = 20
counts = {shots = 3}
birdCameraData = {x = 6, y = -3.2}
castleCameraData = {x = 25, y = -3, width = 16}
world = {
  postA1 = {name = "postA1", definition = "wood_post", x = 19.25, y = -1.482, angle = 0},
  postA2 = {name = "postA2", definition = "wood_post", x = 22.75, y = -1.482, angle = 0},
  beamA = {name = "beamA", definition = "wood_beam", x = 21, y = -3.186, angle = 0},
  targetA1 = {name = "targetA1", definition = "target_small", x = 21, y = -0.587, angle = 0},
  targetA2 = {name = "targetA2", definition = "target_small", x = 21, y = -3.986, angle = 0},
  rockB1 = {name = "rockB1", definition = "rock_square", x = 26.501, y = -0.474, angle = 0.0049},
  rockB2 = {name = "rockB2", definition = "rock_square", x = 29.5, y = -0.468, angle = -0.0013},
  slabB = {name = "slabB", definition = "light_slab", x = 28.005, y = -1.168, angle = 0.003},
  paneB1 = {name = "paneB1", definition = "light_pane", x = 26.523, y = -2.37, angle = 0.003},
  paneB2 = {name = "paneB2", definition = "light_pane", x = 29.519, y = -2.356, angle = 0.0054},
  roofB = {name = "roofB", definition = "wood_beam", x = 28.048, y = -3.56, angle = 0.0057},
  targetB1 = {name = "targetB1", definition = "target_small", x = 28.007, y = -1.981, angle = 0.0014},
  targetB2 = {name = "targetB2", definition = "target_big", x = 28.071, y = -4.677, angle = 0.0166},
}
