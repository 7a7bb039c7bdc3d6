// Program entry: builds the services, the main window, runs the start-up sequence and the
// event loop.
#include <QApplication>

#include "app/app_state.h"
#include "app/start_up_sequence.h"
#include "app/statistics_visit.h"
#include "app/web_endpoint.h"
#include "catalogue/catalogue_loading.h"
#include "catalogue/cipher.h"
#include "measure/ip_database_lookup.h"
#include "net/page_fetcher.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/run_directory.h"
#include "ui/main_window.h"
#include "ui/menu_wiring.h"
#include "ui/qt_address_opener.h"
#include "ui/qt_message_box.h"
#include "ui/qt_single_instance.h"
#include "ui/qt_wait.h"

namespace {

// The start-up steps whose work is done by the window's modules.
class Window_Later_Steps final : public velkor::Later_Start_Up_Steps {
  public:
    explicit Window_Later_Steps(velkor::Menu_Wiring& menu) : menu_(menu) {}
    void Build_Popup_Menu() override { menu_.Build_Popup_Menu(); }

  private:
    velkor::Menu_Wiring& menu_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkor_Consoles_DNS"));

    velkor::App_State state;
    velkor::System_Clock clock;
    velkor::Qt_Wait wait;
    velkor::Qt_Address_Opener opener;
    velkor::Qt_Single_Instance single_instance;
    velkor::Http_Page_Fetcher fetcher;

    velkor::Main_Window window(state, wait, clock, opener);
    velkor::Qt_Message_Box boxes(&window);
    velkor::Ip_Location_Database locations(
        boxes, velkor::Run_Directory() / std::string(velkor::k_ip_database_file_name));
    velkor::Menu_Wiring menu(
        state, window, boxes, wait, clock, opener, [&locations](const std::string& address) {
            velkor::Ip_Location_Result result = locations.Lookup_Ip_Location(address);
            return velkor::Location_Answer{result.location, result.end_program};
        });
    Window_Later_Steps later_steps(menu);
    single_instance.Set_Restore_Handler([&window] { window.Restore(); });

    velkor::Start_Up_Settings settings;
    settings.system_lcid = velkor::System_Default_Lcid();
    settings.run_directory = velkor::Run_Directory();
    settings.sources = velkor::Built_In_Catalogue_Addresses();
    settings.pass_phrase = velkor::Built_In_Pass_Phrase();
    settings.default_click_hex = velkor::Default_Click_Hex();
    const auto process_events = [] { QCoreApplication::processEvents(); };
    velkor::Start_Up_Services services{window,      boxes,   single_instance, clock,
                                       later_steps, fetcher, process_events};

    switch (velkor::Run_Start_Up_Sequence(state, settings, services)) {
        case velkor::Start_Up_End::Running:
            break;
        case velkor::Start_Up_End::Another_Copy_Running:
            return 0;
        case velkor::Start_Up_End::No_Companion_File:
        case velkor::Start_Up_End::No_Catalogue:
            return 1;
    }

    velkor::Statistics_Visit statistics(fetcher);
    statistics.Start(velkor::Statistics_Page_Address());

    window.Set_First_Activation([&later_steps] { later_steps.List_Active_Rules(); });
    window.show();
    window.activateWindow();
    application.exec();
    return 0;
}
