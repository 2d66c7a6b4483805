// velmora-scheduler: `serve` runs the service; every other verb is a client
// of its API.
#include <CLI/CLI.hpp>

#include <cstring>

#include "cli/client_main.h"
#include "service/serve_command.h"

// Picks the mode from the first argument alone; anything but an exact "serve", no argument
// included, goes to ClientMain with the arguments untouched.
int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
        CLI::App app{"Runs the scheduling service", "velmora-scheduler serve"};
        VelmoraScheduler::ServeOptions options;
        app.add_option("--listen", options.listen, "ADDRESS:PORT to listen on (off loopback a token is required)")
            ->capture_default_str();
        app.add_option("--state", options.stateDir, "Folder of the store and the API token");
        app.add_option("--root", options.roots, "A folder recordings may be saved in (repeatable)");
        app.add_option("--web", options.webDir, "Folder of the web page (default: the installed one)");
        app.add_option("--retry-interval", options.retrySeconds, "Seconds between attempts to start a recording")
            ->check(CLI::Range(1, 3600))
            ->capture_default_str();
        try {
            // The shift by one puts "serve" in the place of the program name, which the parser
            // skips.
            app.parse(argc - 1, argv + 1);
        } catch (const CLI::ParseError& error) {
            // CLI11 throws a ParseError for a help request too; exit prints the matching text and
            // returns the exit code, 0 for help.
            return app.exit(error);
        }
        return VelmoraScheduler::Serve(options);
    }
    return VelmoraScheduler::ClientMain(argc, argv);
}
