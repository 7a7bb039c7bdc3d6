// The DNS service without the window, exactly as "velkor-consoles-dns --serve" runs it, but
// with the catalogue, folders and server program a test names (the built-in sources of a test
// build point at the product's own web endpoint):
//
//   serve_driver RUN_DIR FILES_DIR MARK_DIR CATALOGUE_URL PROGRAM_NAME
//
// Its language follows the locale, its exit status is the service's (Headless_Exit).
#include <iostream>

#include "app/headless_service.h"
#include "catalogue/cipher.h"
#include "platform/locale.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: serve_driver RUN_DIR FILES_DIR MARK_DIR CATALOGUE_URL PROGRAM_NAME\n";
        return 2;
    }
    velkor::Headless_Setup setup;
    setup.folders.run_directory = argv[1];
    setup.folders.files_directory = argv[2];
    setup.mark_directory = argv[3];
    const std::string source = velkor::Encipher_Text(argv[4]);
    setup.sources = {source, source, source};
    setup.program_name = argv[5];
    setup.system_lcid = velkor::System_Default_Lcid();
    return static_cast<int>(velkor::Run_Headless_Service(setup));
}
