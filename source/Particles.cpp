#include "Particles.h"

Particles::Particles(lua::LuaState* state, GameLua* game, game::Resources* resources)
    : lua::LuaObject(state), m_game(game), m_resources(resources), m_softLimitFactor(0.5f), m_softLimit(40),
      m_hardLimit(125)
{
    registerLuaMethod("addParticles", this, &Particles::addParticles);
    registerLuaMethod("setSoftLimit", this, &Particles::setSoftLimit);
    registerLuaMethod("setHardLimit", this, &Particles::setHardLimit);
    state->getGlobals().setTable("particles", *this);
}

Particles::~Particles()
{
}

void Particles::update(bool, float)
{
}

void Particles::draw(gr::Context*, bool)
{
}

void Particles::clear()
{
}

void Particles::addParticles(lang::String, float, float, float, float, float, float, bool, bool)
{
}

void Particles::setSoftLimit(float limit, float factor)
{
    m_softLimit = int(limit);
    m_softLimitFactor = factor;
}

void Particles::setHardLimit(float limit)
{
    m_hardLimit = int(limit);
}
