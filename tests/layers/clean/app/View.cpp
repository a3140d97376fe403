#include "tracking/Session.h"
#include <QWidget>
