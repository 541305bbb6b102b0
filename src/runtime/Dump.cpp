// Builds the state dump from the game-wide state and the stage.
#include "runtime/Dump.h"

#include <nlohmann/json.hpp>

#include "app/Main.h"
#include "audio/SoundCues.h"
#include "physics/BodyInfo.h"
#include "physics/MasinaCuRemorca.h"

// Gathers game-wide values, the running level, the playing sounds and the logged events into one
// JSON object and returns it as text. Top-level keys come out in the order they are assigned here,
// because the object is an ordered one. The values are read directly from Main and the stage, so
// they show the moment of the call.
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
    j["isOnline"] = m.isOnline;
    j["display"] = {{"STAGEWIDTHScale", Main::STAGEWIDTHScale}, {"STAGEOFFSETTO0", Main::STAGEOFFSETTO0}};
    j["input"] = {{"isUp", Main::isUp},           {"isDown", Main::isDown},
                  {"isLeft", Main::isLeft},       {"isRight", Main::isRight},
                  {"spacePress", Main::spacePress}, {"steeringWheel", Main::steeringWheel},
                  {"directionPedal", Main::directionPedal}};
    // The section below reads the truck through these pointers, so without a running level and its
    // truck "level" is null.
    if (m.levelRunning && m.masina && m.masina->newCar) {
        nlohmann::ordered_json lv;
        lv["gamePhase"] = m.gamePhase;
        lv["parkingNumber"] = m.parkingNumber;
        lv["life"] = MasinaCuRemorca::life;
        auto& t = *m.masina->newCar;
        lv["truck"] = {{"x", t.x()}, {"y", t.y()}, {"rotation", t.rotation()}};
        auto* ti = bodyInfo(MasinaCuRemorca::remorcaMasina);
        // The trailer's position comes from its body's graphic; with no body info or no graphic
        // the key stays, as null.
        if (ti && ti->graphic)
            lv["trailer"] = {{"x", ti->graphic->x()}, {"y", ti->graphic->y()}, {"rotation", ti->graphic->rotation()}};
        else
            lv["trailer"] = nullptr;
        // Starting from an empty object keeps "hud" as {} rather than null when there is no
        // interface; a text field that is not found is left out.
        nlohmann::ordered_json hud = nlohmann::json::object();
        if (Main::interfata)
            for (const char* n : {"life", "level", "time"})
                if (auto tf = Main::interfata->text(n)) hud[n] = tf->text;
        lv["hud"] = hud;
        // Unlike "trailer", this key is missing altogether when there is no container.
        if (m.levelContainer)
            lv["container"] = {{"x", m.levelContainer->x()}, {"y", m.levelContainer->y()},
                               {"scale", m.levelContainer->scaleX()}};
        lv["traffic"] = m.botiArray.size();
        lv["cyclists"] = m.biciclistiArray.size();
        lv["barriers"] = m.senzori.size();
        j["level"] = lv;
    } else {
        j["level"] = nullptr;
    }
    auto sounds = nlohmann::json::array();
    for (const auto& s : SoundCues::playingNow())
        sounds.push_back({{"symbol", s.symbol}, {"volume", s.volume}, {"position", s.positionMs}});
    j["sounds"] = sounds;
    j["events"] = Main::takeEvents();
    // Without an indent argument dump() writes everything on one line, and line breaks inside
    // strings come out escaped.
    return j.dump();
}
