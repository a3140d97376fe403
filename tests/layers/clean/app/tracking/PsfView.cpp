#include "../View.h"
#include "./../../tracking/Session.h"
#include <qstring.h>
