theme = "frost"
physicsToWorld = 20
counts = {shots = 4}
birdCameraData = {x = 6, y = -3.2}
castleCameraData = {x = 37, y = -4, width = 22}
world = {
  footLeft = {name = "footLeft", definition = "rock_square", x = 30.499, y = -0.477, angle = 0},
  footRight = {name = "footRight", definition = "rock_square", x = 35.499, y = -0.477, angle = 0},
  postLeft = {name = "postLeft", definition = "rock_post", x = 30.498, y = -2.428, angle = 0},
  postRight = {name = "postRight", definition = "rock_post", x = 35.499, y = -2.427, angle = 0},
  gallows = {name = "gallows", definition = "wood_beam_long", x = 33, y = -4.155, angle = 0.0096},
  ball = {name = "ball", definition = "rock_ball", x = 32.995, y = -1.91, angle = 0},
  targetLeft = {name = "targetLeft", definition = "target_small", x = 31.8, y = -0.587, angle = 0},
  targetRight = {name = "targetRight", definition = "target_small", x = 34.2, y = -0.587, angle = 0},
  tableLeft = {name = "tableLeft", definition = "rock_square", x = 40, y = -0.478, angle = 0},
  tableRight = {name = "tableRight", definition = "rock_square", x = 43, y = -0.478, angle = 0},
  tableTop = {name = "tableTop", definition = "light_slab", x = 41.5, y = -1.228, angle = 0},
  tableTarget = {name = "tableTarget", definition = "target_small", x = 41.5, y = -2.042, angle = 0},
  bigTarget = {name = "bigTarget", definition = "target_big", x = 46, y = -0.887, angle = 0},
}
joints = {
  rope = {name = "rope", type = 1, end1 = "gallows", end2 = "ball", coordType = 2,
    x1 = 0, y1 = 0.25, x2 = 0, y2 = -0.8, frequency = 0},
  hinge = {name = "hinge", type = 3, end1 = "gallows", end2 = "postLeft", coordType = 0,
    x1 = -2.5, y1 = 0.25, x2 = 0, y2 = 0},
  weldLeft = {name = "weldLeft", type = 2, end1 = "tableTop", end2 = "tableLeft", coordType = 0,
    x1 = -1.5, y1 = 0.25, x2 = 0, y2 = -0.5},
  weldRight = {name = "weldRight", type = 2, end1 = "tableTop", end2 = "tableRight", coordType = 0,
    x1 = 1.5, y1 = 0.25, x2 = 0, y2 = -0.5},
}
