// Program entry: builds the services, the main window, runs the start-up sequence and the
// event loop.
#include <QApplication>

#include "app/active_rules_actions.h"
#include "app/app_state.h"
#include "app/start_up_sequence.h"
#include "app/statistics_visit.h"
#include "app/web_endpoint.h"
#include "catalogue/catalogue_loading.h"
#include "catalogue/cipher.h"
#include "net/page_fetcher.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/run_directory.h"
#include "ui/main_window.h"
#include "ui/qt_address_opener.h"
#include "ui/qt_clipboard.h"
#include "ui/qt_message_box.h"
#include "ui/qt_single_instance.h"
#include "ui/qt_wait.h"

// Every service is a local of main and outlives application.exec(), so the references and lambdas
// handed to the window and the actions stay valid for the whole event loop.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkor_Consoles_DNS"));

    velkor::App_State state;
    velkor::System_Clock clock;
    velkor::Qt_Wait wait;
    velkor::Qt_Address_Opener opener;
    velkor::Qt_Single_Instance single_instance;
    velkor::Later_Start_Up_Steps later_steps;
    velkor::Http_Page_Fetcher fetcher;

    // The window is built before the message box, which uses it as its parent. single_instance
    // calls the restore handler to bring this window forward.
    velkor::Main_Window window(state, wait, clock, opener);
    velkor::Qt_Message_Box boxes(&window);
    single_instance.Set_Restore_Handler([&window] { window.Restore(); });

    velkor::Start_Up_Settings settings;
    settings.system_lcid = velkor::System_Default_Lcid();
    settings.run_directory = velkor::Run_Directory();
    settings.sources = velkor::Built_In_Catalogue_Addresses();
    settings.pass_phrase = velkor::Built_In_Pass_Phrase();
    settings.default_click_hex = velkor::Default_Click_Hex();
    // Lets the start-up sequence keep the interface responsive between its steps by handling
    // pending events.
    const auto process_events = [] { QCoreApplication::processEvents(); };
    velkor::Start_Up_Services services{window,      boxes,   single_instance, clock,
                                       later_steps, fetcher, process_events};

    // Another running copy ends quietly with 0, and a missing companion file or catalogue ends
    // with 1. Only Running goes on to the window.
    switch (velkor::Run_Start_Up_Sequence(state, settings, services)) {
        case velkor::Start_Up_End::Running:
            break;
        case velkor::Start_Up_End::Another_Copy_Running:
            return 0;
        case velkor::Start_Up_End::No_Companion_File:
        case velkor::Start_Up_End::No_Catalogue:
            return 1;
    }

    // Started only once the start-up sequence reports Running, with the same fetcher it used.
    velkor::Statistics_Visit statistics(fetcher);
    statistics.Start(velkor::Statistics_Page_Address());

    // Apply, Clean, the double-click delete and the first listing of the active rules. The
    // popup menu's clear-all and export entries call Confirm_And_Clear_All and Export on it.
    velkor::Qt_Clipboard clipboard;
    velkor::Active_Rules_Actions active_rules(state, window, boxes, wait, clipboard,
                                              settings.run_directory);
    window.Connect_Active_Rules(active_rules);
    // Both listings wait until the window is first activated, later_steps first, so they run after
    // show() and activateWindow().
    window.Set_First_Activation([&later_steps, &active_rules] {
        later_steps.List_Active_Rules();
        active_rules.List_Active_Rules();
    });
    window.show();
    window.activateWindow();
    application.exec();
    return 0;
}
