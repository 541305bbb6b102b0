// Builds the state dump from the game-wide state and the stage.
#include "runtime/Dump.h"

#include <nlohmann/json.hpp>

#include "app/Main.h"

std::string dumpJson(Main& m, int frame) {
    nlohmann::ordered_json j;
    j["frame"] = frame;
    auto screens = nlohmann::json::array();
    for (auto& c : m.children()) screens.push_back(c->name);
    j["screens"] = screens;
    j["currentLevel"] = Main::currentLevel;
    j["selectableLevel"] = m.selectableLevel;
    j["currentCar"] = Main::currentCar;
    j["selectableCar"] = Main::selectableCar;
    j["visibleCar"] = Main::visibleCar;
    j["soundOn"] = Main::soundOn;
    j["pauzaOn"] = Main::pauzaOn;
    j["exitScreenPop"] = Main::exitScreenPop;
    j["stageFocus"] = m.stageFocus;
    j["frameRate"] = platform::stage().frameRate;
    j["isOnline"] = false;
    j["display"] = {{"STAGEWIDTHScale", Main::STAGEWIDTHScale}, {"STAGEOFFSETTO0", Main::STAGEOFFSETTO0}};
    j["input"] = {{"isUp", Main::isUp},           {"isDown", Main::isDown},
                  {"isLeft", Main::isLeft},       {"isRight", Main::isRight},
                  {"spacePress", Main::spacePress}, {"steeringWheel", Main::steeringWheel},
                  {"directionPedal", Main::directionPedal}};
    j["level"] = nullptr;
    j["sounds"] = nlohmann::json::array();
    j["events"] = Main::takeEvents();
    return j.dump();
}
