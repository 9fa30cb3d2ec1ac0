theme = "dusk"
physicsToWorld = 20
counts = {shots = 5}
birdCameraData = {x = 6, y = -3.2}
castleCameraData = {x = 33, y = -4, width = 26}
world = {
  wall = {name = "wall", definition = "light_pane", x = 22, y = -0.987, angle = 0},
  postA1 = {name = "postA1", definition = "rock_post", x = 26, y = -1.478, angle = 0},
  postA2 = {name = "postA2", definition = "rock_post", x = 31, y = -1.478, angle = 0},
  floorA = {name = "floorA", definition = "wood_beam_long", x = 28.5, y = -3.178, angle = -0.0006},
  blockA1 = {name = "blockA1", definition = "wood_square", x = 27, y = -3.871, angle = 0.0011},
  blockA2 = {name = "blockA2", definition = "wood_square", x = 30, y = -3.869, angle = -0.0005},
  roofA = {name = "roofA", definition = "wood_beam", x = 28.5, y = -4.559, angle = 0},
  targetA1 = {name = "targetA1", definition = "target_small", x = 28.5, y = -0.587, angle = 0},
  targetA2 = {name = "targetA2", definition = "target_big", x = 28.5, y = -5.688, angle = 0},
  postB1 = {name = "postB1", definition = "wood_post", x = 35.25, y = -1.482, angle = 0},
  postB2 = {name = "postB2", definition = "wood_post", x = 38.749, y = -1.482, angle = 0},
  floorB = {name = "floorB", definition = "wood_beam", x = 36.999, y = -3.186, angle = -0.0012},
  cubeB = {name = "cubeB", definition = "light_square", x = 37.499, y = -3.885, angle = -0.0007},
  targetB1 = {name = "targetB1", definition = "target_small", x = 37, y = -0.587, angle = 0},
  targetB2 = {name = "targetB2", definition = "target_small", x = 35.999, y = -3.985, angle = -0.001},
  ball = {name = "ball", definition = "rock_ball", x = 42, y = -0.8, angle = 0},
  yardTarget = {name = "yardTarget", definition = "target_small", x = 44.5, y = -0.587, angle = 0},
}
