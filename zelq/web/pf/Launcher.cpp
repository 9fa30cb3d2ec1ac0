// Opening a URL in the browser build: a new tab.
#include "PlatformImpl.h"
#include <pf/Launcher>
#include <emscripten.h>

namespace pf
{

Launcher::Launcher() : m_impl(new LauncherImpl)
{
}

Launcher::~Launcher()
{
}

bool Launcher::openURL(const lang::String& url)
{
    // Only web addresses: a script must not run javascript: or data: URLs in the page.
    if (!url.startsWith("http://") && !url.startsWith("https://"))
        return false;
    return EM_ASM_INT({ return window.open(UTF8ToString($0), "_blank") ? 1 : 0; }, url.c_str()) != 0;
}

} // pf
