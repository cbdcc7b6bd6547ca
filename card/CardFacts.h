// The card facts in one table: every card option (its IPP and PPD names,
// choices, default, label keys and the record field it sets), the ribbons
// a job can ask for, and every printer model. Both front ends, the PPD
// check and the web words read it. Pure data: no libcups, no PAPPL.
//
// Label texts are not here: the web interface's strings files
// (printer-app/strings/) hold them under PAPPL's keys, "ATTRIBUTE" for an
// option and "ATTRIBUTE.KEYWORD" for one of its choices.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "imaging/PrintRecord.h"

namespace zelvo {

struct OptionChoice {
    const char* keyword;  // IPP keyword
    const char* ppd;  // the PPD's choice
    std::int32_t value;  // what it sets in the record (a ribbon: the code asked for)
};

enum class OptionKind {
    Number,  // a whole number in a range
    Choice,  // one of the choices
    Ribbon,  // a choice of ribbon, resolved against the sensed one
};

// Lines the CUPS filter's log has always had for one option, kept because
// scripts read that log.
enum class OptionLog {
    Plain,  // "cupsGetOption NAME (text)(value)" when named, nothing else
    NullWhenAbsent,  // "cupsGetOption NAME NULL" when not named
    NotFoundWhenAbsent,  // "cupsGetOption NAME - Option Not Found((null))"
    // Also the "cupsGetOption 20250417" line: its own value when named,
    // else the last number logged before it.
    DateLine,
};

struct CardOption {
    const char* attribute;  // IPP attribute, also its label key
    const char* ppd;  // the PPD's option keyword
    OptionKind kind;
    // Number: the offered range and the default.
    std::int32_t lower, upper, defaultValue;
    // Choice and Ribbon: the offered choices and the default's keyword.
    std::span<const OptionChoice> choices;
    const char* defaultKeyword;
    // The record's field it sets.
    std::int32_t PrintOption::*field;
    // Number: added to the value in the record.
    std::int32_t add;
    // Choice: the record's value for a word that is none of the choices.
    std::int32_t otherValue;
    // Where the CUPS filter reads it among the others (its log's order).
    int readOrder;
    OptionLog log;

    bool Integer() const { return kind == OptionKind::Number; }
};

// Every card option, in the PPD's order (also the web page's order).
std::span<const CardOption> CardOptions();
// The row of an IPP attribute or PPD keyword; nullptr for none.
const CardOption* FindCardOption(std::string_view attribute);
const CardOption* FindPpdOption(std::string_view ppd);
// A choice by IPP keyword or by PPD choice; nullptr for none.
const OptionChoice* FindChoice(const CardOption& option, std::string_view keyword);
const OptionChoice* FindPpdChoice(const CardOption& option, std::string_view ppd);

// The label key of an option's choice: "card-ribbon.half-ymcko".
std::string ChoiceLabelKey(const CardOption& option, const OptionChoice& choice);

struct CardModel {
    const char* driver;  // the printer application's driver name
    const char* makeAndModel;
    // IEEE-1284 device ID the printer reports; the application picks the
    // model by its MFG and MDL fields.
    const char* deviceId;
    const char* ppd;  // its PPD file, in ppd/
    std::span<const int> resolutions;  // dpi, the default first
    int bitmapWidth, bitmapHeight;  // the card bitmap, in dots at 300 dpi
    // The card-ribbon choices it offers (IPP keywords), the default first.
    std::span<const char* const> ribbons;
};

// The models the programs offer.
std::span<const CardModel> CardModels();
const CardModel* FindModel(std::string_view driver);
// The model whose MFG and MDL fields (or MANUFACTURER and MODEL) match the
// device ID's, compared without case; nullptr for none.
const CardModel* ModelForDeviceId(std::string_view deviceId, std::span<const CardModel> models = CardModels());

// A record of cards out left by a job that ended while no filter or
// server ran is removed after this long.
inline constexpr std::chrono::hours kRecordAge{24 * 30};

}  // namespace zelvo
