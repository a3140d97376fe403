// The benchmark program's main: the application object lives on main's stack for the whole run
// (the GUI-road cases need it) and goes away before the program's static objects do, the
// image view finds the motion networks' weight files beside the executable, the dialogs are
// built from the program's templates, and the run's temporary folder is removed at the end.
#include "app/StartupObjects.h"
#include "bench/BenchTemp.h"
#include "res/Resources.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace benchtemp {

const std::string& Folder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quendil_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return folder;
}

std::string Path(const std::string& name)
{
    return (std::filesystem::path(Folder()) / name).string();
}

void RemoveFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
}

} // namespace benchtemp

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The dialogs are built from the program's templates, as at the program's start-up.
    pl::SetResourceProvider(&ProgramResources());
    // The program keeps its weight files beside the executable, as the build installs them.
    const std::string dir = QCoreApplication::applicationDirPath().toStdString();
    std::memset(g_szAppDir, 0, sizeof g_szAppDir);
    std::strncpy(g_szAppDir, dir.c_str(), sizeof g_szAppDir - 1);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchtemp::RemoveFolder();
    return 0;
}
