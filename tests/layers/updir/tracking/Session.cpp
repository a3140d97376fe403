#include "../app/CzefoDoc.h"
