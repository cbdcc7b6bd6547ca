// The models of the test program zelvo-printer-app-fixture: the shipped
// ones and a second model that exists only here, so that a model of other
// resolutions and ribbons is shown to be one row (and a PPD, which
// model_ppd.sh cuts from the shipped one). Its device ID is made up, as the
// shipped model's still is.
#include "printer-app/AppSystem.h"

#include <vector>

#include "imaging/OverlayAreas.h"

namespace zelvo::app {

namespace {

constexpr int kK600Resolutions[] = {600};
constexpr const char* kK600Ribbons[] = {"k"};
constexpr CardModel kK600{"zelvo_card_k600", "Zelvo QEL K600 Fixture", "MFG:Zelvo;MDL:QEL K600 Fixture;CMD:QEL;",
                          "zelvo-card-k600.ppd", kK600Resolutions, kCardWidth, kCardHeight, kK600Ribbons};

}  // namespace

std::span<const CardModel> AppModels()
{
    static const std::vector<CardModel> models = [] {
        std::vector<CardModel> all(CardModels().begin(), CardModels().end());
        all.push_back(kK600);
        return all;
    }();
    return models;
}

}  // namespace zelvo::app
