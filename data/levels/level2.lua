theme = "dusk"
physicsToWorld = 20
counts = {shots = 4}
birdCameraData = {x = 6, y = 14.8}
castleCameraData = {x = 36, y = 14, width = 20}
world = {
  towerPost1 = {name = "towerPost1", definition = "wood_post", x = 25.75, y = 16.518, angle = 0},
  towerPost2 = {name = "towerPost2", definition = "wood_post", x = 28.25, y = 16.518, angle = 0},
  towerBeam = {name = "towerBeam", definition = "wood_beam", x = 27, y = 14.814, angle = 0},
  towerTarget = {name = "towerTarget", definition = "target_small", x = 27, y = 14.014, angle = 0},
  keepPost1 = {name = "keepPost1", definition = "rock_post", x = 35.5, y = 16.525, angle = 0},
  keepPost2 = {name = "keepPost2", definition = "rock_post", x = 40.5, y = 16.526, angle = -0.0005},
  keepBeam = {name = "keepBeam", definition = "wood_beam_long", x = 38.002, y = 14.832, angle = 0},
  keepTarget = {name = "keepTarget", definition = "target_big", x = 38, y = 17.113, angle = 0},
  keepBlock1 = {name = "keepBlock1", definition = "rock_square", x = 36.505, y = 14.142, angle = 0},
  keepBlock2 = {name = "keepBlock2", definition = "rock_square", x = 39.503, y = 14.143, angle = 0},
  keepRoof = {name = "keepRoof", definition = "rock_slab", x = 38.001, y = 13.205, angle = 0},
  roofTarget = {name = "roofTarget", definition = "target_small", x = 38, y = 12.158, angle = -0.0011},
  wall = {name = "wall", definition = "light_pane", x = 42.5, y = 17.013, angle = 0},
  yardTarget = {name = "yardTarget", definition = "target_small", x = 44, y = 17.413, angle = 0},
}
