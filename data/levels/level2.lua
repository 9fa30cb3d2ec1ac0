theme = "dusk"
physicsToWorld = 20
counts = {shots = 4}
birdCameraData = {x = 6, y = -3.2}
castleCameraData = {x = 36, y = -4, width = 20}
world = {
  towerPost1 = {name = "towerPost1", definition = "wood_post", x = 25.75, y = -1.482, angle = 0},
  towerPost2 = {name = "towerPost2", definition = "wood_post", x = 28.25, y = -1.482, angle = 0},
  towerBeam = {name = "towerBeam", definition = "wood_beam", x = 27, y = -3.186, angle = 0},
  towerTarget = {name = "towerTarget", definition = "target_small", x = 27, y = -3.986, angle = 0},
  keepPost1 = {name = "keepPost1", definition = "rock_post", x = 35.5, y = -1.475, angle = 0},
  keepPost2 = {name = "keepPost2", definition = "rock_post", x = 40.5, y = -1.474, angle = -0.0005},
  keepBeam = {name = "keepBeam", definition = "wood_beam_long", x = 38.002, y = -3.168, angle = 0},
  keepTarget = {name = "keepTarget", definition = "target_big", x = 38, y = -0.887, angle = 0},
  keepBlock1 = {name = "keepBlock1", definition = "rock_square", x = 36.505, y = -3.858, angle = 0},
  keepBlock2 = {name = "keepBlock2", definition = "rock_square", x = 39.503, y = -3.857, angle = 0},
  keepRoof = {name = "keepRoof", definition = "rock_slab", x = 38.001, y = -4.795, angle = 0},
  roofTarget = {name = "roofTarget", definition = "target_small", x = 38, y = -5.842, angle = -0.0011},
  wall = {name = "wall", definition = "light_pane", x = 42.5, y = -0.987, angle = 0},
  yardTarget = {name = "yardTarget", definition = "target_small", x = 44, y = -0.587, angle = 0},
}
