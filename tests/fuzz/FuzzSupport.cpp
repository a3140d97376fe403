/*
 * Holds the process-wide state behind the fuzz targets. Init fills g_dir, from which
 * WriteScratchFile builds its paths, so Init must run first. Touch and InitGui do not depend on
 * it.
 */
#include "tests/fuzz/FuzzSupport.h"

#include "analysis/NeuralNet.h"
#include "imagelib/CpImageTIF.h"
#include "imagelib/formats/MetafilePlayer.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fuzz {

namespace {

std::string g_dir;
volatile uint8_t g_sink;

void RemoveScratch()
{
    // The error_code overload reports failure without throwing; an exception leaving an exit
    // handler would terminate the process.
    std::error_code ec;
    if (!g_dir.empty())
        std::filesystem::remove_all(g_dir, ec);
}

} // namespace

void Init()
{
    // A non-empty g_dir doubles as the "already initialised" flag.
    if (!g_dir.empty())
        return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quendil_fuzz_XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern then holds the real path.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_dir = pattern;
    std::atexit(RemoveScratch);
    SetTiffMessageSink([](TiffMessageKind, const std::string&, const std::string&) {});
    analysis::CNeuralNet::SetMessageSink([](const std::string&) {});
}

void InitGui()
{
    // Never destroyed: Qt's own clean-up at exit would run after libFuzzer's.
    static QGuiApplication* app = nullptr;
    if (app)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps a reference to argc, so it and argv must outlive this call.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    app = new QGuiApplication(argc, argv);
    // Metafiles are played as in the program.
    InstallMetafilePlayer();
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = g_dir + "/" + name;
    // "wb" truncates, so reusing a name replaces the previous input.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
    // Empty input skips fwrite and leaves an empty file.
    if (size && std::fwrite(data, 1, size, f) != size) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fclose(f);
    return path;
}

void Touch(const void* p, size_t size)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    uint8_t acc = 0;
    for (size_t i = 0; i < size; ++i)
        acc ^= b[i];
    // The volatile store keeps the loop's reads from being optimised away.
    g_sink = acc;
}

} // namespace fuzz
