-- Particle effect types by name (runs into "particleTable"). Velocities are pixels per second,
-- gravity pixels per second squared, angles degrees. The sprites come with the particle
-- sheet; until then the game draws the effects as small squares in the material's colour.
particles = {
  -- Splinters of a block that broke.
  blockBreak = {
    gravityX = 0, gravityY = 500,
    minVelX = -140, maxVelX = 140, minVelY = -260, maxVelY = -40,
    minAngleVel = -8, maxAngleVel = 8,
    minScaleBegin = 0.8, maxScaleBegin = 1.2, minScaleEnd = 0.2, maxScaleEnd = 0.4,
    lifeTime = 0.9,
    sheet = "particles", sprites = {"SPLINTER_1", "SPLINTER_2", "SPLINTER_3"},
    randomizeBirthPosition = true,
  },
  -- A target knocked out.
  targetPop = {
    gravityX = 0, gravityY = -60,
    minVelX = -90, maxVelX = 90, minVelY = -120, maxVelY = 30,
    minAngleVel = -3, maxAngleVel = 3,
    minScaleBegin = 1.0, maxScaleBegin = 1.6, minScaleEnd = 0.1, maxScaleEnd = 0.3,
    lifeTime = 0.7,
    sheet = "particles", sprites = {"PUFF_1", "PUFF_2", "PUFF_3"}, animation = "lifeTime",
    randomizeBirthPosition = true,
  },
  -- Dust where the projectile lands.
  dust = {
    gravityX = 0, gravityY = 40,
    minVelX = -60, maxVelX = 60, minVelY = -50, maxVelY = -10,
    minAngleVel = -1, maxAngleVel = 1,
    minScaleBegin = 0.6, maxScaleBegin = 1.0, minScaleEnd = 0.0, maxScaleEnd = 0.2,
    lifeTime = 0.5,
    sheet = "particles", sprites = {"DUST_1"},
    randomizeBirthPosition = true,
  },
}
