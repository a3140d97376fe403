#include "imagelib/formats/MetafilePlayer.h"

#include <atomic>

namespace {

// The worker thread decodes too, so the player is read atomically.
std::atomic<MetafilePlayerFn> g_player{nullptr};

} // namespace

void SetMetafilePlayer(MetafilePlayerFn player) { g_player.store(player); }

bool HasMetafilePlayer() { return g_player.load() != nullptr; }

bool PlayMetafile(const MetafilePicture& picture, int width, int height, uint8_t* dibBits,
                  size_t rowBytes)
{
    const MetafilePlayerFn player = g_player.load();
    return player && player(picture, width, height, dibBits, rowBytes);
}
