// The score report: the address of one report, and its fire-and-forget request.
#pragma once

#include <string>

class AddCoins {
public:
    // The address built last.
    static inline std::string newURL;
    // Builds "<endpoint>/api/<id>/?level=<level>&score=<score>" into newURL and sends it.
    static void sendMessagetoURL(int level, int score, int id = 6710);
};

class SendToWeb {
public:
    // An HTTP GET of AddCoins::newURL; nothing about its outcome is handled, nothing is retried.
    static void securityInfo();
};

// The score of a level won after `elapsedSeconds`: `highS` minus the time, cut toward zero, at least 0.
int levelScore(double highS, double elapsedSeconds);
