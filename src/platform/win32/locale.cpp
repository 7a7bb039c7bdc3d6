// The locale on Windows: the user's interface language, as the system names it.
#include "platform/locale.h"

#include <windows.h>

namespace velkor {

std::uint32_t System_Default_Lcid() {
    return MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
}

}  // namespace velkor
