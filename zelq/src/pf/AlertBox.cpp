/*
 * Shows no alert on this platform: show reports -1 at once, to the listener when one is given and
 * as its result.
 */
#include "PlatformImpl.h"
#include <pf/AlertBox>

namespace pf
{

AlertBox::AlertBox() : m_impl(new AlertBoxImpl)
{
}

AlertBox::~AlertBox()
{
}

int AlertBox::show(const lang::String&, const lang::String&, int, AlertBoxListener* listener)
{
    if (listener)
        listener->alertBoxClosed(this, -1);
    return -1;
}

} // pf
