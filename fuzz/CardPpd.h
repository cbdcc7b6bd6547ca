// The smallest PPD the filter accepts, one CR80 page size, for the jobs of
// the fuzzer and the hardening tests.
#pragma once

namespace zfuzz {

inline constexpr char kCardPpd[] =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"CARD.PPD\"\n"
    "*Manufacturer: \"Test\"\n*Product: \"(Card)\"\n*ModelName: \"Card\"\n"
    "*ShortNickName: \"Card\"\n*NickName: \"Card\"\n*PSVersion: \"(3010.000) 0\"\n"
    "*OpenUI *PageSize: PickOne\n*DefaultPageSize: CR80\n"
    "*PageSize CR80: \"<</PageSize[154.5 243.3]>>setpagedevice\"\n*CloseUI: *PageSize\n";

// Lines that may follow kCardPpd: the page's imageable area and paper
// dimension.
inline constexpr char kCardPpdArea[] = "*DefaultImageableArea: CR80\n*ImageableArea CR80: \"0 0 154.5 243.3\"\n"
                                       "*DefaultPaperDimension: CR80\n*PaperDimension CR80: \"154.5 243.3\"\n";

}  // namespace zfuzz
