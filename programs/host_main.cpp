// The program's entry on the host: the standard descriptors made safe, the stop signals caught,
// the host backend put in force with the program's arguments, the real desktop when asked for
// and the program's trace, then the kit's entry, whose result is the exit status, unless a stop
// signal arrived: then the program ends by that signal once the shutdown has run and the real
// desktop is put back. Backend and trace stay installed after main returns, since the application
// object's window still calls the platform when it is destroyed.
#include <string>
#include <vector>

#include "kit/mz_app.h"
#include "platform/common/json_lines_trace.h"
#include "platform/common/program_options.h"
#include "platform/host/host_backend.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_signals.h"
#include "platform/host/standard_streams.h"
#include "platform/text.h"
#include "settings/launch_settings.h"

int main(int argc, char** argv) {
    platform::OpenStandardStreams();
    platform::CatchStopSignals();
    platform::HostBackend& host = platform::TheHostBackend();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    host.SetArguments(arguments);
    host.WaitForWholeTrees(platform::ProgramWaitsForTree("pelmora"));
    platform::ChooseRealDesktop(host);
    host.SayUnreadableSettingsAs("pelmora");
    // The settings file's path is asked before the trace is on: the trace never goes into it.
    platform::Install(&host);
    std::u16string settings;
    std::vector<std::u16string> settingsFiles;
    if (GetSettingsFilePath(&settings) != 0) {
        settingsFiles.push_back(platform::Utf8ToUtf16(platform::HostPathFromDevice(settings)));
    }
    platform::Install(&host, platform::OpenProgramTrace("pelmora", settingsFiles));
    const int status = MzKitEntry();
    // Before a stop signal's end, which runs no static object's end.
    host.PutBackDesktop();
    platform::EndByPendingStop();
    return status;
}
