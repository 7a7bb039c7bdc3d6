// QDesktopServices::openUrl: the desktop picks the browser, no shell is involved.
#include "ui/qt_address_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace velkor {

bool Qt_Address_Opener::Open(const std::string& address) {
    QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    // Only web pages: an address from the catalogue must not open local files or programs.
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

}  // namespace velkor
