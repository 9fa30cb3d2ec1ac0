/*
 * Hands a URL to the desktop's default handler through Qt, reading its bytes as Latin-1.
 */
#include "PlatformImpl.h"
#include <pf/Launcher>
#include <QDesktopServices>
#include <QString>
#include <QUrl>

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
    return QDesktopServices::openUrl(QUrl(QString::fromLatin1(url.c_str(), url.length())));
}

} // pf
