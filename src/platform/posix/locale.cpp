// The locale on Linux: the POSIX messages locale mapped to a Windows locale identifier.
#include "platform/locale.h"

namespace velkor {

std::uint32_t System_Default_Lcid() {
    return Lcid_From_Posix_Locale(Posix_Messages_Locale());
}

}  // namespace velkor
