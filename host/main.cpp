// qor-host: a headless FFGL 2 host. It loads a plugin library at run time and drives it only
// through its exported plugMain, in the order a VJ host uses.
//
//   qor-host info LIB...              identity, capabilities and parameter table of each plugin
//   qor-host render LIB... [options]  frames of an input through the effect, or a chain of
//                                     effects, into a video or PNG files
//   qor-host perf-folder           where the plugin's performance log would be written
//
// Every failure ends in one line on stderr and a non-zero exit status: 2 for a bad command
// line, 1 for everything found later (library, plugin, input, GL, files).

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/HeadlessGL.h"
#include "host/HostArgs.h"
#include "host/ParameterTable.h"
#include "host/PluginChain.h"
#include "host/PluginLibrary.h"
#include "host/RenderSession.h"
#include "host/StopSignal.h"
#include "platform/PerfSwitch.h"

namespace {

using namespace qor;

// Plugins may answer display names (code 51) only for an instance; this asks one, made in a
// small context of its own, when the global answers were missing. Falls back to the global
// table when no context or instance can be made.
std::vector<ParameterInfo> describeParameters(const PluginLibrary& library) {
    std::vector<ParameterInfo> parameters = library.describeParameters();
    if (allDisplayNamesReported(parameters)) return parameters;
    std::string ignored;
    auto context = HeadlessGL::create(ignored);
    if (!context || !RenderSession::loadGL(ignored)) return parameters;
    FFInstanceID instance = library.instantiate(64, 64);
    if (!instance) return parameters;
    parameters = library.describeParameters(instance);
    library.deinstantiate(instance);
    return parameters;
}

// One plugin's identity, capabilities and parameter table; `heading` leads its name.
void printInfo(const PluginLibrary& library, const std::string& path, const std::string& heading) {
    const PluginInfoStruct* info = library.info();
    const PluginExtendedInfoStruct* extended = library.extendedInfo();

    std::printf("%s%s\n", heading.c_str(), fixedText(info->PluginName, sizeof info->PluginName).c_str());
    std::vector<std::vector<std::string>> identity = {
        {"file", path},
        {"ID", fixedText(info->PluginUniqueID, sizeof info->PluginUniqueID)},
        {"type", typeName(info->PluginType)},
        {"FFGL API",
         std::to_string(info->APIMajorVersion) + "." + std::to_string(info->APIMinorVersion)},
    };
    if (extended) {
        identity.push_back({"version", std::to_string(extended->PluginMajorVersion) + "." +
                                           std::to_string(extended->PluginMinorVersion)});
        const char* description = extended->Description;
        const char* about = extended->About;
        identity.push_back({"description", description && *description ? description : "(none)"});
        identity.push_back({"about", about && *about ? about : "(none)"});
    } else {
        identity.push_back({"version", "(no extended information)"});
    }
    auto yesNo = [](uint32_t answer) {
        return std::string(answer == ffgl::FF_TRUE ? "yes" : "no");
    };
    identity.push_back({"capabilities",
                        "set time (5): " + yesNo(library.capability(ffgl::FF_CAP_SET_TIME)) +
                            "; input frames (10, 11): " +
                            std::to_string(library.capability(ffgl::FF_CAP_MINIMUM_INPUT_FRAMES)) +
                            " to " +
                            std::to_string(library.capability(ffgl::FF_CAP_MAXIMUM_INPUT_FRAMES)) +
                            "; top-left orientation (16): " +
                            yesNo(library.capability(ffgl::FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION))});
    identity.push_back({"log callback", library.hasLogCallback() ? "exported" : "not exported"});
    printTable(identity);

    const std::vector<ParameterInfo> parameters = describeParameters(library);
    std::printf("\n%zu parameters\n", parameters.size());
    std::vector<std::vector<std::string>> rows = {
        {"#", "name", "display name", "kind", "range", "default", "options"}};
    for (const ParameterInfo& p : parameters) {
        std::string options;
        for (const ParameterOption& o : p.options) {
            options +=
                (options.empty() ? "" : ", ") + o.label + "=" + ParameterTable::numberText(o.value);
        }
        if (!p.visible) options += options.empty() ? "(hidden)" : " (hidden)";
        rows.push_back({std::to_string(p.index), p.name, p.displayName, p.kindName(),
                        p.rangeReported ? ParameterTable::rangeText(p) : "-",
                        ParameterTable::valueText(p, p.defaultValue),
                        options.empty() ? "-" : options});
    }
    printTable(rows);
}

// Every library is loaded before anything is printed, so a chain with a library that cannot be
// loaded prints one line and nothing else.
int runInfo(const HostArgs& args) {
    std::string error;
    auto plugins = PluginChain::open(args.libraries, error);
    if (!plugins) return fail(error);
    const size_t count = plugins->size();
    for (size_t p = 0; p < count; ++p) {
        if (p > 0) std::printf("\n");
        const std::string heading =
            count > 1 ? "plugin " + std::to_string(p + 1) + " of " + std::to_string(count) + ": " : std::string();
        printInfo(plugins->library(p), plugins->path(p), heading);
    }
    return 0;
}

// Where the performance log would be written, decided by the plugin's own code (linked in): the
// folders searched for a "perf_on" marker, in order, each marked when it holds one and when the
// log would be written there, then FX_PERF and the verdict.
int runPerfFolder() {
    platform::PerfSystem& system = platform::PerfSystem::real();
    platform::PerfSwitch perfSwitch(system);
    std::string folder;
    const bool on = perfSwitch.check(system.now(), folder);
    const std::vector<std::string>& candidates = perfSwitch.candidates();

    std::printf("perf log folders, in search order:\n");
    if (candidates.empty()) {
        std::printf("  none: no documents folder, and OneDrive, USERPROFILE and PUBLIC are not "
                    "set\n");
    }
    bool chosenShown = false;
    for (size_t i = 0; i < candidates.size(); ++i) {
        std::string line = "  " + std::to_string(i + 1) + "  " + candidates[i];
        if (system.fileExists(candidates[i] + "perf_on")) line += "  perf_on";
        // The list may name a folder twice; the first of them is the one searched.
        if (on && !chosenShown && candidates[i] == folder) {
            line += "  <- the log is written here";
            chosenShown = true;
        }
        std::printf("%s\n", line.c_str());
    }

    const std::optional<std::string> perfVariable = system.environment("FX_PERF");
    std::string perfText = "not set";
    if (perfVariable)
        perfText = perfVariable->empty() ? "set (empty)" : "set to \"" + *perfVariable + "\"";
    std::printf("FX_PERF: %s\n", perfText.c_str());
    if (!on) {
        std::printf("perf log: off (no folder holds perf_on and FX_PERF is not set)\n");
    } else if (folder.empty()) {
        std::printf("perf log: on, perf.log in the host's current folder (there is no candidate "
                    "folder)\n");
    } else if (!perfSwitch.folderError().empty()) {
        std::printf("perf log: on, but its folder %s cannot be made (%s): nothing is written\n",
                    folder.c_str(), perfSwitch.folderError().c_str());
    } else {
        std::printf("perf log: on, %sperf.log\n", folder.c_str());
    }
    return 0;
}

} // namespace

// From the process's first moment Ctrl-C and SIGTERM end a command at its next safe point, never
// in the middle of writing a file.
QOR_INSTALL_STOP_HANDLERS_EARLY

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    stop::install();
    HostArgs args;
    std::string error;
    if (!HostArgs::parse(argc, argv, args, error)) return fail(error, kUsageError);
    switch (args.command) {
    case HostArgs::Command::Help: std::fputs(HostArgs::usage().c_str(), stdout); return 0;
    case HostArgs::Command::Info: return runInfo(args);
    case HostArgs::Command::Render: return runRender(args, started);
    case HostArgs::Command::PerfFolder: return runPerfFolder();
    }
    return kFailure;
}
