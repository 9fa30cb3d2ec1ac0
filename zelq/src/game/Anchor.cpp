/*
 * Turns an anchor name such as "TOP" or "RIGHT" into the vertical or horizontal value of an
 * Anchor, by exact lookup in a fixed table of names.
 */
#include <game/Anchor>
#include <lang/Exception>

#include <cstring>

namespace game
{

namespace
{

struct AnchorName
{
    const char* name;
    bool vertical;
    int value;
};

const AnchorName ANCHOR_NAMES[] = {
    {"TOP", true, Anchor::TOP},       {"VCENTER", true, Anchor::VCENTER}, {"BOTTOM", true, Anchor::BOTTOM},
    {"BASELINE", true, Anchor::BASELINE}, {"VPIVOT", true, Anchor::VPIVOT}, {"LEFT", false, Anchor::LEFT},
    {"HCENTER", false, Anchor::HCENTER}, {"RIGHT", false, Anchor::RIGHT}, {"HPIVOT", false, Anchor::HPIVOT},
};

} // namespace

void Anchor::parse(const char* name)
{
    if (!name || !*name)
        return;
    for (const AnchorName& anchor : ANCHOR_NAMES)
    {
        // Each name sets only its own axis, so one parse per name can set both axes, in either
        // order.
        if (std::strcmp(anchor.name, name) == 0)
        {
            (anchor.vertical ? vertical : horizontal) = anchor.value;
            return;
        }
    }
    // A null or empty name changes nothing, and any other unlisted name throws.
    throw lang::Exception(lang::Format("Invalid anchor: {0}", lang::String(name)));
}

} // game
