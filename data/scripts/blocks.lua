-- The building kit of the levels: themes, materials, block definitions, projectiles and the
-- damage factor sets. The host runs this file into "blockTable" whenever a level loads, so it is
-- plain data: no library calls.
--
-- Units are world units (20 pixels each), y pointing down. Sizes are the outer sizes of the
-- blocks as they collide and as they are drawn.

-- The level themes. color: the sky behind the layers, groundColor: the earth below the front
-- layer (0..255). Layers: {name, sprite, parallax, scale}: the sky stands still, the far hills
-- move at a quarter of the world's speed, the near ones at half, the grass in front with the
-- world. The sprites are in sprites/themes.sheet; their pivots put them on the ground.
-- ledgeTexture: the sheet that fills the fixed ledges (drawn through the masked image).
themes = {
  meadow = {
    color = {r = 79, g = 143, b = 214},
    groundColor = {r = 61, g = 106, b = 34},
    bgLayers = {{"sky", "sky_meadow", 0, 1.5}, {"far", "hills_far_meadow", 0.25}, {"near", "hills_near_meadow", 0.5}},
    fgLayers = {{"grass", "grass_meadow", 1}},
    ledgeTexture = "tex_stone",
  },
  dusk = {
    color = {r = 218, g = 191, b = 60},
    groundColor = {r = 49, g = 68, b = 30},
    bgLayers = {{"sky", "sky_dusk", 0, 1.5}, {"far", "hills_far_dusk", 0.25}, {"near", "hills_near_dusk", 0.5}},
    fgLayers = {{"grass", "grass_dusk", 1}},
    ledgeTexture = "tex_stone",
  },
  frost = {
    color = {r = 139, g = 163, b = 190},
    groundColor = {r = 74, g = 101, b = 74},
    bgLayers = {{"sky", "sky_frost", 0, 1.5}, {"far", "hills_far_frost", 0.25}, {"near", "hills_near_frost", 0.5}},
    fgLayers = {{"grass", "grass_frost", 1}},
    ledgeTexture = "tex_ice",
  },
}

-- What blocks are made of. strength: how much damage a block takes before it breaks;
-- defence: the part of every impact it shrugs off. edge: the colour of its blocks' frames
-- (0..1), read by scripts/make-assets.sh when it draws their sprites.
materials = {
  wood = {
    strength = 6, defence = 1.0, density = 1.0, friction = 0.7, restitution = 0.1,
    edge = {0.45, 0.29, 0.14},
  },
  rock = {
    strength = 14, defence = 3.0, density = 2.5, friction = 0.9, restitution = 0.0,
    edge = {0.34, 0.35, 0.38},
  },
  light = {
    strength = 2, defence = 0.2, density = 0.4, friction = 0.4, restitution = 0.2,
    edge = {0.36, 0.58, 0.72},
  },
  target = {
    strength = 3, defence = 0.5, density = 0.8, friction = 0.8, restitution = 0.2,
    edge = {0.24, 0.46, 0.10},
  },
  -- Never breaks: the ground and fixed ledges.
  immovable = {
    density = 0, friction = 0.9, restitution = 0.0,
    edge = {0.26, 0.23, 0.20},
  },
}

-- Block definitions by name, as the level files refer to them. shape "box" has width and
-- height, "circle" a radius, "octagon" (which stands on a face instead of rolling away) the
-- distance from its centre to its faces. target: the player must knock it out.
blocks = {
  wood_post = {material = "wood", shape = "box", width = 0.5, height = 3},
  wood_post_short = {material = "wood", shape = "box", width = 0.5, height = 2},
  wood_beam = {material = "wood", shape = "box", width = 4, height = 0.5},
  wood_beam_long = {material = "wood", shape = "box", width = 6, height = 0.5},
  wood_square = {material = "wood", shape = "box", width = 1, height = 1},
  rock_square = {material = "rock", shape = "box", width = 1, height = 1},
  rock_slab = {material = "rock", shape = "box", width = 4, height = 1},
  rock_post = {material = "rock", shape = "box", width = 1, height = 3},
  rock_ball = {material = "rock", shape = "circle", radius = 0.8},
  light_pane = {material = "light", shape = "box", width = 0.5, height = 2},
  light_slab = {material = "light", shape = "box", width = 4, height = 0.5},
  light_square = {material = "light", shape = "box", width = 1, height = 1},
  ledge = {material = "immovable", shape = "box", width = 4, height = 2},
  target_small = {material = "target", shape = "octagon", radius = 0.6, target = true},
  target_big = {material = "target", shape = "octagon", radius = 0.9, target = true, strength = 5},
}

-- What the launcher fires.
projectiles = {
  pebble = {radius = 0.45, density = 5, friction = 0.6, restitution = 0.3, damageFactors = "pebble"},
}

-- Per projectile kind and material: how much the projectile's momentum counts in the impact
-- (damageMultiplier), and how much of its speed it keeps after breaking through a block
-- (velocityMultiplier).
damageFactors = {
  pebble = {
    damageMultiplier = {wood = 1.0, rock = 0.8, light = 1.6, target = 1.4, immovable = 1.0},
    velocityMultiplier = {wood = 0.8, rock = 0.4, light = 1.0, target = 0.9, immovable = 0.1},
  },
}

-- The skin Box2D keeps around every box and polygon: the bodies are made this much smaller, so
-- that the collision outline is the size above.
boxSkin = 0.1
