-- Particle effects by name; the host runs this file into particleTable. Velocities are pixels
-- per second (y down), gravity pixels per second squared, life in seconds. The sprites are in
-- sprites/starter.sheet (assets/art/spark.svg).
particles = {
  dust = {
    gravityX = 0, gravityY = 200,
    minVelX = -80, maxVelX = 80, minVelY = -120, maxVelY = -30,
    minAngleVel = -2, maxAngleVel = 2,
    minScaleBegin = 0.8, maxScaleBegin = 1.5, minScaleEnd = 0.2, maxScaleEnd = 0.5,
    lifeTime = 0.8,
    sheet = "starter", sprites = {"spark"},
  },
}
