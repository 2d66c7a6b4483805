// velmora-rec: the command-line recorder on Velmora's host interface.
#include <velmora/host/platform_hooks.h>

#include <clocale>
#include <csignal>
#include <variant>

#include "command_line.h"
#include "devices_command.h"
#include "record_command.h"
#include "standard_descriptors.h"

int main(int argc, char** argv) {
    // Before anything opens a file, which would otherwise take a closed
    // standard descriptor's number.
    VelmoraRec::OpenStandardDescriptors();
    // The engine's narrow strings follow the locale's character set, and so
    // do our arguments and what we print.
    std::setlocale(LC_ALL, "");
    VelmoraNative::SetAnsiCodePage("");
    // A reader of standard output that went away must not end a recording
    // before its file is closed.
    std::signal(SIGPIPE, SIG_IGN);

    auto parsed = VelmoraRec::ParseCommandLine(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const auto& commandLine = std::get<VelmoraRec::CommandLine>(parsed);
    switch (commandLine.command) {
        case VelmoraRec::Command::Devices:
            return VelmoraRec::ListDevices();
        case VelmoraRec::Command::Record:
            return VelmoraRec::Record(commandLine.record);
    }
    return 1;
}
