-- Particle effect types by name (runs into "particleTable"; the game emits them with
-- particles.addParticles, the host moves and draws them in the world). Velocities are pixels
-- per second, gravity pixels per second squared, angular velocities radians per second. The
-- sprites are in sprites/particles.sheet.

-- Debris of a block that broke, by material.
local function debris(sprites)
  return {
    gravityX = 0, gravityY = 500,
    minVelX = -140, maxVelX = 140, minVelY = -260, maxVelY = -40,
    minAngleVel = -8, maxAngleVel = 8,
    minScaleBegin = 0.8, maxScaleBegin = 1.3, minScaleEnd = 0.4, maxScaleEnd = 0.7,
    lifeTime = 0.9,
    sheet = "particles", sprites = sprites,
    randomizeBirthPosition = true,
  }
end

particles = {
  woodBreak = debris({"SPLINTER_1", "SPLINTER_2", "SPLINTER_3"}),
  rockBreak = debris({"CHIP_1", "CHIP_2"}),
  lightBreak = debris({"SHARD_1", "SHARD_2"}),
  -- A target knocked out: a puff that grows through its three pictures.
  targetPop = {
    gravityX = 0, gravityY = -60,
    minVelX = -90, maxVelX = 90, minVelY = -120, maxVelY = 30,
    minAngleVel = -3, maxAngleVel = 3,
    minScaleBegin = 1.0, maxScaleBegin = 1.6, minScaleEnd = 0.3, maxScaleEnd = 0.5,
    lifeTime = 0.7,
    sheet = "particles", sprites = {"PUFF_1", "PUFF_2", "PUFF_3"}, animation = "lifeTime",
    randomizeBirthPosition = true,
  },
  -- Dust where the shot hits.
  dust = {
    gravityX = 0, gravityY = 40,
    minVelX = -60, maxVelX = 60, minVelY = -50, maxVelY = -10,
    minAngleVel = -1, maxAngleVel = 1,
    minScaleBegin = 0.8, maxScaleBegin = 1.4, minScaleEnd = 0.2, maxScaleEnd = 0.4,
    lifeTime = 0.6,
    sheet = "particles", sprites = {"DUST_1", "DUST_2"},
    randomizeBirthPosition = true,
  },
}
