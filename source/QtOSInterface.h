#ifndef QTOSINTERFACE_H
#define QTOSINTERFACE_H

#include <framework/OSInterface>

/**
 * The platform services of the program: neutral on this platform, plus the desktop's choice of
 * the data directory (--data, or the demo data when the installed game is missing).
 */
class QtOSInterface : public framework::OSInterface
{
public:
    QtOSInterface();
    ~QtOSInterface() override;

    lang::String resourceRoot() const override { return lang::String(); }
    void setResolution(int, int) override {}
    void setGameInactive(bool) override {}
    bool isSoundDisabled() const override { return false; }

    /** The --data directory when given; else the configured one when it exists; else the demo
        data directory when that exists; else the configured one. */
    lang::String dataDirectory(const lang::String& configured) const override;

    void setDataDirectoryOverride(const lang::String& directory) { m_dataOverride = directory; }
    void setDemoDataDirectory(const lang::String& directory) { m_demoData = directory; }
    /** The installed data directory, or the demo's from a build tree. */
    lang::String hostDataDirectory(const lang::String& configured) const override;

private:
    lang::String m_dataOverride;
    lang::String m_demoData;
};

#endif
