-- Particle effect types by name.
particles = {}
