#include <gtest/gtest.h>

#include "tests/support/FakeHost.h"
#include "filter/MX4100.h"
#include "filter/PrintOption.h"

namespace {

using zelvo::test::FakeHost;
using zelvo::test::Frame;

struct Built {
    PrintOption po;
    std::string log;
};

Built Build(const char* options, std::int32_t sensed = 0)
{
    FakeHost host;
    cups_option_t* list = nullptr;
    const int n = cupsParseOptions(options, 0, &list);
    Built b{zelvo::BuildPrintOption(n, list, sensed, host), host.log};
    cupsFreeOptions(n, list);
    return b;
}

std::vector<std::int32_t> Fields(const PrintOption& p)
{
    return {p.nColorType, p.nRibbon,   p.nType,      p.nBrightness, p.nContrast, p.nRed,
            p.nGreen,     p.nBlue,     p.nSharpness, p.nGamma,      p.nBlackUse, p.nSaturate,
            p.nFOverlay,  p.nBOverlay, p.nCheck,     p.nBlackOn,    p.nCardMono, p.nCardHigh};
}

TEST(PrintOptions, NoOptionsGiveTheDefaultsWhateverTheSensor)
{
    const Built b = Build("", 4);
    EXPECT_EQ(Fields(b.po), (std::vector<std::int32_t>{0, 0, 0, 45, 41, 47, 47, 47, 8, 93, 0, 1, 0, 0, 0, 10, 0, 16}));
    EXPECT_EQ(Fields(b.po), Fields(zelvo::kDefaultPrintOption));
    EXPECT_NE(b.log.find("DEBUG: cupsGetOption CardRibbon NULL"), std::string::npos);
    EXPECT_NE(b.log.find("DEBUG: cupsGetOption CardBlackExtraction - Option Not Found((null))\n"), std::string::npos);
    EXPECT_NE(b.log.find("DEBUG: cupsGetOption 20250417 ((null))(0)\n"), std::string::npos);
}

TEST(PrintOptions, ValuesAsTheFilterReadsThem)
{
    struct Case {
        const char* options;
        std::int32_t PrintOption::*field;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"CardSharpening=5", &PrintOption::nSharpness, 8},
        {"CardSharpening=0", &PrintOption::nSharpness, 3},
        {"CardSharpening=-3", &PrintOption::nSharpness, 0},
        {"CardSharpening=2147483647", &PrintOption::nSharpness, 2147483647},
        {"CardBrightness=abc", &PrintOption::nBrightness, 0},
        {"CardBrightness=12abc", &PrintOption::nBrightness, 12},
        {"CardBrightness=' -7'", &PrintOption::nBrightness, -7},
        {"CardBrightness=99999999999999", &PrintOption::nBrightness, 2147483647},
        {"CardContrast=-99999999999999", &PrintOption::nContrast, -2147483647 - 1},
        {"CardGamma=", &PrintOption::nGamma, 0},
        {"CardFOverlay=full", &PrintOption::nFOverlay, 0},
        {"CardFOverlay=None", &PrintOption::nFOverlay, 256},
        {"CardBOverlay=MS", &PrintOption::nBOverlay, 2},
        {"CardBOverlay=ISO", &PrintOption::nBOverlay, 3},
        {"CardHigh=high", &PrintOption::nCardHigh, 16},
        {"CardHigh=Normal", &PrintOption::nCardHigh, 0},
        {"CardMono=HIGH", &PrintOption::nCardMono, 0},
        {"CardMono=High", &PrintOption::nCardMono, 99},
        {"CardBlackExtraction=BlackDots", &PrintOption::nBlackUse, 1},
        {"CardBlackExtraction=Anything", &PrintOption::nBlackUse, 1},
        {"CardBlackExtraction=NotUse", &PrintOption::nBlackUse, 0},
        {"CardBlackCheck=Check", &PrintOption::nCheck, 1},
        {"CardBlackCheck=check", &PrintOption::nCheck, 0},
        {"CardSaturate=7", &PrintOption::nSaturate, 7},
        {"CardBlackValue=20", &PrintOption::nBlackOn, 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Build(c.options).po.*c.field, c.expected) << c.options;
}

TEST(PrintOptions, RibbonFollowsSensorAndOption)
{
    struct Case {
        const char* options;
        std::uint8_t sensedByte;
        std::int32_t ribbon;
        const char* line;
    };
    const Case cases[] = {
        {"CardRibbon=YMCKO", 53, 4, "DEBUG: CardRibbon (YMCKO) different color(4)\n"},
        {"CardRibbon=YMCKO", 0, 0, "DEBUG: CardRibbon (YMCKO) color(0)\n"},
        {"CardRibbon=K", 51, 128, "DEBUG: (K) color(128)\n"},
        {"CardRibbon=K", 0, 4, "DEBUG: CardRibbon (K) different color(0)\n"},
        {"CardRibbon=K", 64, 4, "DEBUG: CardRibbon (K) color(4)\n"},
        {"CardRibbon=HalfYMCKO", 53, 0, "different color(4)"},
        {"CardRibbon=HalfYMCKO", 51, 128, "DEBUG: CardRibbon (HalfYMCKO) color(128)\n"},
        {"CardRibbon=RW", 0, 170, "DEBUG: CardRibbon (RW) different color(0)\n"},
        {"CardRibbon=RE", 59, 171, "DEBUG: CardRibbon (RE) different color(11)\n"},
        {"CardRibbon=Other", 60, 12, "DEBUG: cupsGetOption CardRibbon (Other)\n"},
    };
    for (const auto& c : cases) {
        const Built b = Build(c.options, zelvo::RibbonFromSensor(c.sensedByte));
        EXPECT_EQ(b.po.nRibbon, c.ribbon) << c.options << " " << int(c.sensedByte);
        EXPECT_NE(b.log.find(c.line), std::string::npos) << b.log;
    }
}

TEST(PrintOptions, SensorCodes)
{
    const std::pair<int, int> table[] = {{51, 128}, {53, 4},  {54, 6}, {56, 4}, {59, 11}, {60, 12}, {61, 13},
                                         {62, 14},  {63, 15}, {64, 4}, {0, 0},  {52, 0},  {255, 0}};
    for (auto [byte, ribbon] : table)
        EXPECT_EQ(zelvo::RibbonFromSensor(static_cast<std::uint8_t>(byte)), ribbon) << byte;
}

TEST(PrintOptions, CheckLineRepeatsTheLastLoggedNumber)
{
    EXPECT_NE(Build("CardGamma=77 CardBlackExtraction=NotUse").log.find("DEBUG: cupsGetOption 20250417 ((null))(0)\n"),
              std::string::npos);
    EXPECT_NE(Build("CardGamma=77").log.find("DEBUG: cupsGetOption 20250417 ((null))(77)\n"), std::string::npos);
    EXPECT_NE(Build("CardGamma=77 CardBlackCheck=Check").log.find("DEBUG: cupsGetOption 20250417 (Check)(1)\n"),
              std::string::npos);
}

// The whole log, as scripts read it: every option in the filter's order
// (not the PPD's), and the lines of options a job does not name.
TEST(PrintOptions, WholeLogInTheFiltersOrder)
{
    EXPECT_EQ(Build("").log,
              "DEBUG: cupsGetOption CardRibbon NULL"
              "DEBUG: cupsGetOption CardBlackExtraction - Option Not Found((null))\n"
              "DEBUG: cupsGetOption 20250417 ((null))(0)\n");
    const Built b = Build("CardRibbon=K CardHigh=Normal CardBrightness=999999999999 CardContrast=-7x CardRed=abc "
                          "CardSharpening=12 CardGamma=50 CardSaturate=-100 CardBlackValue=0 "
                          "CardBlackExtraction=BlackDots CardFOverlay=ISO CardBOverlay=MS CardMono=High",
                          6);
    EXPECT_EQ(b.log,
              "DEBUG: cupsGetOption CardRibbon (K)\n"
              "DEBUG: CardRibbon (K) different color(6)\n"
              "DEBUG: (K) color(6)\n"
              "DEBUG: cupsGetOption CardBrightness (999999999999)(2147483647)\n"
              "DEBUG: cupsGetOption CardContrast (-7x)(-7)\n"
              "DEBUG: cupsGetOption CardRed (abc)(0)\n"
              "DEBUG: cupsGetOption CardSharpening (12)(15)\n"
              "DEBUG: cupsGetOption CardGamma (50)(50)\n"
              "DEBUG: cupsGetOption CardBlackExtraction (BlackDots)(1)\n"
              "DEBUG: cupsGetOption 20250417 ((null))(1)\n"
              "DEBUG: cupsGetOption CardSaturate (-100)(-100)\n"
              "DEBUG: cupsGetOption CardFOverlay (ISO)(3)\n"
              "DEBUG: cupsGetOption CardBOverlay (MS)(2)\n"
              "DEBUG: cupsGetOption CardBlackValue (0)(0)\n"
              "DEBUG: cupsGetOption CardMono (High)(99)\n"
              "DEBUG: cupsGetOption CardHigh (Normal)(0)\n");
    EXPECT_EQ(Fields(b.po), (std::vector<std::int32_t>{0, 6, 0, 2147483647, -7, 0, 47, 47, 15, 50, 1, -100, 3, 2, 0,
                                                       0, 99, 0}));
}

TEST(PrintOptions, SetPOptionStoresAndLogsEveryField)
{
    FakeHost host;
    g_Dev.SetHost(&host);
    PrintOption po{};
    po.nCardHigh = 16;
    EXPECT_EQ(SetPOption(po), 0);
    EXPECT_EQ(g_Dev.poption.nCardHigh, 16);
    EXPECT_NE(host.log.find("g_Dev.poption.nColorType : 0\r\ng_Dev.poption.nRibbon : 0\r\n"), std::string::npos);
    EXPECT_NE(host.log.find("g_Dev.poption.nCardHigh : 16\r\n"), std::string::npos);
    g_Dev.SetHost(nullptr);
}

TEST(DumpHeaderOptions, KnownValuesSetFieldsOthersClearThem)
{
    FakeHost host;
    cups_option_t* list = nullptr;
    int n =
        cupsParseOptions("print-content-optimize=photo print-quality=5 print-rendering-intent=relative-bpc", 0, &list);
    cups_page_header2_t h{};
    std::snprintf(h.OutputType, sizeof h.OutputType, "x");
    zelvo::ApplyDumpHeaderOptions(n, list, h, host);
    EXPECT_STREQ(h.OutputType, "Photo");
    EXPECT_EQ(h.cupsInteger[8], 5u);
    EXPECT_STREQ(h.cupsRenderingIntent, "RelativeBpc");
    cupsFreeOptions(n, list);

    list = nullptr;
    n = cupsParseOptions("print-content-optimize=fancy print-quality=6 print-rendering-intent=no", 0, &list);
    zelvo::ApplyDumpHeaderOptions(n, list, h, host);
    EXPECT_STREQ(h.OutputType, "");
    EXPECT_EQ(h.cupsInteger[8], 0u);
    EXPECT_STREQ(h.cupsRenderingIntent, "");
    EXPECT_TRUE(host.Logged("DEBUG: Unsupported print-quality 6.\n"));
    EXPECT_TRUE(host.Logged("DEBUG: Unsupported print-content-optimize value.\n"));
    EXPECT_TRUE(host.Logged("DEBUG: Unsupported print-rendering-intent value.\n"));
    cupsFreeOptions(n, list);
}

}  // namespace
