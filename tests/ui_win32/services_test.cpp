// The Windows services behind the tool's interfaces, on the real system calls: message boxes,
// the clipboard, waits, the single-instance mark, opening web pages, fetching while the
// windows stay alive.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "net/event_loop_page_fetcher.h"
#include "net/page_fetcher.h"
#include "platform/win32/wide_text.h"
#include "support/http_server.h"
#include "ui_win32/handles.h"
#include "ui_win32/resource_ids.h"
#include "ui_win32/win32_address_opener.h"
#include "ui_win32/win32_clipboard.h"
#include "ui_win32/win32_event_runner.h"
#include "ui_win32/win32_message_box.h"
#include "ui_win32/win32_single_instance.h"
#include "ui_win32/win32_timer.h"
#include "ui_win32/win32_wait.h"
#include "ui_win32/window_base.h"
#include "window_fixtures.h"

namespace velkor {
namespace {

// Presses button `id` of the message box titled `title` once it shows, from another thread
// (the box runs its own loop on this one); reads its text first.
class Box_Answerer {
  public:
    Box_Answerer(std::wstring title, int id)
        : thread_([this, title = std::move(title), id] {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              HWND box = nullptr;
              while (box == nullptr && std::chrono::steady_clock::now() < deadline) {
                  box = FindWindowW(L"#32770", title.c_str());
                  if (box == nullptr) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  }
              }
              if (box == nullptr) {
                  return;
              }
              wchar_t shown[512] = {};
              GetDlgItemTextW(box, 0xFFFF, shown, 512);  // the text's static
              text = win32::Narrow(shown);
              found_button = GetDlgItem(box, id) != nullptr;
              PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
          }) {}
    ~Box_Answerer() { Join(); }
    // Once joined, what it found is there to read.
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::string text;
    bool found_button = false;

  private:
    std::thread thread_;
};

TEST(Win32MessageBox, AnswersAreTheButtonsPressed) {
    struct Case {
        Message_Buttons buttons;
        Message_Icon icon;
        int pressed;
        Message_Answer answer;
    };
    const Case cases[] = {
        {Message_Buttons::Ok, Message_Icon::Information, IDOK, Message_Answer::Ok},
        {Message_Buttons::Yes_No, Message_Icon::Question, IDNO, Message_Answer::No},
        {Message_Buttons::Yes_No, Message_Icon::Question, IDYES, Message_Answer::Yes},
        {Message_Buttons::Ok_Cancel, Message_Icon::Warning, IDCANCEL, Message_Answer::Cancel},
        {Message_Buttons::Yes_No_Cancel, Message_Icon::None, IDCANCEL, Message_Answer::Cancel},
        {Message_Buttons::Retry_Cancel, Message_Icon::Error, IDRETRY, Message_Answer::Retry},
    };
    Win32_Message_Box boxes;
    int number = 0;
    for (const Case& each : cases) {
        const std::string title = "继续? " + std::to_string(++number);
        Box_Answerer answerer(win32::Widen(title), each.pressed);
        const Message_Answer answer =
            boxes.Show("第一行\r\nsecond line", title, each.icon, each.buttons);
        answerer.Join();
        EXPECT_TRUE(answerer.found_button) << title;
        EXPECT_EQ(answer, each.answer) << title;
        EXPECT_EQ(answerer.text, "第一行\r\nsecond line") << title;
    }
}

TEST(Win32Clipboard, HoldsTheTextAsUnicode) {
    Win32_Clipboard clipboard;
    for (const std::string& text :
         {std::string("203.0.113.6 dl.example\r\n203.0.113.6 cdn.example\r\n"),
          std::string("address=/dl.example/203.0.113.6 # 规则"), std::string()}) {
        ASSERT_TRUE(clipboard.Set_Text(text));
        // Owned by a window: Windows refuses text on a clipboard emptied for no window.
        EXPECT_NE(GetClipboardOwner(), nullptr);
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        ASSERT_NE(data, nullptr);
        const auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
        const std::string held = win32::Narrow(wide);
        GlobalUnlock(data);
        CloseClipboard();
        EXPECT_EQ(held, text);
    }
}

TEST(Win32Wait, WaitsWhileMessagesAreHandledAndLeavesTheQuitForTheLoop) {
    Win32_Wait wait;
    int ticks = 0;
    Win32_Timer timer([&] { ++ticks; });
    timer.Set_Period_Ms(20);
    const auto start = std::chrono::steady_clock::now();
    wait.Wait_Ms(250);
    const auto waited = std::chrono::steady_clock::now() - start;
    timer.Set_Period_Ms(0);
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(timer.Period_Ms(), 0);

    // The program is told to end: the wait returns at once and the quit stays posted.
    PostQuitMessage(7);
    const auto before_quit = std::chrono::steady_clock::now();
    wait.Wait_Ms(10000);
    EXPECT_LT(std::chrono::steady_clock::now() - before_quit, std::chrono::seconds(5));
    MSG quit{};
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 7u);
}

TEST(Win32SingleInstance, LaterCopiesAreRefusedAndAskTheRunningOneToShowItself) {
    std::random_device random;
    const std::string name = "Velkor_Consoles_DNS_test_" + std::to_string(random());
    int restored = 0;
    {
        Win32_Single_Instance running;
        running.Set_Restore_Handler([&] { ++restored; });
        ASSERT_TRUE(running.Claim(name));
        Win32_Single_Instance later;
        EXPECT_FALSE(later.Claim(name));
        later.Ask_Running_Copy_To_Restore();
        EXPECT_EQ(restored, 1);
    }
    // The running copy has ended: the name is free again.
    Win32_Single_Instance next;
    EXPECT_TRUE(next.Claim(name));
}

TEST(Win32AddressOpener, OnlyWebAddressesAndEachAsOneArgument) {
    struct Case {
        std::string address;
        std::optional<std::wstring> opened;
    };
    const Case cases[] = {
        {"https://velkor.example/Velkor/Patch_console.php",
         L"https://velkor.example/Velkor/Patch_console.php"},
        {"HTTP://ad.example/?a=1&b=2#top", L"HTTP://ad.example/?a=1&b=2#top"},
        {"http://g.example/教程", L"http://g.example/%E6%95%99%E7%A8%8B"},
        // A quote or a space cannot end the browser's argument.
        {"http://x.example/\" --some-switch", L"http://x.example/%22%20--some-switch"},
        {"file:///C:/Windows/System32/calc.exe", std::nullopt},
        {"C:\\Windows\\notepad.exe", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"http://", std::nullopt},
        {"https:///no-host", std::nullopt},
        {"http://a.example/\r\nline", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(Web_Address_For_Opening(each.address), each.opened) << each.address;
    }
    Win32_Address_Opener opener;
    EXPECT_FALSE(opener.Open("file:///C:/Windows/System32/calc.exe"));
}

// The fetch runs on a thread of its own: the interface thread keeps handling its messages
// (here a timer's) until the answer comes.
TEST(Win32EventLoopPageFetcher, WindowsStayAliveWhileTheFetchWaits) {
    testing::Http_Server server;
    server.Serve("/slow",
                 testing::Http_Response::Text("late answer").After(std::chrono::milliseconds(600)));
    server.Serve("/bytes", testing::Http_Response::Text("abc"));
    Http_Page_Fetcher http;
    Event_Loop_Page_Fetcher fetcher(http, Run_Handling_Messages);
    int ticks = 0;
    Win32_Timer timer([&] { ++ticks; });
    timer.Set_Period_Ms(30);
    std::string address = server.Url("/slow");
    EXPECT_EQ(fetcher.Fetch_Page(address), "late answer");
    timer.Set_Period_Ms(0);
    EXPECT_GE(ticks, 5);
    std::string bytes_address = server.Url("/bytes");
    EXPECT_EQ(fetcher.Fetch_Bytes(bytes_address), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

// What every program showing the window carries: the manifest (common controls 6, per-monitor
// DPI awareness), the program's icon and the version.
TEST(Win32ProgramResources, ManifestIconAndVersion) {
    // Per-monitor awareness (Windows gives its second version, which Wine 8 does not tell
    // apart).
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
    // Common controls 6: the manifest's dependency redirects comctl32 to its side-by-side
    // assembly.
    ACTCTX_SECTION_KEYED_DATA redirected{};
    redirected.cbSize = sizeof(redirected);
    EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                         L"comctl32.dll", &redirected));

    for (UINT dpi : {96u, 144u, 192u}) {
        for (bool large : {false, true}) {
            ui_win32::Unique_Icon icon(ui_win32::Load_Program_Icon(large, dpi));
            ASSERT_NE(icon, nullptr) << dpi;
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(icon.get(), &info));
            BITMAP bitmap{};
            GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
            EXPECT_EQ(bitmap.bmWidth, GetSystemMetricsForDpi(large ? SM_CXICON : SM_CXSMICON, dpi));
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
    }

    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    std::vector<std::uint8_t> block(GetFileVersionInfoSizeW(path, &ignored));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 1u);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 5u);
    wchar_t* product = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_EQ(std::wstring(product), L"Velkor Consoles DNS");
}

}  // namespace
}  // namespace velkor
