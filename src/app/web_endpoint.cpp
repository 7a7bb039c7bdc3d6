// Addresses of the tool's own web pages, from the build settings.
#include "app/web_endpoint.h"

#include "app/build_settings.h"

namespace velkor {

std::string About_Page_Address() {
    return std::string(VELKOR_WEB_HOST) + "/Velkor/Patch_console.php";
}

std::string Statistics_Page_Address() {
    return std::string(VELKOR_WEB_HOST) + "/Velkor/statistics_console.html";
}

const std::string& Default_Click_Hex() {
    static const std::string hex = VELKOR_DEFAULT_CLICK_HEX;
    return hex;
}

}  // namespace velkor
