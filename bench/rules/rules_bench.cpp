// Select_Rule of a rule with 1,000 distinct IPv4 candidates until the list holds every location,
// and the popup menu of 50 groups x 40 rules, on the offscreen Qt platform.
//
// Peers, measured in the same run: for the selection, the same lookups and location texts put
// into the same QTreeWidget in one pass, without the per-row repaint and progress line; for the
// menu, a QMenu filled straight from the catalogue (same texts, same decoded group icons) without
// the intermediate data tree.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QTreeWidget>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "app/menu_command.h"
#include "app/paced_wait.h"
#include "app/popup_menu.h"
#include "app/rule_selection.h"
#include "app/start_up_sequence.h"
#include "catalogue/cipher.h"
#include "catalogue/rule_catalogue.h"
#include "catalogue/shown_location.h"
#include "measure/ip_database_lookup.h"
#include "platform/clock.h"
#include "text/text_rules.h"
#include "ui/main_window.h"
#include "ui/qt_popup_menu.h"
#include "ui/qt_text.h"
#include "ui/qt_wait.h"

namespace {

using namespace velkor;

// The menu catalogue holds k_groups x k_rules_per_group = 2000 rules.
constexpr int k_candidates = 1000;
constexpr int k_groups = 50;
constexpr int k_rules_per_group = 40;

// Answers Ok to every message box, so no dialog blocks a benchmark.
class Silent_Boxes final : public Message_Box_Service {
  public:
    Message_Answer Show(const std::string&, const std::string&, Message_Icon,
                        Message_Buttons) override {
        return Message_Answer::Ok;
    }
};

// Reports success without opening anything.
class No_Opener final : public Address_Opener {
  public:
    bool Open(const std::string&) override { return true; }
};

std::string Candidates() {
    std::string list;
    for (int i = 0; i < k_candidates; ++i) {
        // Spread over the address space so the lookups land in many ranges.
        unsigned a = 1 + static_cast<unsigned>(i) % 220;
        unsigned b = (static_cast<unsigned>(i) * 37) % 256;
        unsigned c = (static_cast<unsigned>(i) / 220) * 41 % 256;
        if (i > 0) {
            list += ',';
        }
        list += std::to_string(a);
        list += '.';
        list += std::to_string(b);
        list += '.';
        list += std::to_string(c);
        list += ".1";
    }
    return list;
}

// Joins the lines with CRLF endings and loads them as one INI text.
void Load(Ini_Text& catalogue, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    catalogue.Load_Text(text);
}

// Members are built in declaration order, and later ones take references to earlier ones. The
// window needs state, wait, clock and opener; services needs window, boxes, paced and opener; and
// its lambda uses database through `this`. Reordering the fields would hand out references to
// unconstructed members.
struct Selection_Fixture {
    App_State state;
    Qt_Wait wait;
    System_Clock clock;
    Paced_Wait paced{wait, clock};  // as the tool wires it
    No_Opener opener;
    Silent_Boxes boxes;
    Main_Window window{state, wait, clock, opener};
    Ip_Location_Database database{boxes, VELKOR_BENCH_IP_DATABASE};
    // Adapts the database result to the location and end-program flag that rule selection expects.
    Rule_Selection_Services services{window, boxes, paced, opener, [this](const std::string& a) {
                                         Ip_Location_Result r = database.Lookup_Ip_Location(a);
                                         return Location_Answer{r.location, r.end_program};
                                     }};
    Selection_Fixture() {
        state.language_code = "EN";
        state.checking_mode = "TCP";
        // The third '|' field is the comma-separated candidate list that BM_Plain_Fill_1000 reads
        // as fields[2]. ID=1 names the rule that Select_Rule picks.
        Load(state.catalogue, {"[velkor]", "Group=Big", "[Big]", "ID=1",
                               "1=Big rule|大规则|" + Candidates() + "|big.example|r|r|80"});
        // Fills Listbox_3 with the country names that the plain fill reads back.
        Fill_Country_Table(window);
        // Showing the window and processing events first keeps the initial layout and paint out of
        // the timed loop.
        window.show();
        QCoreApplication::processEvents();
    }
};

// Each iteration selects the whole rule again. The rows counter reports Listbox_1 after the final
// run, showing that every candidate reached the list.
void BM_Select_Rule_1000(benchmark::State& bench) {
    Selection_Fixture f;
    for (auto _ : bench) {
        Select_Rule(f.state, 1, f.services);
    }
    bench.counters["rows"] = f.window.Row_Count(Control::Listbox_1);
}

// The country table is rebuilt inside the timed loop, as the selection does. All items are added
// in one call, followed by a single event pass.
void BM_Plain_Fill_1000(benchmark::State& bench) {
    Selection_Fixture f;
    auto* list = f.window.findChild<QTreeWidget*>(QStringLiteral("Listbox_1"));
    for (auto _ : bench) {
        Country_Names countries;
        for (int row = 0; row < f.window.Row_Count(Control::Listbox_3); ++row) {
            countries.Add(f.window.Cell(Control::Listbox_3, row, 0),
                          f.window.Cell(Control::Listbox_3, row, 1));
        }
        list->clear();
        std::vector<std::string> fields = Entry_Fields(f.state.catalogue.Get_Value("Big", "1"));
        QList<QTreeWidgetItem*> items;
        // The views point into fields[2], which outlives the loop.
        for (std::string_view ip : Split_Views(fields[2], ",")) {
            // The tree takes ownership on addTopLevelItems, and clear() deletes the previous
            // iteration's items.
            auto* item = new QTreeWidgetItem;
            item->setText(0, To_Qt_Text(std::string(ip)));
            item->setText(1, To_Qt_Text(Shown_Location_English(
                                 f.database.Lookup_Ip_Location(ip).location, countries)));
            items.push_back(item);
        }
        list->addTopLevelItems(items);
        QCoreApplication::processEvents();
    }
    bench.counters["rows"] = list->topLevelItemCount();
}

// Encodes a 16x16 single-colour image as ICO and writes it as upper-case hex, the form stored
// under ICO. Every group shares this one icon.
std::string Icon_Hex() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor(0x2b, 0x7d, 0xe9));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "ICO");
    return bytes.toHex().toUpper().toStdString();
}

void Menu_Catalogue(App_State& state) {
    const std::string icon = Icon_Hex();
    std::vector<std::string> lines = {"[velkor]"};
    std::string groups;
    for (int g = 0; g < k_groups; ++g) {
        // This gives "G0,G1,...,G49".
        groups += g ? ",G" : "G";
        groups += std::to_string(g);
    }
    lines.push_back("Group=" + groups);
    // Ids continue across groups, so group g holds g*40+1 through g*40+40 and the last id is 2000.
    int id = 1;
    for (int g = 0; g < k_groups; ++g) {
        lines.push_back("[G" + std::to_string(g) + "]");
        lines.push_back("ZH=分组" + std::to_string(g));
        lines.push_back("ICO=" + icon);
        std::string ids;
        std::vector<std::string> entries;
        for (int r = 0; r < k_rules_per_group; ++r, ++id) {
            if (r > 0) {
                ids += ',';
            }
            ids += std::to_string(id);
            entries.push_back(std::to_string(id) + "=Rule " + std::to_string(id) + "|规则" +
                              std::to_string(id) + "|192.0.2.1,192.0.2.2|r.example|r|r|80");
        }
        lines.push_back("ID=" + ids);
        lines.insert(lines.end(), entries.begin(), entries.end());
    }
    // Adds a GUIDE section with a single entry whose third field is a link.
    lines.push_back("[GUIDE]");
    lines.push_back("ID=9001");
    lines.push_back("9001=Guide|教程|http://guide.example/");
    Load(state.catalogue, lines);
    state.language_code = "EN";
}

// Each iteration builds the data tree and its Qt menu. The triggered callback ignores the id, and
// DoNotOptimize keeps the built menu from being discarded.
void BM_Build_Popup_Menu_50x40(benchmark::State& bench) {
    App_State state;
    Menu_Catalogue(state);
    for (auto _ : bench) {
        Qt_Popup_Menu menu(Build_Popup_Menu(state), [](std::int32_t) {});
        benchmark::DoNotOptimize(menu.Menu());
    }
}

// Walks groups and rule ids from last to first. Each group's icon is decoded once and reused for
// its submenu and every action in it.
void BM_Direct_QMenu_50x40(benchmark::State& bench) {
    App_State state;
    Menu_Catalogue(state);
    for (auto _ : bench) {
        QMenu menu;
        std::vector<std::string> groups = Group_Names(state.catalogue);
        for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
            std::string hex = state.catalogue.Get_Value(*group, "ICO");
            std::vector<std::uint8_t> bytes = Hex_To_Bytes(hex);
            QPixmap picture;
            // loadFromData detects the image format from the bytes themselves.
            picture.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
            QIcon icon(picture);
            QMenu* submenu = menu.addMenu(icon, To_Qt_Text(*group));
            std::vector<std::string> ids = Rule_Ids(state.catalogue, *group);
            for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
                std::vector<std::string> fields =
                    Entry_Fields(state.catalogue.Get_Value(*group, *id));
                QAction* action = submenu->addAction(icon, To_Qt_Text(fields[0]));
                const std::int32_t number = Id_Number(*id);
                QObject::connect(action, &QAction::triggered, &menu,
                                 [number] { benchmark::DoNotOptimize(number); });
            }
        }
        benchmark::DoNotOptimize(&menu);
    }
}

// The two selection benchmarks run for at least 2 s each, reported in ms.
BENCHMARK(BM_Select_Rule_1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Plain_Fill_1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Build_Popup_Menu_50x40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_QMenu_50x40)->Unit(benchmark::kMillisecond);

}  // namespace

// The offscreen platform is set only when QT_QPA_PLATFORM is unset or empty, so a value set by the
// caller wins.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (!std::filesystem::exists(VELKOR_BENCH_IP_DATABASE)) {
        std::fprintf(stderr, "rules_bench: no IP database at %s (run scripts/setup)\n",
                     VELKOR_BENCH_IP_DATABASE);
        return 1;
    }
    // QApplication must exist before any fixture creates widgets. It takes its own options from
    // argc and argv before benchmark::Initialize parses the rest.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
