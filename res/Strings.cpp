// The string table.
#include "res/Resources.h"
#include "res/ResourceIds.h"

#include <map>

std::string LoadResString(int id)
{
    static const std::map<int, std::string> table{
        {IDR_MAINFRAME, "Quendil"},
        {IDS_APP_TITLE, "Quendil"},
        {IDR_ZEFOTYPE, "\nzefo\nzefo\n\n\nzefo.Document\nzefo.Document"},
        {CMD_FILE_OPEN, "Ouvre un document existant\nOuvrir"},
        {CMD_OPEN_PROJECT, "Enregistre le document actif sous un nouveau nom\nEnregistre sous"},
        // The status bar's message pane when idle and its three key indicators.
        {IDS_IDLE_MESSAGE, "Prêt"},
        {ID_INDICATOR_CAPS, "MAJ"},
        {ID_INDICATOR_NUM, "NUM"},
        {ID_INDICATOR_SCRL, "DÉFIL"},
    };
    auto it = table.find(id);
    return it == table.end() ? std::string() : it->second;
}
