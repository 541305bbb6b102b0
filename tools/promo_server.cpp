// haulerbay-promo-server: serves the promotion feed, its pictures and the score endpoint on 127.0.0.1.
//
//   haulerbay-promo-server [--port N] [--root DIR] [--site DIR]
//
// With --site it also serves the browser version's page from DIR (tools/web.sh writes build-web/site),
// so the page and its feed come from one server, as the web build expects.
// The first line on stdout is "listening on http://127.0.0.1:PORT"; after it, one line per request
// ("GET <path and query> <status>"), so scripts and tests can find the server and see what it was asked.
// In the feed, every "{{server}}" becomes the server's own address, so picture addresses follow the port.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::mutex outMutex;

void logLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(outMutex);
    std::cout << line << std::endl;
}

bool readFile(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

const char* contentType(const std::string& name) {
    auto ext = fs::path(name).extension().string();
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".gif") return "image/gif";
    if (ext == ".webp") return "image/webp";
    if (ext == ".xml") return "application/xml";
    return "application/octet-stream";
}

int usage(const char* why) {
    if (why) std::fprintf(stderr, "haulerbay-promo-server: %s\n", why);
    std::fprintf(stderr, "usage: haulerbay-promo-server [--port N] [--root DIR] [--site DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long port = 8095;
    fs::path root = HAULERBAY_PROMO_ROOT;
    fs::path site;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(nullptr);
            return 0;
        }
        if ((a == "--port" || a == "--root" || a == "--site") && i + 1 >= argc) return usage(("option " + a + " needs a value").c_str());
        if (a == "--port") {
            std::string v = argv[++i];
            char* end = nullptr;
            port = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || port < 0 || port > 65535)
                return usage(("--port takes 0 to 65535, not '" + v + "'").c_str());
        } else if (a == "--root") {
            root = argv[++i];
        } else if (a == "--site") {
            site = argv[++i];
        } else {
            return usage(("unknown option '" + a + "'").c_str());
        }
    }
    if (!fs::is_regular_file(root / "mobilegames.xml")) {
        std::fprintf(stderr, "haulerbay-promo-server: %s holds no mobilegames.xml\n", root.string().c_str());
        return 1;
    }
    if (!site.empty() && !fs::is_regular_file(site / "index.html")) {
        std::fprintf(stderr, "haulerbay-promo-server: %s holds no index.html (tools/web.sh builds the page)\n",
                     site.string().c_str());
        return 1;
    }

    httplib::Server server;
    server.set_keep_alive_timeout(2);
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a second server
    // share a port that is in use instead of refusing it.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<void*>(&yes), sizeof yes);
    });
    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "haulerbay-promo-server: cannot listen on 127.0.0.1:%ld (is the port in use?)\n", port);
        return 1;
    }
    const std::string self = "http://127.0.0.1:" + std::to_string(bound);

    auto logged = [](const httplib::Request& req, const httplib::Response& res) {
        std::string target = req.path;
        if (!req.params.empty()) {
            // The query as it was sent: the feed's bare number, or the score report's keys.
            auto q = req.target.find('?');
            if (q != std::string::npos) target += req.target.substr(q);
        }
        logLine(req.method + " " + target + " " + std::to_string(res.status));
    };
    server.set_logger(logged);

    server.Get("/reclm/mobilegames.xml", [&](const httplib::Request&, httplib::Response& res) {
        std::string feed;
        if (!readFile(root / "mobilegames.xml", feed)) {
            res.status = 500;
            return;
        }
        for (size_t at; (at = feed.find("{{server}}")) != std::string::npos;) feed.replace(at, 10, self);
        res.set_content(feed, "application/xml");
    });
    // Pictures: plain file names in the root folder only, so no request can reach outside it.
    server.Get(R"(/reclm/([A-Za-z0-9_-][A-Za-z0-9._-]*))", [&](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        std::string body;
        if (name == "mobilegames.xml" || !readFile(root / name, body)) {
            res.status = 404;
            return;
        }
        res.set_content(body, contentType(name));
    });
    // The score report: /api/<id>/?level=<level>&score=<score>.
    server.Get(R"(/api/([0-9]{1,9})/)", [&](const httplib::Request& req, httplib::Response& res) {
        static const std::regex number("[0-9]{1,9}");
        std::string level = req.get_param_value("level"), score = req.get_param_value("score");
        if (!std::regex_match(level, number) || !std::regex_match(score, number)) {
            res.status = 400;
            return;
        }
        logLine("score id=" + std::string(req.matches[1]) + " level=" + level + " score=" + score);
        res.set_content("ok\n", "text/plain");
    });

    // The page's files, read-only; the library keeps every request inside the folder.
    if (!site.empty()) {
        server.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
        server.set_file_extension_and_mimetype_mapping("data", "application/octet-stream");
        server.set_file_extension_and_mimetype_mapping("js", "text/javascript");
        if (!server.set_mount_point("/", site.string(), {{"Cache-Control", "no-cache"}})) {
            std::fprintf(stderr, "haulerbay-promo-server: cannot serve the folder %s\n", site.string().c_str());
            return 1;
        }
    }

    logLine("listening on " + self);
    if (!server.listen_after_bind()) {
        std::fprintf(stderr, "haulerbay-promo-server: the server stopped\n");
        return 1;
    }
    return 0;
}
