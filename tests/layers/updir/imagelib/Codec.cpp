#include "qt/QtAdapter.h"
