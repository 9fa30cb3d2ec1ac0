// A running game (no window) whose scripts build physics objects, with collision handlers that
// record what they are told and the damage tables of a small level.
#ifndef PHYSICS_SUPPORT_H
#define PHYSICS_SUPPORT_H

#include "../game/game_support.h"
#include <lua/LuaException>

#include <stdexcept>
#include <string>

namespace physicstest
{

const float STEP = 1.0f / 30.0f;

// Collisions are recorded as lines "kind first second impact flag" (block: damaged; bird: damage).
const char* const LEVEL_LUA = R"(
blockTable = {damageFactors = {
  red = {damageMultiplier = {wood = 2}, velocityMultiplier = {wood = 0.5}},
  plain = {damageMultiplier = {}, velocityMultiplier = {}}}}
scoreTable = {blocks = {score = 0}}
collisions = {}
local function record(kind, a, b, impact, flag)
  table.insert(collisions, kind .. ' ' .. a .. ' ' .. b .. ' ' .. tostring(impact) .. ' ' .. tostring(flag))
end
-- Which object Box2D calls A is its own business: blocks are recorded by name order.
function blockCollision(a, b, impact, damaged)
  if a > b then a, b = b, a end
  record('block', a, b, impact, damaged)
  if collisionHook then collisionHook() end
end
function birdCollision(a, b, impact, damage) record('bird', a, b, impact, damage) end
-- With removeBroken, broken blocks go after the step, as the game's scripts do it.
function removeBlocks()
  steps = steps + 1
  if not removeBroken then return end
  for name, o in pairs(objects.world) do
    if type(o.strength) == 'number' and o.strength < 0 then
      removeObject(name)
      objects.world[name] = nil
    end
  end
end
)";

class PhysicsFixture : public gametest::GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        start();
        run(LEVEL_LUA);
        run("setPhysicsEnabled(true)");
    }

    GameLua::RenderObjectData& object(const char* name)
    {
        GameLua::RenderObjectData* record = game().getRenderObject(name);
        if (!record)
            throw std::runtime_error(std::string("no object ") + name);
        return *record;
    }

    b2Body* body(const char* name) { return object(name).body; }

    /** The message of the Lua error that running text raises ("" when it raises none). */
    std::string errorOf(const std::string& text)
    {
        try
        {
            run(text);
        }
        catch (const lua::LuaException& e)
        {
            return e.getMessage().c_str();
        }
        return "";
    }

    /** The recorded collisions, one per line. */
    std::string collisions() { return eval("table.concat(collisions, '\\n')"); }

    void steps(int count) { frames(count, STEP); }
};

} // namespace physicstest

#endif
