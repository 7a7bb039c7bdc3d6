// The start-up sequence headless: a recording window, scripted message boxes, a fixed clock,
// a real run directory and the catalogue and banner served by a scripted page fetcher (one test
// fetches them from a real loopback HTTP server).
#include <gtest/gtest.h>

#include <algorithm>

#include "app/start_up_sequence.h"
#include "catalogue/cipher.h"
#include "recording_view.h"
#include "support/fake_message_box.h"
#include "support/http_server.h"
#include "support/scripted_page_fetcher.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::Http_Response;

// Stands in for the single-instance lock. Claim records the name asked for, logs "claim" and
// answers with first_copy. Setting first_copy false drives the sequence down its already-running
// path, which must then log "ask restore".
class Fake_Single_Instance final : public Single_Instance {
  public:
    explicit Fake_Single_Instance(std::vector<std::string>& log) : log_(log) {}
    bool Claim(const std::string& name) override {
        claimed_name = name;
        log_.push_back("claim");
        return first_copy;
    }
    void Ask_Running_Copy_To_Restore() override { log_.push_back("ask restore"); }

    // Defaults to true so every fixture run gets past the claim; only the second-copy cases set it
    // false.
    bool first_copy = true;
    std::string claimed_name;

  private:
    std::vector<std::string>& log_;
};

// Every day shows the same advertisement in these catalogues, so today will do.
class Today_Clock final : public Clock {
  public:
    // The tick count is pinned at zero, while Now moves with real time.
    std::int64_t Tick_Ms() const override { return 0; }
    std::chrono::system_clock::time_point Now() const override {
        return std::chrono::system_clock::now();
    }
};

// Puts "box " plus the title into the shared log before passing the call on, so box order can be
// checked against every other step. The wrapped fake keeps the text, icon and buttons and supplies
// the answer.
class Logging_Boxes final : public Message_Box_Service {
  public:
    Logging_Boxes(std::vector<std::string>& log, testing::Fake_Message_Box& boxes)
        : log_(log), boxes_(boxes) {}
    Message_Answer Show(const std::string& text, const std::string& title, Message_Icon icon,
                        Message_Buttons buttons) override {
        log_.push_back("box " + title);
        return boxes_.Show(text, title, icon, buttons);
    }

  private:
    std::vector<std::string>& log_;
    testing::Fake_Message_Box& boxes_;
};

// Replaces the three later steps with log entries, so the tests can see that they run and in which
// order relative to the window and catalogue steps.
class Recording_Later_Steps final : public Later_Start_Up_Steps {
  public:
    explicit Recording_Later_Steps(std::vector<std::string>& log) : log_(log) {}
    void Build_Popup_Menu() override { log_.push_back("popup menu"); }
    void Fill_Address_Lists() override { log_.push_back("address lists"); }
    void Restore_Saved_Positions() override { log_.push_back("saved positions"); }

  private:
    std::vector<std::string>& log_;
};

// The banner section of a catalogue; every day shows advertisement `id`.
struct Banner_Fixture {
    // Seven comma-separated pieces by default; the size stays empty unless a case sets one.
    std::string show = "ad,ad,ad,ad,ad,ad,ad";
    std::string size;
};

// Addresses on the scripted site.
std::string Site(const std::string& path) {
    return "http://rules.test" + path;
}

class StartUp : public ::testing::Test {
  protected:
    // Each test starts from an English locale and a run directory holding libcurl.dll, one of the
    // companion files the sequence checks for, so it gets past that check.
    StartUp() {
        run.write("libcurl.dll", "");
        settings.system_lcid = 1033;
        settings.folders.run_directory = run.path();
        // The sources and the default click address are enciphered with the same built-in phrase
        // handed to the sequence, so it can decipher them back to the rules.test addresses.
        settings.pass_phrase = Built_In_Pass_Phrase();
        settings.sources = {Hex(Site("/console_rules.ini")), Hex(Site("/git.ini")),
                            Hex(Site("/jsd.ini"))};
        settings.default_click_hex = Hex("https://default.click.test/");
    }

    // Enciphers text with the built-in pass phrase, the form in which the settings hold their
    // addresses.
    std::string Hex(const std::string& text) const {
        return Encipher_Text(text, Built_In_Pass_Phrase());
    }

    // A catalogue with both languages' texts, an announcement and a banner.
    std::string Catalogue_Text(const Banner_Fixture& banner = {}) const {
        // Texts for two keys come in both EN and SC. The EN announcement holds a literal
        // backslash-n that the box shows as CR LF, the picture addresses are enciphered like the
        // sources, and the text closes with the end marker the loader requires.
        std::string text =
            "[language]\r\n"
            "Current_Version_EN=Current version\r\n"
            "Current_Version_SC=当前版本\r\n"
            "Check_EN=Check\r\n"
            "Check_SC=检测延迟\r\n"
            "[Announcement]\r\n"
            "EN=first line\\nsecond line\r\n"
            "SC=公告\r\n"
            "[velkor_ad]\r\n"
            "show=" +
            banner.show +
            "\r\n"
            "url_ad=" +
            Hex("https://ad.click.test/") +
            "\r\n"
            "img_ad=" +
            Hex(Site("/ad/primary.png")) +
            "\r\n"
            "img_git_ad=" +
            Hex(Site("/ad/git.png")) +
            "\r\n"
            "img_jsd_ad=" +
            Hex(Site("/ad/jsd.png")) +
            "\r\n"
            "size_ad=" +
            banner.size +
            "\r\n"
            "#end_velkor\r\n";
        return text;
    }

    // Runs the whole sequence over the fixture's services with the fixture's state and settings,
    // returning how it ended.
    Start_Up_End Run() {
        Start_Up_Services services{view, boxes, single_instance, clock, later, fetcher, {}};
        return Run_Start_Up_Sequence(state, settings, services);
    }

    // Number of log entries exactly equal to entry.
    std::size_t Count(const std::string& entry) const {
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), entry));
    }

    testing::Temp_Dir run;
    testing::Scripted_Page_Fetcher fetcher;
    // One log shared by the view, the boxes, the instance lock and the later steps, so its order
    // is the order of calls across all of them.
    std::vector<std::string> log;
    testing::Recording_View view{log};
    testing::Fake_Message_Box fake_boxes;
    Logging_Boxes boxes{log, fake_boxes};
    Fake_Single_Instance single_instance{log};
    Today_Clock clock;
    Recording_Later_Steps later{log};
    Start_Up_Settings settings;
    App_State state;
};

// The catalogue's show list is all null, so no banner is fetched and the expected log holds no
// banner step.
TEST_F(StartUp, RunsEveryStepInOrder) {
    fetcher.Serve(Site("/console_rules.ini"),
                  Catalogue_Text({"null,null,null,null,null,null,null", ""}));
    ASSERT_EQ(Run(), Start_Up_End::Running);

    // Keys the catalogue lacks, such as Apply, are set to empty text. The height is 420 because
    // the run directory has no hosts file.
    const std::vector<std::string> expected = {
        "claim",
        "icon buttons",
        "text Check=Check",
        "text Apply=",
        "text Clean=",
        "text Start_Service=",
        "text Blog=",
        "text 标签1=",
        "column Listbox_1.0=",
        "column Listbox_1.1=",
        "column Listbox_1.2=",
        "column Listbox_2.0=",
        "item LISTEN_IP=",
        "item UPSTREAM_DNS=",
        "popup menu",
        "box Announcement",
        "country rows",
        "caption Velkor Vururure DNS - Checking Mode: TCP - Ver.1.5",
        "row Listbox_2=loading!",
        "row Listbox_2=click the lower left icon to begin!",
        "column hosts_list.0=Rules currently in active - double click to delete",
        "address lists",
        "saved positions",
        "height 420",
    };
    EXPECT_EQ(log, expected);

    // The claimed name is fixed, and the mode, version, port and switch here are the sequence's
    // own starting values rather than catalogue values.
    EXPECT_EQ(single_instance.claimed_name, "Brenwald770_Velkor_Consoles_DNS");
    EXPECT_EQ(state.checking_mode, "TCP");
    EXPECT_EQ(state.version_label, "1.5");
    EXPECT_EQ(state.current_rule.port, 80);
    EXPECT_TRUE(state.ssl_check_switch);
    EXPECT_EQ(state.catalogue_source, Catalogue_Source::Primary);

    ASSERT_EQ(fake_boxes.shown.size(), 1u);
    // Worked example: version label 1.5 gives "Current version: V1.5", then a blank line, then the
    // announcement with its backslash-n turned into CR LF.
    EXPECT_EQ(fake_boxes.shown[0].text, "Current version: V1.5\r\n\r\nfirst line\r\nsecond line");
    EXPECT_EQ(fake_boxes.shown[0].icon, Message_Icon::Information);

    const auto& hints = view.rows["Listbox_2"];
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0][0], "Right click on any location or");

    // The 234 country rows do not come from the catalogue, which has none; each row pairs an
    // English and a Chinese name.
    const auto& countries = view.rows["Listbox_3"];
    ASSERT_EQ(countries.size(), 234u);
    EXPECT_EQ(countries.front(), (std::vector<std::string>{"Afghanistan", "阿富汗"}));
    EXPECT_EQ(countries.back(), (std::vector<std::string>{"Asia", "亚洲"}));
    auto china =
        std::find(countries.begin(), countries.end(), std::vector<std::string>{"China", "中国"});
    EXPECT_NE(china, countries.end());
}

// LCID 2052 selects the SC texts for the caption, the box title and text, the column title and the
// hints, which shrink to a single row.
TEST_F(StartUp, SpeaksChineseForTheChineseLocale) {
    settings.system_lcid = 2052;
    fetcher.Serve(Site("/console_rules.ini"), Catalogue_Text({"a,b,c,d,e,f", ""}));
    ASSERT_EQ(Run(), Start_Up_End::Running);

    EXPECT_EQ(state.language_code, "SC");
    EXPECT_EQ(view.caption, "Velkor Vururure DNS - 测速模式: TCP - Ver.1.5");
    EXPECT_EQ(view.texts["Check"], "检测延迟");
    ASSERT_EQ(fake_boxes.shown.size(), 1u);
    EXPECT_EQ(fake_boxes.shown[0].title, "公告信息");
    EXPECT_EQ(fake_boxes.shown[0].text, "当前版本: V1.5\r\n\r\n公告");
    const auto& hints = view.rows["Listbox_2"];
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0][0], "右击任意位置/点击左下角图标开始!");
    EXPECT_EQ((view.column_titles[{"hosts_list", 0}]), "当前已生效规则 - 双击可删除");
}

// A catalogue with no Announcement section still gives the box: the version line and the blank
// line, followed by nothing.
TEST_F(StartUp, AnEmptyAnnouncementStillShowsTheVersionBox) {
    fetcher.Serve(Site("/console_rules.ini"),
                  "[language]\r\nCurrent_Version_EN=Version\r\n#end_velkor\r\n");
    ASSERT_EQ(Run(), Start_Up_End::Running);
    ASSERT_EQ(fake_boxes.shown.size(), 1u);
    EXPECT_EQ(fake_boxes.shown[0].text, "Version: V1.5\r\n\r\n");
}

// Besides Running, the sequence can stop for a second copy, a missing companion file or no
// catalogue. Each case builds its own directory, fetcher, view and log so the cases share no
// state.
TEST_F(StartUp, EndsAtEachOfItsThreePlaces) {
    struct Case {
        const char* name;
        std::uint32_t lcid;
        bool first_copy;
        bool companion_file;
        bool catalogue_served;
        Start_Up_End end;
        const char* last_text;
        const char* last_title;
        Message_Icon icon;
    };
    // The second-copy cases still have a companion file and a served catalogue, so ending there
    // shows the claim is checked before both. Their box title is the same in either language.
    const Case cases[] = {
        {"second copy", 1033, false, true, true, Start_Up_End::Another_Copy_Running,
         "The program is already running", "提示", Message_Icon::Information},
        {"second copy SC", 2052, false, true, true, Start_Up_End::Another_Copy_Running,
         "程序已在运行中", "提示", Message_Icon::Information},
        {"no companion file", 1033, true, false, true, Start_Up_End::No_Companion_File,
         "Dependency file( velkor_IP.dat / Velkor_Consoles_DNS.coredns / libcurl.dll / gzip.dll "
         ") does not exist\r\n\r\nPlease do not contain any non-English / non-numeric "
         "characters (folder path)",
         "Failed", Message_Icon::Error},
        {"no companion file SC", 2052, true, false, true, Start_Up_End::No_Companion_File,
         "相关文件:( velkor_IP.dat / Velkor_Consoles_DNS.coredns / libcurl.dll / gzip.dll ) "
         "不存在 (若在压缩包内直接运行请解压后再运行!)",
         "Failed", Message_Icon::Error},
        {"no catalogue", 1033, true, true, false, Start_Up_End::No_Catalogue,
         "Data loading fails, Please Check Internet or DNS / retry", "Failed", Message_Icon::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Temp_Dir run_dir;
        if (c.companion_file) {
            run_dir.write("gzip.dll", "");
        }
        testing::Scripted_Page_Fetcher sources;
        if (c.catalogue_served) {
            sources.Serve(Site("/console_rules.ini"), "[a]\r\nb=c\r\n#end_velkor\r\n");
        }
        std::vector<std::string> steps;
        testing::Recording_View window(steps);
        testing::Fake_Message_Box answers;
        Fake_Single_Instance instance(steps);
        instance.first_copy = c.first_copy;
        Recording_Later_Steps later_steps(steps);
        Start_Up_Services services{window, answers, instance, clock, later_steps, sources, {}};
        // A copy of the fixture settings, so only this case's locale and run directory change.
        Start_Up_Settings local = settings;
        local.system_lcid = c.lcid;
        local.folders.run_directory = run_dir.path();
        App_State local_state;

        EXPECT_EQ(Run_Start_Up_Sequence(local_state, local, services), c.end);
        ASSERT_FALSE(answers.shown.empty());
        EXPECT_EQ(answers.shown.back().text, c.last_text);
        EXPECT_EQ(answers.shown.back().title, c.last_title);
        EXPECT_EQ(answers.shown.back().icon, c.icon);
        // Nothing after the end: no texts, no menu, no caption.
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "popup menu"), 0);
        EXPECT_TRUE(window.caption.empty());
        // A second copy logs only the claim and the restore request.
        if (c.end == Start_Up_End::Another_Copy_Running) {
            EXPECT_EQ(steps, (std::vector<std::string>{"claim", "ask restore"}));
        } else {
            EXPECT_EQ(std::count(steps.begin(), steps.end(), "ask restore"), 0);
        }
        // Only the no-catalogue end may have made requests, which shows the companion-file check
        // also comes before any fetch.
        if (c.end != Start_Up_End::No_Catalogue) {
            EXPECT_TRUE(sources.Requests().empty()) << "fetched before ending";
        }
    }
}

// An empty directory fails the check, while each of the four names alone makes it pass.
TEST_F(StartUp, AnyOneCompanionFileIsEnough) {
    testing::Temp_Dir empty;
    EXPECT_FALSE(Has_Companion_File(empty.path()));
    for (const char* name :
         {"velkor_IP.dat", "Velkor_Consoles_DNS.coredns", "libcurl.dll", "gzip.dll"}) {
        testing::Temp_Dir dir;
        dir.write(name, "x");
        EXPECT_TRUE(Has_Companion_File(dir.path())) << name;
    }
}

// The picture is 300 bytes and size_ad must equal its byte count. When the picture cannot be used,
// IMG_1 may still be made visible but gets no picture, and the click address falls back to the
// default. A null show list, or one of six or eight pieces, means no fetch at all.
TEST_F(StartUp, BannerPictureIsShownOnlyWhenItsSizeMatches) {
    const std::string picture(300, 'p');
    struct Case {
        const char* name;
        Banner_Fixture banner;
        bool served;
        bool image_bytes_decode;
        bool fetched;
        bool shown;
        bool picture_set;
        const char* click_url;
    };
    const std::string size = std::to_string(picture.size());
    const Case cases[] = {
        {"size matches",
         {"ad,ad,ad,ad,ad,ad,ad", size},
         true,
         true,
         true,
         true,
         true,
         "https://ad.click.test/"},
        {"size differs",
         {"ad,ad,ad,ad,ad,ad,ad", "299"},
         true,
         true,
         true,
         true,
         false,
         "https://default.click.test/"},
        {"fetch fails",
         {"ad,ad,ad,ad,ad,ad,ad", size},
         false,
         true,
         true,
         true,
         false,
         "https://default.click.test/"},
        {"fetch fails, size 0",
         {"ad,ad,ad,ad,ad,ad,ad", "0"},
         false,
         true,
         true,
         true,
         false,
         "https://default.click.test/"},
        {"not a picture",
         {"ad,ad,ad,ad,ad,ad,ad", size},
         true,
         false,
         true,
         true,
         false,
         "https://default.click.test/"},
        {"null",
         {"null,null,null,null,null,null,null", size},
         true,
         true,
         false,
         false,
         false,
         "https://default.click.test/"},
        {"six pieces",
         {"ad,ad,ad,ad,ad,ad", size},
         true,
         true,
         false,
         false,
         false,
         "https://default.click.test/"},
        {"eight pieces",
         {"ad,ad,ad,ad,ad,ad,ad,ad", size},
         true,
         true,
         false,
         false,
         false,
         "https://default.click.test/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Scripted_Page_Fetcher site;
        std::vector<std::string> steps;
        testing::Recording_View window(steps);
        // Makes the recording view refuse the bytes, as it would a body that is not a picture.
        window.accept_pictures = c.image_bytes_decode;
        testing::Fake_Message_Box answers;
        Fake_Single_Instance instance(steps);
        Recording_Later_Steps later_steps(steps);
        Start_Up_Services services{window, answers, instance, clock, later_steps, site, {}};
        Start_Up_Settings local = settings;
        // The catalogue names pictures on the site.
        const Banner_Fixture& banner = c.banner;
        // A catalogue holding only the banner section with one picture key, still closed by the
        // end marker.
        std::string catalogue = "[velkor_ad]\r\nshow=" + banner.show +
                                "\r\nurl_ad=" + Hex("https://ad.click.test/") +
                                "\r\nimg_ad=" + Hex(Site("/ad/primary.png")) +
                                "\r\nsize_ad=" + banner.size + "\r\n#end_velkor\r\n";
        site.Serve(Site("/console_rules.ini"), catalogue);
        if (c.served) {
            site.Serve(Site("/ad/primary.png"), picture);
        }
        App_State local_state;

        ASSERT_EQ(Run_Start_Up_Sequence(local_state, local, services), Start_Up_End::Running);
        // Exactly one request for the picture when a fetch is expected, none otherwise.
        EXPECT_EQ(site.Requests_For(Site("/ad/primary.png")), c.fetched ? 1u : 0u);
        EXPECT_EQ(window.visible.count("IMG_1") == 1 && window.visible["IMG_1"], c.shown);
        EXPECT_EQ(window.pictures.count("IMG_1") == 1, c.picture_set);
        if (c.picture_set) {
            EXPECT_EQ(window.pictures["IMG_1"],
                      std::vector<std::uint8_t>(picture.begin(), picture.end()));
        }
        // The advertisement's own click address is kept only when its picture was set.
        EXPECT_EQ(local_state.banner_ad.click_url, c.click_url);
    }
}

// The one run over the real fetch: the primary source answers 404 from a loopback server, the
// first fallback serves LF lines and the picture comes as bytes.
TEST_F(StartUp, FallbackCatalogueTakesItsOwnPictureKey) {
    // The server has nothing at console_rules.ini, so the primary fails over real HTTP and the
    // first fallback is used.
    testing::Http_Server server;
    Http_Page_Fetcher http;
    settings.sources = {Hex(server.Url("/console_rules.ini")), Hex(server.Url("/git.ini")),
                        Hex(server.Url("/jsd.ini"))};
    const std::string picture(64, 'g');
    // The fallback catalogue names both img_ad and img_git_ad. The test expects the git picture,
    // the key that goes with the first fallback.
    server.Serve("/git.ini", Http_Response::Text("[velkor_ad]\nshow=ad,ad,ad,ad,ad,ad,ad\nimg_ad=" +
                                                 Hex(server.Url("/ad/primary.png")) +
                                                 "\nimg_git_ad=" + Hex(server.Url("/ad/git.png")) +
                                                 "\nsize_ad=64\n#end_velkor\n"));
    server.Serve("/ad/git.png", Http_Response::Text(picture, "image/png"));
    Start_Up_Services services{view, boxes, single_instance, clock, later, http, {}};
    ASSERT_EQ(Run_Start_Up_Sequence(state, settings, services), Start_Up_End::Running);
    EXPECT_EQ(state.catalogue_source, Catalogue_Source::First_Fallback);
    EXPECT_EQ(state.banner_ad.image_url, server.Url("/ad/git.png"));
    EXPECT_EQ(view.pictures["IMG_1"].size(), 64u);
    // Moving to the first fallback is announced by exactly one "Backup online" box.
    EXPECT_EQ(Count("box Backup online"), 1u);
}

// Notes the waits it is told of in the sequence's log; can give up at the banner.
class Recording_Watch final : public Start_Up_Watch {
  public:
    explicit Recording_Watch(std::vector<std::string>& log) : log_(log) {}
    // Logs the source by its number, as the cast gives it.
    void Trying(Catalogue_Source source) override {
        log_.push_back("trying " + std::to_string(static_cast<int>(source)));
    }
    void Preparing_Window() override { log_.push_back("preparing"); }
    // Sets quit at the banner wait only when quit_at_banner is set, so Quit_Requested turns true
    // from that point.
    void Fetching_Banner() override {
        log_.push_back("banner");
        quit = quit_at_banner;
    }
    bool Quit_Requested() const override { return quit; }

    bool quit_at_banner = false;
    bool quit = false;

  private:
    std::vector<std::string>& log_;
};

TEST_F(StartUp, TheWatchHearsOfEachWaitAndABannerOverItsLimitIsNotShown) {
    testing::Http_Server server;
    Http_Page_Fetcher http;
    settings.sources = {Hex(server.Url("/console_rules.ini")), Hex(server.Url("/git.ini")),
                        Hex(server.Url("/jsd.ini"))};
    // One byte over k_banner_body_limit while size_ad names the exact size, so only the limit can
    // refuse it.
    const std::string picture(k_banner_body_limit + 1, 'p');
    server.Serve("/git.ini", Http_Response::Text("[velkor_ad]\nshow=ad,ad,ad,ad,ad,ad,ad\nurl_ad=" +
                                                 Hex("https://ad.click.test/") +
                                                 "\nimg_git_ad=" + Hex(server.Url("/ad/git.png")) +
                                                 "\nsize_ad=" + std::to_string(picture.size()) +
                                                 "\n#end_velkor\n"));
    server.Serve("/ad/git.png", Http_Response::Text(picture, "image/png"));
    Recording_Watch watch(log);
    // The extra member hands the sequence the watch; the other tests leave it out.
    Start_Up_Services services{view, boxes, single_instance, clock, later, http, {}, &watch};
    ASSERT_EQ(Run_Start_Up_Sequence(state, settings, services), Start_Up_End::Running);
    // Index of the first matching log entry, or the log's size when there is none.
    const auto at = [this](const std::string& entry) {
        return std::find(log.begin(), log.end(), entry) - log.begin();
    };
    // The expected order is: primary tried, fallback notice, first fallback tried, then window
    // preparation before the popup menu. The banner wait comes after the announcement and before
    // the address lists, and the second fallback is never tried.
    EXPECT_LT(at("trying 0"), at("box Backup online"));
    EXPECT_LT(at("box Backup online"), at("trying 1"));
    EXPECT_LT(at("trying 1"), at("preparing"));
    EXPECT_LT(at("preparing"), at("popup menu"));
    EXPECT_LT(at("box Announcement"), at("banner"));
    EXPECT_LT(at("banner"), at("address lists"));
    EXPECT_EQ(Count("trying 2"), 0u);
    // The picture was fetched, and refused for its size.
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(view.pictures.count("IMG_1"), 0u);
    EXPECT_EQ(state.banner_ad.click_url, "https://default.click.test/");

    // Giving up while the banner is fetched ends the start there.
    log.clear();
    // A fresh state reusing the services and watch. Quit turns true at the banner wait, so the
    // sequence returns Quit and logs nothing after "banner".
    App_State again;
    watch.quit_at_banner = true;
    EXPECT_EQ(Run_Start_Up_Sequence(again, settings, services), Start_Up_End::Quit);
    EXPECT_EQ(log.back(), "banner");
}

// A missing or empty hosts file gives 420, and a file holding one newline gives 632. The run then
// shows that the sequence sizes the window by this height.
TEST_F(StartUp, WindowHeightFollowsTheHostsFile) {
    EXPECT_EQ(Window_Height_For_Hosts_File(run / "Velkor_Consoles_DNS.hosts"), 420);
    run.write("Velkor_Consoles_DNS.hosts", "");
    EXPECT_EQ(Window_Height_For_Hosts_File(run / "Velkor_Consoles_DNS.hosts"), 420);
    run.write("Velkor_Consoles_DNS.hosts", "\n");
    EXPECT_EQ(Window_Height_For_Hosts_File(run / "Velkor_Consoles_DNS.hosts"), 632);

    fetcher.Serve(Site("/console_rules.ini"), "[a]\r\nb=c\r\n#end_velkor\r\n");
    ASSERT_EQ(Run(), Start_Up_End::Running);
    EXPECT_EQ(view.height, 632);
}

}  // namespace
}  // namespace velkor
