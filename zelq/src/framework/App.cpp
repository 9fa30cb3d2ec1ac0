/*
 * Holds the base application state that the platform layer drives: held keys, active touches, the
 * quit request, the first failure message and the data path. The constructor registers the object
 * as the global App instance. Platform code reports keys through dispatchKey(), which calls
 * keyDown() or keyUp() only when a key's state changes. The touch handlers keep m_touches matched
 * by touch id, and any focus change clears both keys and touches.
 */
#include <framework/App>
#include <framework/OSInterface>
#include <lang/GlobalStorage>
#include <cstring>

namespace framework
{

namespace
{

// Indexed by key code, so keyName() expects a key from 0 to KEY_COUNT - 1.
const char* const s_keyNames[KEY_COUNT] = {
    "NONE",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "PAGEDOWN", "PAGEUP", "HOME", "END", "INSERT", "DELETE", "RETURN", "SHIFT", "CONTROL", "TAB",
    "SPACE", "BACKSPACE", "PAUSE", "ESCAPE",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "LEFT", "RIGHT", "UP", "DOWN", "LBUTTON", "MBUTTON", "RBUTTON",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "MULTIPLY", "ADD", "SUBTRACT", "DIVIDE", "LEFTSOFT", "RIGHTSOFT", "MIDDLE", "ASTERISK", "HASH",
    "CLEAR", "EDIT", "SEND", "VOLUME_UP", "VOLUME_DOWN", "KEY_GAMING_A", "KEY_GAMING_B",
    "KEY_BACK", "KEY_MENU", "KEY_ALT", "DASH",
};

// A linear search by id that returns -1 when the id is absent, so moves or ends of unknown touches
// are ignored.
int indexOfTouch(const lang::Array<TouchEvent>& touches, int id)
{
    for (int i = 0; i < touches.size(); ++i)
    {
        if (touches[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

App::App(OSInterface* os) : m_os(os), m_dataPath(""), m_quit(false), m_exitCode(0)
{
    std::memset(m_keyDown, 0, sizeof(m_keyDown));
    lang::GlobalStorage::sm_instance.m_app = this;
}

App::~App()
{
    // The global is cleared only while it still points here, so a newer App stays registered.
    if (lang::GlobalStorage::sm_instance.m_app == this)
        lang::GlobalStorage::sm_instance.m_app = nullptr;
}

void App::keyDown(int)
{
}

void App::keyUp(int)
{
}

void App::pointerMoved(int, int)
{
}

void App::touchBegan(const TouchEvent& touch)
{
    m_touches.add(touch);
}

void App::touchMoved(const TouchEvent& touch)
{
    const int i = indexOfTouch(m_touches, touch.id);
    if (i >= 0)
        m_touches[i] = touch;
}

void App::touchEnded(const TouchEvent& touch)
{
    const int i = indexOfTouch(m_touches, touch.id);
    if (i >= 0)
        m_touches.remove(i);
}

void App::focusChanged(bool)
{
    std::memset(m_keyDown, 0, sizeof(m_keyDown));
    m_touches.clear();
}

bool App::setActive(bool)
{
    return true;
}

void App::exit(int code)
{
    m_exitCode = code;
    m_quit = true;
}

void App::fail(const lang::String& title, const lang::String& text)
{
    // Only the first failure is kept, and an empty title becomes "Error".
    if (failed())
        return;
    m_failureTitle = title.empty() ? lang::String("Error") : title;
    m_failureText = text;
}

void App::setDataPath(const lang::String& path)
{
    // The OS layer may map the configured path; with no OS layer the path is used as it is.
    m_dataPath = io::PathName(m_os ? m_os->dataDirectory(path) : path);
}

lang::String App::dataPath(const lang::String& relative) const
{
    const lang::String root = m_os ? m_os->resourceRoot() : lang::String();
    // Joins the OS resource root, the data path and the relative name, in that order.
    const io::PathName dir(root, lang::String(m_dataPath.toString()));
    return io::PathName(lang::String(dir.toString()), relative).toString();
}

App* App::instance()
{
    return lang::GlobalStorage::sm_instance.m_app;
}

const char* App::keyName(int key)
{
    return s_keyNames[key];
}

void App::dispatchKey(App* app, int key, bool down)
{
    if (key == KEY_NONE || !app)
        return;
    // A repeated down report for a key already held calls keyDown() only once, but the state is
    // stored every time.
    if (down && !app->isKeyDown(key))
        app->keyDown(key);
    else if (!down && app->isKeyDown(key))
        app->keyUp(key);
    app->setKeyDown(key, down);
}

} // framework
