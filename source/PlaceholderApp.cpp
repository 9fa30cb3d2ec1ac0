// Stand-in for the game application until GameApp exists: it defines the game's two hooks and
// an application that clears the screen every frame. GameApp.cpp replaces this file (delete it
// then; the hooks are declared in <framework/App>).
#include <framework/App>
#include <framework/AppConfig>
#include <gr/Context>

namespace
{

const uint32_t CLEAR_COLOUR = 0xFF2E5A88;

class PlaceholderApp : public framework::App
{
public:
    explicit PlaceholderApp(framework::OSInterface* os) : App(os) {}

    void update(gr::Context* context, float) override
    {
        context->clear(CLEAR_COLOUR, true, true, true);
        context->present();
    }

    void keyDown(int key) override
    {
        if (key == framework::KEY_BACK)
            exit(0);
    }
};

} // namespace

void framework::configureApp(AppConfig& config, OSInterface&)
{
    config.fullscreen = true;
    config.orientation = 0;
    config.serviceName = "com.velmora.skyfowl";
}

framework::App* framework::createApp(OSInterface& os, gr::Context*)
{
    return new PlaceholderApp(&os);
}
