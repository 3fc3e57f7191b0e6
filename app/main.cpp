// The program's entry point.
#include "app/Ixo_frm.h"
#include "app/Startup.h"
#include "dsp/Version.h"
#include "platform/Ixoapplication.h"
#include "platform/Workerthread.h"

#include "Ixoversion.h"

// The version the About box and the update check read back from this file; it lives only in the
// program itself, so the test programs carry none.
extern "C" [[gnu::used, gnu::section(".ixover")]] const versionrecord ixo_version_record = {
    {'I', 'X', 'O', ' ', 'V', 'E', 'R', '\0'},
    {IXO_VERSION_MAJOR, IXO_VERSION_MINOR, IXO_VERSION_RELEASE, IXO_VERSION_BUILD}};

int main(int argc, char **argv)
{
    TIxoApplication app(argc, argv);
    StartupResult started = StartUp(StartupOptions{});
    if (!started.mainForm)
        return 1;
    const int code = app.exec();
    started.mainForm.reset();
    TWorkerThread::WaitForClosingThreads();
    return code;
}
