// The background visit of the statistics page, through a scripted page fetcher.
#include "app/statistics_visit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_page_fetcher.h"

namespace velkor {
namespace {

TEST(StatisticsVisit, FetchesTheFirstAddressOnceAndWaitsForItOnDestruction) {
    testing::Scripted_Page_Fetcher fetcher;
    fetcher.Serve("http://stats.test/page", "counted");
    {
        Statistics_Visit visit(fetcher);
        visit.Start("stats.test/page");
        visit.Start("http://stats.test/other");
    }
    EXPECT_EQ(fetcher.Requests(), std::vector<std::string>{"http://stats.test/page"});
}

}  // namespace
}  // namespace velkor
