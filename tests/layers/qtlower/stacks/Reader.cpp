#include <qt6/QtCore/QString>
