// The score report to the publisher's high-score endpoint.
#include "promo/AddCoins.h"

#include <cmath>

#include "platform/net/Http.h"
#include "promo/PromoSettings.h"

// Builds the report's address in the shared newURL, then has securityInfo() request whatever that
// field holds, so the address must be set before the call.
void AddCoins::sendMessagetoURL(int level, int score, int id) {
    newURL = PromoSettings::scoreEndpoint() + "/api/" + std::to_string(id) + "/?level=" + std::to_string(level) +
             "&score=" + std::to_string(score);
    SendToWeb::securityInfo();
}

void SendToWeb::securityInfo() {
    platform::HttpLimits limits;
    limits.maxBytes = 64 * 1024;
    platform::Http::instance().get(AddCoins::newURL, limits, {});
}

int levelScore(double highS, double elapsedSeconds) {
    double s = std::trunc(highS - elapsedSeconds);
    // 100 minus 37.4 seconds is cut from 62.6 to 62.
    return s > 0 ? static_cast<int>(s) : 0;
}
