theme = "frost"
physicsToWorld = 20
counts = {shots = 3}
birdCameraData = {x = 6, y = -3.2}
castleCameraData = {x = 33, y = -4, width = 22}
world = {
  cube1 = {name = "cube1", definition = "light_square", x = 30.001, y = -0.486, angle = 0.0031},
  cube2 = {name = "cube2", definition = "light_square", x = 31.001, y = -0.482, angle = 0.0032},
  cube3 = {name = "cube3", definition = "light_square", x = 32, y = -0.483, angle = -0.0058},
  cube4 = {name = "cube4", definition = "light_square", x = 33, y = -0.486, angle = -0.0012},
  cube5 = {name = "cube5", definition = "light_square", x = 30.498, y = -1.438, angle = 0.007},
  cube6 = {name = "cube6", definition = "light_square", x = 31.5, y = -1.433, angle = 0.0012},
  cube7 = {name = "cube7", definition = "light_square", x = 32.502, y = -1.438, angle = -0.0136},
  cube8 = {name = "cube8", definition = "light_square", x = 30.995, y = -2.385, angle = 0.0052},
  cube9 = {name = "cube9", definition = "light_square", x = 31.996, y = -2.384, angle = -0.0051},
  targetTop = {name = "targetTop", definition = "target_big", x = 31.5, y = -3.775, angle = 0.0091},
  targetLeft = {name = "targetLeft", definition = "target_small", x = 27.5, y = -0.587, angle = 0},
  targetRight = {name = "targetRight", definition = "target_small", x = 35.5, y = -0.587, angle = 0},
  ledge = {name = "ledge", definition = "ledge", x = 40, y = -1, angle = 0},
  ledgeTarget = {name = "ledgeTarget", definition = "target_small", x = 40, y = -2.587, angle = 0},
}
